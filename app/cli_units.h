// Length units of the slicing parameters: lookup by name and conversion factors.
#pragma once

#include <cstdint>

// Unit id of a length unit named by its short or long name (any ASCII case); 0 when the name is not
// a unit or the unit does not measure length.
int32_t cli_length_unit(const char* name);

// Factor that turns a value in unit `from` into unit `to` (1 for equal ids; unset for different quantities).
double cli_unit_factor(int32_t from, int32_t to);

// Whether a part's length unit converts to millimetres (not unknown, "as is", or of no factor).
bool cli_length_unit_known(int32_t unit);
