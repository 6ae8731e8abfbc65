// References left out of their attribute for their type, kept as a manager of the holder.
#include "vorn/io/p21_misfit_refs.h"

#include <atomic>
#include <cstring>

#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"

namespace {

// Set by the first keep and not cleared again here. Relaxed order is enough because the flag
// publishes no other data.
std::atomic<bool> g_seen{false};

}  // namespace

// The serial is drawn on the first call and then stays the same for the process, so keeping and
// looking up ask findManager for the same number.
uint32_t VornMisfitReferences::kind()
{
    static const uint32_t number = vorn_next_serial();
    return number;
}

// A holder gets one manager, made at its first misfit; later ones are appended. A null attribute
// is accepted, and such an entry can be reached only through vorn_misfit_objects.
void vorn_misfit_reference_keep(VornObject* holder, VornAttribute* attribute, VornObject* object)
{
    if (!holder || !object) return;
    auto* kept = static_cast<VornMisfitReferences*>(holder->findManager(VornMisfitReferences::kind()));
    if (!kept) {
        kept = new VornMisfitReferences();
        holder->addManager(kept);
    }
    kept->entries.push_back({attribute, object});
    g_seen.store(true, std::memory_order_relaxed);
}

bool vorn_misfit_references_seen() { return g_seen.load(std::memory_order_relaxed); }

VornObject* vorn_misfit_reference(const VornObject* holder, const char* name)
{
    if (!holder || !name) return nullptr;
    auto* kept = static_cast<VornMisfitReferences*>(holder->findManager(VornMisfitReferences::kind()));
    if (!kept) return nullptr;
    // The first entry in reading order wins when a name occurs twice. Entries without an attribute
    // or a name are passed over.
    for (const VornMisfitReferences::Entry& entry : kept->entries) {
        if (entry.attribute && entry.attribute->name() && std::strcmp(entry.attribute->name(), name) == 0) {
            return entry.object;
        }
    }
    return nullptr;
}

std::vector<VornObject*> vorn_misfit_objects(const VornObject* holder)
{
    std::vector<VornObject*> objects;
    auto* kept = holder ? static_cast<VornMisfitReferences*>(holder->findManager(VornMisfitReferences::kind())) : nullptr;
    if (kept) {
        // Entries with and without an attribute are both taken, and an object kept twice appears
        // twice.
        for (const VornMisfitReferences::Entry& entry : kept->entries) objects.push_back(entry.object);
    }
    return objects;
}
