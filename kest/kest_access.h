// Reading generated STEP objects: reference slots resolved through the store, is-a tests and casts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_slot.h"

// Notes the instances missing from the file that `holder` (an entity, aggregate or select value)
// referred to, and `holder` itself when it referred to one of the wrong type: what is built from it
// lacks them. Safe from meshing threads; returns at once while
// no file read lacked an instance.
void kest_note_missing(const VornObject* holder);

// Whether `holder` referred to an instance of a type its attribute does not allow (a connected face
// set where another shell kind belongs aside): the reader left that slot empty.
bool kest_refers_to_misfit(const VornObject* holder);

// The missing instances noted since the last call, in id order, once each; the list starts anew.
std::vector<uint32_t> kest_missing_take();

// The instances noted by kest_note_missing for referring to an instance of a type their attribute
// does not allow (the reader left the slot empty), like kest_missing_take. A connected face set where
// another shell kind belongs is not noted: shells are taken so on purpose.
std::vector<uint32_t> kest_misfits_take();

// Notes an instance whose values could not all be read from the file (a coordinate left unset by a
// damaged number): what is built from it is not what the file meant. Safe from meshing threads.
void kest_note_unreadable(const VornObject* object);

// The instances noted so, like kest_missing_take.
std::vector<uint32_t> kest_unreadable_take();
// A point or direction read as three coordinates whose list holds more: noted once per instance,
// taken (and cleared) like the unreadable ones.
void kest_note_extra_coordinates(const VornObject* object);
std::vector<uint32_t> kest_extra_coordinates_take();

// Notes a direction of zero length given as a placement's axis: the placement then stands on an
// axis of its own choosing, and its surface or curve may lie anywhere. Safe from meshing threads.
void kest_note_zero_axis(const VornObject* direction);

// The directions noted so, like kest_missing_take.
std::vector<uint32_t> kest_zero_axes_take();

// Notes a complex instance that is an instance of a type its class does not derive from (no class
// combines all of its types): what that part holds is out of reach. Safe from meshing threads.
void kest_note_part_unheld(const VornObject* object);

// The instances noted so, each with the names of the parts out of reach, in id order; the list
// starts anew.
std::vector<std::pair<uint32_t, std::string>> kest_parts_unheld_take();

class ListOfDouble;

// Whether a real read from the file may reach arithmetic: the reader keeps `$` as the unset marker,
// which is a finite number.
bool kest_real_usable(double v);

// The first three reals of a list into out, a value the list does not hold reading 0. False when
// there is no list or it is empty, or a value is not usable; such a value reads 0 too.
bool kest_real_triple(double* out, const ListOfDouble* list);

// The object in a reference or aggregate field of `owner`; a field still holding the unresolved
// marker is resolved through the store first (the field is then overwritten). Null when the field
// is empty or cannot be resolved; never the marker.
template <class T>
T* kest_ref(const VornObject* owner, T*& field)
{
    kest_note_missing(owner);
    // The marker is compared as raw bits: it is no object, so no conversion to a base may touch it.
    const void* unresolved = kVornUnresolved;
    if (static_cast<const void*>(field) != unresolved) return field;
    if (!vorn_resolve_external(const_cast<VornObject*>(owner), &field)) return nullptr;
    return static_cast<const void*>(field) == unresolved ? nullptr : field;
}

// True when the object's domain is the domain of the class of `type` or one of its subtypes (a
// complex instance is an instance of each of its parts).
bool kest_isa(const VornObject* object, VornTypePtr* type);

// The object seen as generated class T, or null when it is null or not an instance of T.
template <class T>
T* kest_as(VornObject* object)
{
    if (!object || !kest_isa(object, &T::s_type)) return nullptr;
    T* seen = static_cast<T*>(vorn_cast(object, &T::s_type));
    if (!seen) kest_note_part_unheld(object);
    return seen;
}

// BOOLEAN and LOGICAL fields hold 0 false, 1 true, 2 unknown, 3 unset; only 0 reads as false.
constexpr uint8_t kKestFalse = 0;

// The EXPRESS type name of an object for messages ("NULL" for none).
const char* kest_type_name(const VornObject* object);

// The entity id of an object for messages (0 for none), widened for "#%lu".
inline unsigned long kest_id(const VornObject* object) { return object ? object->entityId() : 0UL; }

// The object as a select value; null when it is null or no select value.
const VornUnion* kest_select_value(const VornObject* object);
VornUnion* kest_select_value(VornObject* object);

// True when the select value currently holds the alternative named `alternative` ("_cartesian_point").
bool kest_select_holds(const VornObject* select, const char* alternative);

// The object a select value holds (after resolution), null when it holds none.
VornObject* kest_select_object(VornObject* select);
// The entity a select value holds through nested selects; an object that is no select stands for
// itself; null when none.
VornObject* kest_select_entity(VornObject* value);
