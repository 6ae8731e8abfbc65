// The object store's own types: primitive value types, root classes and their registration steps.
#ifndef VORN_CORE_VORN_BUILTIN_TYPES_H
#define VORN_CORE_VORN_BUILTIN_TYPES_H

#include "vorn/core/VornType.h"

// Handles of the built-in value types (classes keep theirs as static members: VornObject::s_type ...).
extern VornTypePtr vorn_type_VornType;
extern VornTypePtr vorn_type_double;
extern VornTypePtr vorn_type_float;
extern VornTypePtr vorn_type_int;
extern VornTypePtr vorn_type_byte;
extern VornTypePtr vorn_type_short;
extern VornTypePtr vorn_type_long;
extern VornTypePtr vorn_type_ushort;
extern VornTypePtr vorn_type_uint;
extern VornTypePtr vorn_type_ulong;
extern VornTypePtr vorn_type_char;
extern VornTypePtr vorn_type_VornBoolean;
extern VornTypePtr vorn_type_VornLogical;
extern VornTypePtr vorn_type_VornOID;
extern VornTypePtr vorn_type_VornEnum;
extern VornTypePtr vorn_type_VornBinarySTR;
extern VornTypePtr vorn_type_VornSTR;
extern VornTypePtr vorn_type_VornExternal;
extern VornTypePtr vorn_type_Unknown;
extern VornTypePtr vorn_type_VoidPtr;
extern VornTypePtr vorn_type_VornHashEntry;
extern VornTypePtr vorn_type_VornDictHashEntry;
// Handles of the dictionary and design classes, which keep them as their class handles.
extern VornTypePtr vorn_type_VornAttribute;
extern VornTypePtr vorn_type_VornDesign;

// Start-up steps of the object store, in the order the start-up table lists them.
// Value types, root classes, the aggregate family and VornDictionary.
void vorn_register_builtin_types(VornTypeRegistry& registry);
// The library's typed aggregates of primitives and of its own classes, then the typed dictionaries.
void vorn_register_builtin_aggregates(VornTypeRegistry& registry);

// Picks a registered name: a when given, else b.
inline const char* vorn_pick_name(const char* a, const char* b) { return a ? a : b; }

#endif
