// The word of an object's managers (and overflow area), kept beside the object.
#ifndef VORN_CORE_VORNOBJECTEXTRAS_H
#define VORN_CORE_VORNOBJECTEXTRAS_H

#include <cstdint>

class VornObject;

// Few objects have managers or an overflow area, so their word is not part of every object: objects
// in arena memory keep it in an array of their page, others in a table shared by all threads. An
// object's word is only touched by the thread working on that object.
uintptr_t vorn_object_extras(const VornObject* object);
// Stores the object's word (0: none); false when no memory for it can be had.
bool vorn_object_set_extras(const VornObject* object, uintptr_t word);

#endif
