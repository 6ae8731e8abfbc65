// The ordered start-up table: run once, on the type registry's first use.
#include "vorn/core/vorn_startup.h"

#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornReference.h"
#include "vorn/core/VornType.h"
#include "vorn/core/header_section_schema.h"
#include "vorn/core/vorn_builtin_types.h"

namespace {

// Runs a table of type registration steps once, in array order, handing each step the same
// registry. A program may install its own table until the run begins; without one, the steps
// listed here are used. Two flags tell a run that has begun from one that has finished.
constexpr VornStartupStep kCoreSteps[] = {
    {"object store: built-in types", &vorn_register_builtin_types},
    {"object store: dictionary and design classes", &vorn_register_dictionary_types},
    {"object store: built-in aggregates and dictionaries", &vorn_register_builtin_aggregates},
    {"object store: defined types and refinements", &vorn_register_schema_extension_types},
    {"object store: references to outside instances", &vorn_register_reference_type},
    {"object store: header-section classes", &vorn_register_header_section_types},
};

// Null selects kCoreSteps. Only the pointer is kept, so an installed array must stay alive until
// the run ends.
const VornStartupStep* g_steps = nullptr;
size_t g_count = 0;
bool g_started = false;
bool g_done = false;

}  // namespace

VornTypeRegistry& vorn_type_registry_raw();

bool vorn_startup_install(const VornStartupStep* steps, size_t count)
{
    if (g_started) return false;
    g_steps = steps;
    g_count = count;
    return true;
}

void vorn_startup_run()
{
    if (g_started) return;
    // Set before the steps run, so a step that leads back here returns at once instead of starting
    // the table again; vorn_startup_done stays false until the last step returns.
    g_started = true;
    const VornStartupStep* steps = g_steps ? g_steps : kCoreSteps;
    size_t count = g_steps ? g_count : sizeof kCoreSteps / sizeof kCoreSteps[0];
    VornTypeRegistry& registry = vorn_type_registry_raw();
    for (size_t i = 0; i < count; ++i) steps[i].run(registry);
    g_done = true;
}

bool vorn_startup_done() { return g_done; }

const VornStartupStep* vorn_core_startup_steps(size_t* count)
{
    if (count) *count = sizeof kCoreSteps / sizeof kCoreSteps[0];
    return kCoreSteps;
}
