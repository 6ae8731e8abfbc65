// Length units of the slicing parameters, answered from the geometry library's unit table.
#include "app/cli_units.h"

#include "vorn/geom/reals.h"
#include "vorn/geom/units.h"

int32_t cli_length_unit(const char* name)
{
    const VornUnitId id = vorn_unit_find(name);
    return vorn_unit_quantity(id) == kVornQuantityLength ? id : 0;
}

double cli_unit_factor(int32_t from, int32_t to)
{
    return vorn_unit_factor(from, to);
}

bool cli_length_unit_known(int32_t unit)
{
    const double factor = vorn_unit_factor(unit, kVornUnitMillimetre);
    return unit > kVornUnitAsIs && factor > 0.0 && factor != kVornUnset;
}
