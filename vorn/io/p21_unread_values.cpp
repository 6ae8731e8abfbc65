// Texts of the values the reader could not read, kept as a manager of their holder.
#include "vorn/io/p21_unread_values.h"

#include <atomic>
#include <cstring>

#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"

namespace {

std::atomic<bool> g_seen{false};

// Shared entry of both look-ups. The flag is tested before the manager search, so asking costs one
// load while nothing has been kept.
const VornUnreadValues* kept(const VornObject* holder)
{
    if (!holder || !g_seen.load(std::memory_order_relaxed)) return nullptr;
    return static_cast<const VornUnreadValues*>(holder->findManager(VornUnreadValues::kind()));
}

}  // namespace

uint32_t VornUnreadValues::kind()
{
    static const uint32_t number = vorn_next_serial();
    return number;
}

// Attribute and index are stored as given, and the look-ups tell the two uses apart by the
// attribute: null marks an aggregate's element, found by its index.
void vorn_unread_value_keep(VornObject* holder, const VornAttribute* attribute, uint32_t index, std::string text)
{
    if (!holder) return;
    auto* values = static_cast<VornUnreadValues*>(holder->findManager(VornUnreadValues::kind()));
    if (!values) {
        values = new VornUnreadValues();
        holder->addManager(values);
    }
    values->entries.push_back({attribute, index, std::move(text)});
    g_seen.store(true, std::memory_order_relaxed);
}

// Entries with an attribute are skipped, as their index names no element. The returned text
// belongs to the entry: a later keep on the same holder may move the entries, so use or copy it
// first.
const char* vorn_unread_value(const VornObject* aggregate, uint32_t index)
{
    if (const VornUnreadValues* values = kept(aggregate))
        for (const VornUnreadValues::Entry& e : values->entries)
            if (!e.attribute && e.index == index) return e.text.c_str();
    return nullptr;
}

const char* vorn_unread_value_of(const VornObject* entity, const char* attribute)
{
    if (const VornUnreadValues* values = kept(entity))
        for (const VornUnreadValues::Entry& e : values->entries) {
            // An entry without an attribute has no name to compare and never matches; nor does a
            // null name from the caller.
            const char* name = e.attribute ? e.attribute->name() : nullptr;
            if (name && attribute && std::strcmp(name, attribute) == 0) return e.text.c_str();
        }
    return nullptr;
}
