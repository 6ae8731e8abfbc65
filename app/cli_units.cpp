// Length units of the slicing parameters, answered from the geometry library's unit table.
#include "app/cli_units.h"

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
