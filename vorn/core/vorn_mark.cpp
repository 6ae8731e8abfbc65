// Marks: mark sets with stamps, the active stack, and the per-object stamp manager.
#include "vorn/core/vorn_mark.h"

#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornObject.h"

namespace {

// Marks objects without having to unmark them afterwards. Each set has a stamp that rises when the
// set is begun; marking copies that stamp into the object's manager, and an object counts as
// marked while the two are equal. Beginning a set again therefore outdates its earlier marks at
// once. Ended sets are reused, and the active stack resolves number 0 to the set begun last and
// not yet ended.
struct MarkSet {
    int32_t number;
    int32_t stamp;
    int32_t active;
};

VornVec<MarkSet> g_sets;    // every set ever made, by number - 1
VornVec<int32_t> g_active;  // numbers of the sets begun and not ended, most recent last; 0 for an ended one

MarkSet* setOf(int32_t number)
{
    // The top entry is never 0, because vorn_mark_end pops trailing zeros.
    if (number == 0) number = g_active.count() ? g_active.last() : 0;
    if (number <= 0 || static_cast<uint32_t>(number) > g_sets.count()) return nullptr;
    return &g_sets[static_cast<uint32_t>(number - 1)];
}

}  // namespace

int32_t vorn_mark_begin()
{
    MarkSet* set = nullptr;
    for (MarkSet& s : g_sets)
        if (!s.active) {
            set = &s;
            break;
        }
    if (!set) {
        // The stamp starts at 0 and is raised to 1 below, so zeros filled in by vorn_mark do not
        // match a set's first use.
        if (!g_sets.append(MarkSet{static_cast<int32_t>(g_sets.count() + 1), 0, 0})) return 0;
        set = &g_sets[g_sets.count() - 1];
    }
    int32_t number = set->number;
    if (set->stamp == -1) {
        // The stamp wraps: old marks of this set would count again, so clear them everywhere.
        for (VornDesign* d : vorn_designs_in_memory()) vorn_mark_clear(d, number);
        set = setOf(number);
    }
    g_active.append(number);
    if (g_active.count() > kVornMarkNestingWarning) vorn_report_code(vorn_errors(), 1041, g_active.count());
    ++set->stamp;
    set->active = 1;
    return number;
}

void vorn_mark_end(int32_t number)
{
    MarkSet* set = setOf(number);
    if (!set || !set->active) return;
    set->active = 0;
    // Sets may end out of order: ending 2 in 1, 2, 3 leaves 1, 0, 3, and ending 3 then pops both,
    // leaving 1.
    for (int32_t& n : g_active)
        if (n == set->number) n = 0;
    while (g_active.count() && !g_active.last()) g_active.pop();
    if (!g_active.count()) g_active.free();
}

VornMarkManager* vorn_mark_manager(VornObject* object)
{
    if (!object) return nullptr;
    auto* manager = static_cast<VornMarkManager*>(object->findManager(kVornManagerMark));
    if (!manager) {
        manager = new VornMarkManager();
        object->addManager(manager);
    }
    return manager;
}

void vorn_mark(VornObject* object, int32_t number)
{
    MarkSet* set = setOf(number);
    if (!object || !set) return;
    VornMarkManager* manager = vorn_mark_manager(object);
    auto n = static_cast<uint32_t>(set->number);
    // Marking an empty manager under set 3 reserves 6 entries and fills 0, 0 before the stamp.
    if (manager->stamps.capacity() < n) manager->stamps.reserve(n + 3);
    while (manager->stamps.count() < n) manager->stamps.append(0);
    manager->stamps[n - 1] = static_cast<uint32_t>(set->stamp);
}

bool vorn_is_marked(VornObject* object, int32_t number)
{
    MarkSet* set = setOf(number);
    if (!object || !set) return false;
    // Looks the manager up directly, since vorn_mark_manager would create one for every object
    // merely tested.
    auto* manager = static_cast<VornMarkManager*>(object->findManager(kVornManagerMark));
    auto n = static_cast<uint32_t>(set->number);
    return manager && manager->stamps.count() >= n && manager->stamps[n - 1] == static_cast<uint32_t>(set->stamp);
}

void vorn_mark_clear(VornDesign* design, int32_t number)
{
    if (!design) return;
    MarkSet* set = setOf(number);
    // With no set active, even a specific number drops the whole manager, and with it the marks of
    // every set.
    bool all = !g_active.count() || (number == 0 && !set);
    VornCursor cursor;
    cursor.traverse(design);
    cursor.sectionKind(0);
    while (VornObject* o = cursor.next()) {
        if (all) {
            o->removeManager(kVornManagerMark);
            continue;
        }
        auto* manager = static_cast<VornMarkManager*>(o->findManager(kVornManagerMark));
        if (set && manager && manager->stamps.count() >= static_cast<uint32_t>(set->number))
            manager->stamps[static_cast<uint32_t>(set->number - 1)] = 0;
    }
}

uint32_t vorn_mark_depth() { return g_active.count(); }
