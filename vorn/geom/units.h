// Units of measure: the compiled-in unit table (ids 0..96), quantity kinds and conversions.
//
// A unit id is a row of the unit table. 0 is "unknown" (no unit), 1 "as-is" (taken unchanged).
// Conversions between units that cannot be converted answer DBL_MIN (kVornUnset); callers must
// check for it instead of using it as a scale.
#pragma once

#include <cstdint>

using VornUnitId = int32_t;

constexpr VornUnitId kVornUnitUnknown = 0;
constexpr VornUnitId kVornUnitAsIs = 1;
constexpr VornUnitId kVornUnitMillimetre = 2;
constexpr VornUnitId kVornUnitCentimetre = 3;
constexpr VornUnitId kVornUnitMetre = 4;
constexpr VornUnitId kVornUnitInch = 5;
constexpr VornUnitId kVornUnitFoot = 6;
constexpr VornUnitId kVornUnitDegree = 21;
constexpr VornUnitId kVornUnitRadian = 22;
constexpr VornUnitId kVornUnitCelsius = 52;
constexpr VornUnitId kVornUnitKelvin = 53;
constexpr VornUnitId kVornUnitFahrenheit = 54;
constexpr VornUnitId kVornUnitRankine = 55;
constexpr VornUnitId kVornUnitCount = 56;
constexpr VornUnitId kVornUnitParameter = 57;
constexpr VornUnitId kVornUnitRatio = 58;
constexpr VornUnitId kVornUnitRevolution = 59;
constexpr VornUnitId kVornUnitTooth = 60;
// Number of rows of the unit table (ids 0 .. kVornUnitRows - 1).
constexpr int32_t kVornUnitRows = 97;

// Quantity kinds 0 .. 41.
constexpr int32_t kVornQuantityNone = 0;
constexpr int32_t kVornQuantityAngle = 2;
constexpr int32_t kVornQuantityArea = 5;
constexpr int32_t kVornQuantityLength = 8;
constexpr int32_t kVornQuantityMass = 9;
constexpr int32_t kVornQuantityTemperature = 17;
constexpr int32_t kVornQuantityTime = 18;
constexpr int32_t kVornQuantityVolume = 21;
constexpr int32_t kVornQuantityKinds = 42;

struct VornUnitRow {
  const char* shortName;
  const char* longName;
  int32_t quantity;
};

// One unit equals `factor` units of `to`; a factor of 0 marks a pair converted by formula.
struct VornUnitFactor {
  VornUnitId from;
  VornUnitId to;
  double factor;
};

// The row of an id, or null outside 0..96.
const VornUnitRow* vorn_unit_row(VornUnitId id);
// Quantity kind of a unit, 0 outside 0..96.
int32_t vorn_unit_quantity(VornUnitId id);
// Name of a quantity kind ("none", "acceleration", "angle", ... "area density"); "" outside 0..41.
const char* vorn_quantity_name(int32_t kind);
// The factor table, in table order, ended by an entry whose from unit is 0; count excludes it.
const VornUnitFactor* vorn_unit_factor_table(uint32_t* count);

// Id of the first row whose long or short name equals name ignoring ASCII case (long name tried
// first in each row); 0 for a null, empty or unknown name.
VornUnitId vorn_unit_find(const char* name);

// The unit of which one equals `factor` base units (25.4 mm: the inch): the first table entry to
// base with that factor within 1e-15; else base when factor is 1; else the first within 1 percent;
// else 0.
VornUnitId vorn_unit_find_by_factor(VornUnitId base, double factor);

// Factor that turns a value in `from` into a value in `to`. 1 when to is outside 1..96, when the
// ids are equal or when either is 1 (as-is); DBL_MIN when the units measure different quantities
// (an unknown from unit included) or when no plain factor converts them (speed to feed per
// revolution, temperatures: use vorn_unit_convert for those).
double vorn_unit_factor(VornUnitId from, VornUnitId to);

// value in unit `to`: unchanged when value is DBL_MIN, to is 0 or 1, or from == to; temperatures by
// their formulas; DBL_MIN when the units cannot be converted.
double vorn_unit_convert(double value, VornUnitId from, VornUnitId to);
