// Reading generated STEP objects: is-a tests, type names and select values.
#include "kest/kest_access.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/vorn_text.h"
#include "vorn/geom/reals.h"
#include "merlo/classes/core/stp_connected_face_set.h"
#include "vorn/io/p21_misfit_refs.h"
#include "vorn/io/p21_missing_refs.h"

namespace {

// Entity ids noted from meshing threads, taken once by the run.
class IdNotes {
public:
    template <class It>
    void add(It first, It last)
    {
        std::lock_guard<std::mutex> hold(lock_);
        ids_.insert(first, last);
    }
    std::vector<uint32_t> take()
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint32_t> ids(ids_.begin(), ids_.end());
        ids_.clear();
        return ids;
    }

private:
    std::mutex lock_;
    std::set<uint32_t> ids_;
};

IdNotes g_missing;
IdNotes g_misfits;
IdNotes g_unreadable;
IdNotes g_extra_coordinates;
IdNotes g_zero_axes;
std::mutex g_unheld_lock;
std::map<uint32_t, std::string> g_unheld;

}  // namespace

void kest_note_missing(const VornObject* holder)
{
    if (!holder) return;
    // Called on every reference followed once a file lacked an instance: one look-up of the holder's ids.
    if (vorn_missing_references_seen()) {
        auto* kept = static_cast<VornMissingReferences*>(holder->findManager(VornMissingReferences::kind()));
        const uint32_t id = holder->entityId();
        for (size_t i = 0; kept && i < kept->ids.size(); ++i) {
            // A reference that could not be read is an unreadable value of the holder, named by its id.
            if (kept->ids[i] == kVornUnreadableReference && id)
                g_unreadable.add(&id, &id + 1);
            else
                g_missing.add(&kept->ids[i], &kept->ids[i] + 1);
        }
    }
    // An aggregate's holes show where it is used (a loop without an edge, a shell without a face).
    const uint32_t id = holder->entityId();
    if (id && kest_refers_to_misfit(holder)) g_misfits.add(&id, &id + 1);
}

bool kest_refers_to_misfit(const VornObject* holder)
{
    if (!holder || !vorn_misfit_references_seen()) return false;
    for (VornObject* misfit : vorn_misfit_objects(holder)) {
        if (!kest_isa(misfit, &stp_connected_face_set::s_type)) return true;
    }
    return false;
}

std::vector<uint32_t> kest_missing_take() { return g_missing.take(); }

std::vector<uint32_t> kest_misfits_take() { return g_misfits.take(); }

void kest_note_unreadable(const VornObject* object)
{
    const uint32_t id = object ? object->entityId() : 0;
    if (id) g_unreadable.add(&id, &id + 1);
}

std::vector<uint32_t> kest_unreadable_take() { return g_unreadable.take(); }

void kest_note_extra_coordinates(const VornObject* object)
{
    const uint32_t id = object ? object->entityId() : 0;
    if (id) g_extra_coordinates.add(&id, &id + 1);
}

std::vector<uint32_t> kest_extra_coordinates_take() { return g_extra_coordinates.take(); }

void kest_note_zero_axis(const VornObject* direction)
{
    const uint32_t id = direction ? direction->entityId() : 0;
    if (id) g_zero_axes.add(&id, &id + 1);
}

std::vector<uint32_t> kest_zero_axes_take() { return g_zero_axes.take(); }

void kest_note_part_unheld(const VornObject* object)
{
    const uint32_t id = object ? object->entityId() : 0;
    if (!id) return;
    const std::string parts = vorn_complex_parts_unheld(vorn_object_domain(object));
    std::lock_guard<std::mutex> hold(g_unheld_lock);
    g_unheld.emplace(id, parts);
}

std::vector<std::pair<uint32_t, std::string>> kest_parts_unheld_take()
{
    std::lock_guard<std::mutex> hold(g_unheld_lock);
    std::vector<std::pair<uint32_t, std::string>> notes(g_unheld.begin(), g_unheld.end());
    g_unheld.clear();
    return notes;
}

bool kest_real_usable(double v) { return std::isfinite(v) && v != kVornUnset; }

bool kest_real_triple(double* out, const ListOfDouble* list)
{
    bool ok = list && list->count() > 0;
    for (uint32_t i = 0; i < 3; ++i) {
        out[i] = list ? list->get(i) : 0.0;
        if (!kest_real_usable(out[i])) {
            out[i] = 0.0;
            ok = false;
        }
    }
    return ok;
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

const VornUnion* kest_select_value(const VornObject* object)
{
    if (!object) return nullptr;
    // The class registry knows each class's kind in one look-up, where a failing dynamic_cast walks
    // the whole class lattice of an entity: entities are most of what reaches here.
    const VornType* type = vorn_type_get(object->classType());
    switch (type ? type->nodeType() : kVornNodeUnknown) {
    case kVornNodeSelect: return static_cast<const VornUnion*>(object);
    case kVornNodeEntity:
    case kVornNodeAggregate: return nullptr;
    default: return dynamic_cast<const VornUnion*>(object);
    }
}

VornUnion* kest_select_value(VornObject* object)
{
    return const_cast<VornUnion*>(kest_select_value(static_cast<const VornObject*>(object)));
}

bool kest_select_holds(const VornObject* select, const char* alternative)
{
    const VornUnion* value = kest_select_value(select);
    return value && value->attribute && value->attribute->name() &&
           vorn_strcasecmp(value->attribute->name(), alternative) == 0;
}

VornObject* kest_select_object(VornObject* select)
{
    VornUnion* value = kest_select_value(select);
    kest_note_missing(value);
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
        if (!kest_select_value(value)) return value;
        value = kest_select_object(value);
    }
    return nullptr;
}
