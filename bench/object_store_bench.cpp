// Object store costs on hot paths: type handle lookup, name lookup among thousands of types,
// aggregate appends, and dictionary lookups.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_builtin_types.h"

namespace {

// About as many names as the merged schema registers.
constexpr int kSchemaTypes = 3400;

// Built on first use and left unchanged afterwards, so the c_str() pointers handed out from it
// stay valid for the whole run.
std::vector<std::string>& schemaNames()
{
    static std::vector<std::string> names = [] {
        std::vector<std::string> made;
        // 7919 shares no factor with 100000, so the 3400 suffixes are distinct and out of numeric
        // order: i = 13 gives 102947 % 100000 = 2947.
        for (int i = 0; i < kSchemaTypes; ++i) made.push_back("bench_entity_" + std::to_string(i * 7919 % 100000));
        return made;
    }();
    return names;
}

void registerSchemaTypes()
{
    static bool done = false;
    // Each benchmark calls this, and the library may run one benchmark function several times
    // while choosing an iteration count, so later calls must do nothing.
    if (done) return;
    done = true;
    // Sized once and static, so the element addresses passed to registration never move.
    static std::vector<VornTypePtr> handles(kSchemaTypes, nullptr);
    for (int i = 0; i < kSchemaTypes; ++i)
        vorn_type_register_enum(&handles[i], schemaNames()[i].c_str(), 4, nullptr, nullptr);
    vorn_type_get(&vorn_type_int);
}

void BM_TypeGet(benchmark::State& state)
{
    registerSchemaTypes();
    for (auto _ : state) benchmark::DoNotOptimize(vorn_type_get(&vorn_type_double));
}
BENCHMARK(BM_TypeGet);

void BM_TypeFindByName(benchmark::State& state)
{
    registerSchemaTypes();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vorn_type_find(schemaNames()[i].c_str()));
        // Walks the names in registration order and wraps from 3399 to 0, so each lookup asks for
        // another registered name.
        i = (i + 1) % schemaNames().size();
    }
}
BENCHMARK(BM_TypeFindByName);

void BM_TypeFindIgnoringCase(benchmark::State& state)
{
    registerSchemaTypes();
    for (auto _ : state) benchmark::DoNotOptimize(vorn_type_find_nocase("LISTOFDOUBLE"));
}
BENCHMARK(BM_TypeFindIgnoringCase);

void BM_ListAppend(benchmark::State& state)
{
    registerSchemaTypes();
    const auto n = static_cast<uint32_t>(state.range(0));
    static VornObject element;
    for (auto _ : state) {
        // Constructed and destroyed inside the timed loop, so setup and release count along with
        // the n appends.
        ListOfVornObject list(0);
        for (uint32_t i = 0; i < n; ++i) list.append(&element);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListAppend)->Arg(1000)->Arg(1000000);

void BM_DictionaryLookup(benchmark::State& state)
{
    registerSchemaTypes();
    DictionaryOfString dictionary;
    // Filled before timing starts; the queries reuse these keys.
    for (const std::string& name : schemaNames()) dictionary.put(name.c_str(), "short");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dictionary.indexOf(schemaNames()[i].c_str()));
        i = (i + 1) % schemaNames().size();
    }
}
BENCHMARK(BM_DictionaryLookup);

}  // namespace
