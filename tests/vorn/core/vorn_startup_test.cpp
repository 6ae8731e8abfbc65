// The start-up table: an installed table runs once, in its order, before the first type lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vorn/core/VornType.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_startup.h"

namespace {

VornTypePtr tst_first_unit = nullptr;
std::vector<const char*> g_ran;

void registerFirstUnit(VornTypeRegistry& registry)
{
    g_ran.push_back("schema unit");
    registry.registerValue(&tst_first_unit, "tst_first_unit", 4, nullptr, nullptr);
}

void installUpwardHook(VornTypeRegistry&) { g_ran.push_back("upward hook"); }

// Installs a table with a schema unit first, then the object store's steps, and checks the result.
[[noreturn]] void runInstalledTable()
{
    size_t coreCount = 0;
    const VornStartupStep* core = vorn_core_startup_steps(&coreCount);
    static std::vector<VornStartupStep> table = {{"schema unit", &registerFirstUnit},
                                                 {"upward hook", &installUpwardHook}};
    table.insert(table.end(), core, core + coreCount);
    bool installed = vorn_startup_install(table.data(), table.size());
    VornType* first = vorn_type_find("tst_first_unit");
    bool ok = installed && first && vorn_type_registry().typeAt(0) == first && vorn_type_find("VornObject") &&
              vorn_type_get(&vorn_type_VornEnum) && !vorn_startup_install(table.data(), table.size());
    std::exit(ok && g_ran.size() == 2 ? 0 : 1);
}

TEST(VornStartupDeathTest, AnInstalledTableRunsOnceInItsOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing has started yet
    EXPECT_EXIT(runInstalledTable(), ::testing::ExitedWithCode(0), "");
}

TEST(VornStartupTest, WithoutATableTheObjectStoreRegistersItsOwnTypes)
{
    EXPECT_NE(vorn_type_find("VornObject"), nullptr);
    EXPECT_NE(vorn_type_find("DictionaryOfString"), nullptr);
    EXPECT_TRUE(vorn_startup_done());
    VornStartupStep none[] = {{"late", &installUpwardHook}};
    EXPECT_FALSE(vorn_startup_install(none));
}

}  // namespace
