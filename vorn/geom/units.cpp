// Unit lookup by name and by factor, factors between units and conversion of values.
#include "vorn/geom/units.h"


#include "vorn/core/VornVec.h"
#include "vorn/core/vorn_text.h"
#include "vorn/geom/reals.h"
#include "vorn/geom/unit_table.h"

namespace {

// Per unit: its index within its quantity and, when the quantity has two units or more, a row of
// factors to every unit of that quantity (0 where no plain factor exists).
struct UnitMatrices {
  int32_t indexInQuantity[kVornUnitRows] = {};
  int32_t quantitySize[kVornQuantityKinds] = {};
  VornVec<double> rows[kVornUnitRows];

  UnitMatrices() {
    for (int32_t id = 0; id < kVornUnitRows; ++id) {
      indexInQuantity[id] = quantitySize[kVornUnitTable[id].quantity]++;
    }
    for (int32_t id = 0; id < kVornUnitRows; ++id) {
      const int32_t n = quantitySize[kVornUnitTable[id].quantity];
      if (n < 2) continue;
      for (int32_t k = 0; k < n; ++k) rows[id].append(0.0);
      rows[id][indexInQuantity[id]] = 1.0;
    }
    for (uint32_t i = 0; i < kVornUnitFactorCount; ++i) {
      const VornUnitFactor& f = kVornUnitFactors[i];
      if (kVornUnitTable[f.from].quantity != kVornUnitTable[f.to].quantity) continue;
      rows[f.from][indexInQuantity[f.to]] = f.factor;
    }
  }
};

// Built on first use; thread-safe, so a first conversion on a worker thread is harmless.
const UnitMatrices& matrices() {
  static const UnitMatrices m;
  return m;
}

bool valid(VornUnitId id) { return id >= 0 && id < kVornUnitRows; }

bool is_temperature(VornUnitId id) { return id >= kVornUnitCelsius && id <= kVornUnitRankine; }

// Temperature pairs, operations in this order (times 9, then divided by 5).
double convert_temperature(double v, VornUnitId from, VornUnitId to) {
  double kelvin = 0.0;
  switch (from) {
    case kVornUnitCelsius:
      if (to == kVornUnitFahrenheit) return v * 9 / 5 + 32;
      if (to == kVornUnitRankine) return (v + 273.15) * 9 / 5;
      kelvin = v + 273.15;
      break;
    case kVornUnitKelvin:
      if (to == kVornUnitCelsius) return v - 273.15;
      if (to == kVornUnitFahrenheit) return v * 9 / 5 - 459.67;
      if (to == kVornUnitRankine) return v * 9 / 5;
      kelvin = v;
      break;
    case kVornUnitFahrenheit:
      if (to == kVornUnitCelsius) return (v - 32) * 5 / 9;
      if (to == kVornUnitKelvin) return (v + 459.67) * 5 / 9;
      if (to == kVornUnitRankine) return v + 459.67;
      kelvin = (v + 459.67) * 5 / 9;
      break;
    default:  // Rankine
      if (to == kVornUnitCelsius) return (v - 491.67) * 5 / 9;
      if (to == kVornUnitKelvin) return v * 5 / 9;
      if (to == kVornUnitFahrenheit) return v - 459.67;
      kelvin = v * 5 / 9;
      break;
  }
  return kelvin;  // to == from is answered before we get here
}

}  // namespace

const VornUnitRow* vorn_unit_row(VornUnitId id) { return valid(id) ? &kVornUnitTable[id] : nullptr; }

int32_t vorn_unit_quantity(VornUnitId id) { return valid(id) ? kVornUnitTable[id].quantity : 0; }

const char* vorn_quantity_name(int32_t kind) {
  return (kind >= 0 && kind < kVornQuantityKinds) ? kVornQuantityNames[kind] : "";
}

const VornUnitFactor* vorn_unit_factor_table(uint32_t* count) {
  if (count) *count = kVornUnitFactorCount;
  return kVornUnitFactors;
}

VornUnitId vorn_unit_find(const char* name) {
  if (!name || !*name) return kVornUnitUnknown;
  for (int32_t id = 0; id < kVornUnitRows; ++id) {
    if (vorn_strcasecmp(name, kVornUnitTable[id].longName) == 0 ||
        vorn_strcasecmp(name, kVornUnitTable[id].shortName) == 0) {
      return id;
    }
  }
  return kVornUnitUnknown;
}

// Entries of factor 0 (temperatures) convert by formula: a factor of 0 read from a file must not
// name one of them.
VornUnitId vorn_unit_find_by_factor(VornUnitId base, double factor) {
  for (uint32_t i = 0; i < kVornUnitFactorCount; ++i) {
    const VornUnitFactor& f = kVornUnitFactors[i];
    if (f.to == base && f.factor != 0.0 && vorn_real_equal(factor, f.factor, 1e-15)) return f.from;
  }
  if (vorn_real_equal(factor, 1.0, 1e-15)) return base;
  for (uint32_t i = 0; i < kVornUnitFactorCount; ++i) {
    const VornUnitFactor& f = kVornUnitFactors[i];
    if (f.to == base && f.factor != 0.0 && vorn_real_equal(factor, f.factor, f.factor * 0.01)) return f.from;
  }
  return kVornUnitUnknown;
}

double vorn_unit_factor(VornUnitId from, VornUnitId to) {
  const UnitMatrices& m = matrices();
  if (to < 1 || to >= kVornUnitRows) return 1.0;
  if (from >= kVornUnitRows || from < 0) from = kVornUnitUnknown;
  if (to == from || to == kVornUnitAsIs || from == kVornUnitAsIs) return 1.0;
  if (kVornUnitTable[from].quantity != kVornUnitTable[to].quantity) return kVornUnset;
  if (m.rows[from].empty()) return kVornUnset;
  const double f = m.rows[from][m.indexInQuantity[to]];
  // A pair of one quantity without a plain factor (temperatures, speed to feed) has no factor:
  // answering 0 would turn every value into 0 without a word.
  return f == 0.0 ? kVornUnset : f;
}

double vorn_unit_convert(double value, VornUnitId from, VornUnitId to) {
  if (value == kVornUnset || to == kVornUnitUnknown || to == kVornUnitAsIs || from == to) return value;
  if (is_temperature(from) && is_temperature(to)) return convert_temperature(value, from, to);
  const double f = vorn_unit_factor(from, to);
  if (f == kVornUnset) return kVornUnset;
  return value * f;
}
