// Cost of writing CLI coordinates: printf against the writer's own formatting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "app/cli_format.h"

namespace {

// Coordinates as a part of a few hundred millimetres gives them.
const std::vector<double>& coordinates()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> d(-250.0, 250.0);
        std::vector<double> v(1 << 16);
        for (double& x : v)
            x = d(rng);
        return v;
    }();
    return values;
}

void BM_PrintfFixed4(benchmark::State& state)
{
    const std::vector<double>& v = coordinates();
    char buf[400];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.4f", v[i++ & 0xFFFF]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintfFixed4);

void BM_CliFixed4(benchmark::State& state)
{
    const std::vector<double>& v = coordinates();
    char buf[kCliNumberMaxChars];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cli_put_fixed4(buf, v[i++ & 0xFFFF]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CliFixed4);

void BM_PrintfInt(benchmark::State& state)
{
    const std::vector<double>& v = coordinates();
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v[i++ & 0xFFFF] * 1000.0)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintfInt);

void BM_CliInt(benchmark::State& state)
{
    const std::vector<double>& v = coordinates();
    char buf[kCliNumberMaxChars];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cli_put_int(buf, cli_round_whole(v[i++ & 0xFFFF] * 1000.0)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CliInt);

void BM_PrintfGeneral(benchmark::State& state)
{
    const std::vector<double>& v = coordinates();
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%g", v[i++ & 0xFFFF]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintfGeneral);

void BM_CliGeneral(benchmark::State& state)
{
    const std::vector<double>& v = coordinates();
    char buf[kCliNumberMaxChars];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cli_put_general(buf, v[i++ & 0xFFFF]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CliGeneral);

}  // namespace
