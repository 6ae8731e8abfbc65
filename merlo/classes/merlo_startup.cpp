// The program's start-up table: the schema class groups in order, then hooks, then the object store.
#include "merlo/classes/merlo_startup.h"

#include <vector>

#include "merlo/classes/merlo_schema_steps.h"

bool merlo_startup_install(const VornStartupStep* hooks, size_t hookCount)
{
    // Kept for the whole process: the start-up code reads the table when the registry is first used.
    static std::vector<VornStartupStep> table;
    if (vorn_startup_done()) return false;
    table.clear();
    size_t n = 0;
    const VornStartupStep* schema = merlo_schema_steps(&n);
    table.assign(schema, schema + n);
    if (hooks) table.insert(table.end(), hooks, hooks + hookCount);
    const VornStartupStep* core = vorn_core_startup_steps(&n);
    table.insert(table.end(), core, core + n);
    return vorn_startup_install(table.data(), table.size());
}
