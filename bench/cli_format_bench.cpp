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

// One number per iteration into a buffer, as the writer does it.
template <typename Put>
void format_numbers(benchmark::State& state, Put put)
{
    const std::vector<double>& v = coordinates();
    char buf[kCliNumberMaxChars];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(put(buf, v[i++ & 0xFFFF]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

int printf_fixed4(char* buf, double x) { return std::snprintf(buf, kCliNumberMaxChars, "%.4f", x); }
int printf_int(char* buf, double x) { return std::snprintf(buf, kCliNumberMaxChars, "%d", static_cast<int>(x * 1000.0)); }
int printf_general(char* buf, double x) { return std::snprintf(buf, kCliNumberMaxChars, "%g", x); }
char* own_fixed4(char* buf, double x) { return cli_put_fixed4(buf, x); }
char* own_int(char* buf, double x) { return cli_put_int(buf, cli_round_whole(x * 1000.0)); }
char* own_general(char* buf, double x) { return cli_put_general(buf, x); }

BENCHMARK_CAPTURE(format_numbers, printf_fixed4, printf_fixed4);
BENCHMARK_CAPTURE(format_numbers, cli_fixed4, own_fixed4);
BENCHMARK_CAPTURE(format_numbers, printf_int, printf_int);
BENCHMARK_CAPTURE(format_numbers, cli_int, own_int);
BENCHMARK_CAPTURE(format_numbers, printf_general, printf_general);
BENCHMARK_CAPTURE(format_numbers, cli_general, own_general);

}  // namespace
