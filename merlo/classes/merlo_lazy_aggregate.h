// Getter behind the lazily made aggregate attributes of the schema classes (those the mesh layer walks).
#ifndef MERLO_CLASSES_MERLO_LAZY_AGGREGATE_H
#define MERLO_CLASSES_MERLO_LAZY_AGGREGATE_H

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornObject.h"

// The aggregate in `field` of `owner`: an empty one made in the owner's section when there is none
// (the owner is then marked modified, also when the allocation fails), the resolved one when the field
// holds the unresolved-reference marker, null when that cannot be resolved. Never the marker itself.
template <class A>
A* merlo_lazy_aggregate(VornObject* owner, A*& field)
{
    if (!field) {
        void* memory = vorn_new_object(sizeof(A), vorn_object_section(owner), nullptr, &A::s_type);
        A* made = memory ? new (memory) A(0) : nullptr;
        owner->modified();
        field = made;
        return made;
    }
    if (reinterpret_cast<VornObject*>(field) == kVornUnresolved) {
        VornSlotResolver resolve = vorn_slot_resolver();
        VornObject* resolved = resolve ? resolve(owner, &field) : nullptr;
        if (!resolved || resolved == kVornUnresolved) return nullptr;
        field = static_cast<A*>(resolved);
    }
    return field;
}

#endif
