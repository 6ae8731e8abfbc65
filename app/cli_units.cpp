// Length units of the slicing parameters, answered from the geometry library's unit table.
#include "app/cli_units.h"

#include <cfloat>
#include <strings.h>

namespace {

// Stand-in rows until the geometry unit table is linked in: the length units and their millimetres.
struct LengthRow {
    int32_t id;
    const char* short_name;
    const char* long_name;
    double mm;
};

const LengthRow kLengths[] = {
    {2, "mm", "millimetre", 1.0},     {3, "cm", "centimetre", 10.0},
    {4, "m", "metre", 1000.0},        {5, "in", "inch", 25.4},
    {6, "ft", "foot", 304.8},         {7, "micrometre", "micrometre", 0.001},
    {8, "nm", "nanometre", 1e-06},    {9, "mil", "milliinch", 0.0254},
    {10, "microinch", "microinch", 2.54e-05},
};

const LengthRow* row_of(int32_t id)
{
    for (const LengthRow& row : kLengths)
        if (row.id == id)
            return &row;
    return nullptr;
}

}  // namespace

int32_t cli_length_unit(const char* name)
{
    if (!name || !*name)
        return 0;
    for (const LengthRow& row : kLengths)
        if (strcasecmp(name, row.short_name) == 0 || strcasecmp(name, row.long_name) == 0)
            return row.id;
    return 0;
}

double cli_unit_factor(int32_t from, int32_t to)
{
    if (from == to)
        return 1.0;
    const LengthRow* a = row_of(from);
    const LengthRow* b = row_of(to);
    if (!a || !b)
        return DBL_MIN;
    return a->mm / b->mm;
}
