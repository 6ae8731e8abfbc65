// The compiled-in unit and factor tables behind the unit functions.
#pragma once

#include "vorn/geom/units.h"

constexpr uint32_t kVornUnitFactorCount = 313;

extern const VornUnitRow kVornUnitTable[kVornUnitRows];
extern const char* const kVornQuantityNames[kVornQuantityKinds];
// kVornUnitFactorCount entries, then an end entry whose from unit is 0.
extern const VornUnitFactor kVornUnitFactors[kVornUnitFactorCount + 1];
