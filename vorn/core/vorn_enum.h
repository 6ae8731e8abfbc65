// Enumeration values: ordinals of 1, 2 or 4 bytes and their names.
#ifndef VORN_CORE_VORN_ENUM_H
#define VORN_CORE_VORN_ENUM_H

#include <cstdint>

#include "vorn/core/VornType.h"

// Name of an ordinal, or null (also for -1).
const char* vorn_enum_name(int32_t ordinal, VornTypePtr* type);
// Ordinal held in a slot by the type's storage size (sign-extended), -1 for none or another size.
int32_t vorn_enum_get(const void* slot, VornTypePtr* type);
// Stores an ordinal in the type's width: 0 when stored, 3 when not (message 1029 for a bad size).
int vorn_enum_put(void* slot, VornTypePtr* type, int32_t ordinal);
// Ordinal of a name compared ignoring ASCII case; -1 when absent, empty or null.
int32_t vorn_enum_value(const char* name, VornTypePtr* type);

#endif
