// Reading generated STEP objects: is-a tests, type names and select values.
#include "kest/kest_access.h"

#include <mutex>
#include <set>

#include "vorn/core/vorn_text.h"

namespace {

std::mutex g_missingLock;
std::set<uint32_t> g_missing;

}  // namespace

void kest_note_missing(const VornObject* holder)
{
    const uint32_t id = vorn_missing_reference(holder);
    if (!id) return;
    auto* kept = static_cast<VornMissingReferences*>(holder->findManager(VornMissingReferences::kind()));
    std::lock_guard<std::mutex> hold(g_missingLock);
    g_missing.insert(kept->ids.begin(), kept->ids.end());
}

std::vector<uint32_t> kest_missing_take()
{
    std::lock_guard<std::mutex> hold(g_missingLock);
    std::vector<uint32_t> ids(g_missing.begin(), g_missing.end());
    g_missing.clear();
    return ids;
}

bool kest_isa(const VornObject* object, VornTypePtr* type)
{
    if (!object || !type) return false;
    VornDomain* domain = vorn_type_domain(type);
    return domain && vorn_object_isa_domain(object, domain);
}

const char* kest_type_name(const VornObject* object)
{
    if (!object) return "NULL";
    VornDomain* domain = vorn_object_domain(object);
    return domain && domain->name() ? domain->name() : object->className();
}

bool kest_select_holds(const VornObject* select, const char* alternative)
{
    auto* value = dynamic_cast<const VornUnion*>(select);
    return value && value->attribute && value->attribute->name() &&
           vorn_strcasecmp(value->attribute->name(), alternative) == 0;
}

VornObject* kest_select_object(VornObject* select)
{
    auto* value = dynamic_cast<VornUnion*>(select);
    if (value && vorn_missing_references_seen()) kest_note_missing(value);
    VornAttribute* attribute = value ? value->attribute : nullptr;
    if (!attribute || !attribute->isObjectType() || !value->value.object) return nullptr;
    if (value->value.object == kVornUnresolved) return vorn_resolve_external(value, &value->value);
    // Like aggregate elements, a select holds the object's VornObject part.
    return value->value.object;
}

VornObject* kest_select_entity(VornObject* value)
{
    // The schema nests selects a few levels deep at most; the bound only guards against a cycle.
    for (int depth = 0; value && depth < 16; ++depth) {
        if (!dynamic_cast<VornUnion*>(value)) return value;
        value = kest_select_object(value);
    }
    return nullptr;
}
