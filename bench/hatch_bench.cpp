// Time of one layer's hatch fill and loop offsets on plain shapes.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "app/hatch_cells.h"
#include "app/hatch_lines.h"
#include "app/hatch_stripes.h"
#include "app/loop_offset.h"
#include "app/region_offset.h"

namespace {

void append_point(VornVec<double>& list, double x, double y)
{
    list.append(x);
    list.append(y);
}

VornVec<double> square(double size)
{
    VornVec<double> loop;
    append_point(loop, 0, 0);
    append_point(loop, size, 0);
    append_point(loop, size, size);
    append_point(loop, 0, size);
    append_point(loop, 0, 0);
    return loop;
}

// A disc of radius r sampled at n points, counter-clockwise (or clockwise for a hole), closed.
void append_disc(VornVec<double>& list, double cx, double cy, double r, int n, bool ccw)
{
    for (int i = 0; i <= n; ++i) {
        const double a = (ccw ? 2 : -2) * M_PI * (i % n) / n;
        append_point(list, cx + r * std::cos(a), cy + r * std::sin(a));
    }
}


// A section-like region: a 100 mm disc of 4000 points with twenty 5 mm holes of 400 points each.
VornVec<double> disc_with_holes()
{
    VornVec<double> region;
    append_disc(region, 50, 50, 50, 4000, true);
    for (int h = 0; h < 20; ++h) {
        append_point(region, DBL_MIN, DBL_MIN);
        append_disc(region, 50 + 30 * std::cos(h * 0.314), 50 + 30 * std::sin(h * 0.314), 2.5, 400, false);
    }
    return region;
}

// The 100 x 100 mm square at 0.12 spacing in one cell: about 830 lines per layer.
void BM_HatchSquare100(benchmark::State& state)
{
    const VornVec<double> region = square(100);
    const double angle = static_cast<double>(state.range(0));
    VornVec<double> out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(
            vorn_hatch_lines(out, region, VornBox2{-1, -1, 101, 101}, 0.12, angle, 1, 21, DBL_MIN));
    }
    state.counters["hatches"] = static_cast<double>(out.count() / 4);
}
BENCHMARK(BM_HatchSquare100)->Arg(0)->Arg(67);

// The same square in 5 mm chessboard cells, each at its own angle.
void BM_HatchSquare100Chess(benchmark::State& state)
{
    const VornVec<double> region = square(100);
    VornVec<double> out;
    for (auto _ : state) {
        out.clear();
        int k = 0;
        for (double x = -5; x < 100; x += 5)
            for (double y = -5; y < 100; y += 5)
                vorn_hatch_lines(out, region, VornBox2{x, y, x + 5, y + 5}, 0.12, 10.0 * ++k, 1, 21, DBL_MIN);
        benchmark::DoNotOptimize(out.items());
    }
    state.counters["hatches"] = static_cast<double>(out.count() / 4);
}
BENCHMARK(BM_HatchSquare100Chess);

// A comb: a back 100 mm long with teeth 0.2 mm wide every 0.5 mm reaching 60 mm up (800 edges that
// each cross a column of cells).
VornVec<double> comb100()
{
    VornVec<double> loop;
    append_point(loop, 0, 0);
    append_point(loop, 100, 0);
    for (double x = 100; x > 0.4; x -= 0.5) {
        append_point(loop, x, 5);
        append_point(loop, x, 65);
        append_point(loop, x - 0.2, 65);
        append_point(loop, x - 0.2, 5);
    }
    append_point(loop, 0, 5);
    append_point(loop, 0, 0);
    return loop;
}

// A chessboard of cells each turned 30 degrees from the one before, hatched 0.12 mm apart, over a
// 100 mm disc of 100,000 edges (range(1) 0) or the comb (1), in cells of range(0) mm: each cell's lines
// built over the whole region (range(2) 0) or from the edges near the cell (1).
void BM_HatchChessTurned(benchmark::State& state)
{
    VornVec<double> region;
    if (state.range(1) == 0)
        append_disc(region, 50, 50, 50, 100000, true);
    else
        region = comb100();
    const double size = static_cast<double>(state.range(0));
    VornBox2 box;
    vorn_box2_add_list(&box, region);
    const VornCellGrid grid = vorn_chess_grid(box, -size, -size, size, size);
    VornVec<double> out;
    for (auto _ : state) {
        out.clear();
        std::unique_ptr<VornCellEdges> near;
        if (state.range(2) == 1) near.reset(new VornCellEdges(region, grid, 0.12, DBL_MIN));
        VornHatchFamily family;
        uint32_t k = 0;
        for (size_t i = 0; i < grid.xs.size(); ++i) {
            for (size_t j = 0; j < grid.ys.size(); ++j) {
                const VornBox2 cell{grid.xs[i], grid.ys[j], grid.xs[i] + size, grid.ys[j] + size};
                const double angle = 30.0 * ++k;
                if ((near && near->build(family, i, j, angle)) ||
                    family.build(region, 0.12, angle, 21, DBL_MIN, &cell) > 0)
                    family.cut(out, cell, 1);
            }
        }
        benchmark::DoNotOptimize(out.items());
    }
    state.counters["hatches"] = static_cast<double>(out.count() / 4);
}
BENCHMARK(BM_HatchChessTurned)
    ->ArgsProduct({{1, 2, 5}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Hatching the disc with holes in one cell.
void BM_HatchDiscWithHoles(benchmark::State& state)
{
    const VornVec<double> region = disc_with_holes();
    VornVec<double> out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(vorn_hatch_lines(out, region, VornBox2{-1, -1, 101, 101}, 0.12, 23, 1, 21, DBL_MIN));
    }
    state.counters["hatches"] = static_cast<double>(out.count() / 4);
}
BENCHMARK(BM_HatchDiscWithHoles);

// The disc with holes in 3 mm stripes (a stripe fill of small stripes): each stripe a pass of its own
// over the region's loops (0), against one family of lines for the layer cut into the stripes one by
// one (1) or all in one pass over its lines (2).
void BM_HatchStripes(benchmark::State& state)
{
    const VornVec<double> region = disc_with_holes();
    const bool oneFamily = state.range(0) != 0;
    VornVec<double> out;
    if (state.range(0) == 2) {
        std::vector<double> xmin, xmax;
        for (double x = -1; x < 101; x += 3) {
            xmin.push_back(x);
            xmax.push_back(x + 3);
        }
        std::vector<VornVec<double>> stripes;
        size_t hatches = 0;
        for (auto _ : state) {
            VornHatchFamily family;
            family.build(region, 0.12, 0, 21, DBL_MIN);
            vorn_hatch_stripes(stripes, family, xmin, xmax, -101, 201, 1);
            hatches = 0;
            for (const VornVec<double>& stripe : stripes) hatches += stripe.count() / 4;
            benchmark::DoNotOptimize(stripes.data());
        }
        state.counters["hatches"] = static_cast<double>(hatches);
        return;
    }
    for (auto _ : state) {
        out.clear();
        VornHatchFamily family;
        if (oneFamily)
            family.build(region, 0.12, 0, 21, DBL_MIN);
        for (double x = -1; x < 101; x += 3) {
            const VornBox2 stripe{x, -101, x + 3, 201};
            if (oneFamily)
                family.cut(out, stripe, 1);
            else
                vorn_hatch_lines(out, region, stripe, 0.12, 0, 1, 21, DBL_MIN);
        }
        benchmark::DoNotOptimize(out.items());
    }
    state.counters["hatches"] = static_cast<double>(out.count() / 4);
}
BENCHMARK(BM_HatchStripes)->Arg(0)->Arg(1)->Arg(2);

// One contour offset of a 4000-point circle, inward and outward.
void BM_OffsetCircle(benchmark::State& state)
{
    VornVec<double> loop;
    append_disc(loop, 50, 50, 50, 4000, true);
    const double d = state.range(0) ? 0.08 : -0.08;
    VornVec<double> out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(vorn_loop_offset(out, loop, d, 0.0001));
    }
}
BENCHMARK(BM_OffsetCircle)->Arg(1)->Arg(0);

// A 100 mm gear of 200 teeth 0.4 high and 8000 points, hatch-offset by 0.3: the tips thinner than
// 0.6 fall away, so the offset has to cut its own crossings away.
void BM_OffsetGearSelfCrossing(benchmark::State& state)
{
    VornVec<double> loop;
    const int n = 8000;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * (i % n) / n;
        const double r = 50 + ((i % 40) < 20 ? 0.4 : 0.0);
        append_point(loop, 50 + r * std::cos(a), 50 + r * std::sin(a));
    }
    VornVec<double> out;
    int pieces = 0;
    for (auto _ : state) {
        out.clear();
        pieces = vorn_loop_offset(out, loop, 0.3, 0.0001);
        benchmark::DoNotOptimize(out.items());
    }
    state.counters["loops"] = pieces;
    state.counters["points"] = static_cast<double>(out.count() / 2);
}
BENCHMARK(BM_OffsetGearSelfCrossing);

// A round section of n points (radius 1, as a pin or a sphere's cap) moved 4 inwards, past its middle:
// nothing is left of it, as with a contour offset wider than a small feature. n 256, 512 and 1024.
void BM_OffsetPastTheMiddle(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    VornVec<double> loop;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * (i % n) / n;
        append_point(loop, std::cos(a), std::sin(a));
    }
    VornVec<double> out;
    int pieces = 0;
    for (auto _ : state) {
        out.clear();
        pieces = vorn_loop_offset(out, loop, 4.0, 0.0001);
        benchmark::DoNotOptimize(out.items());
    }
    state.counters["loops"] = pieces;
}
BENCHMARK(BM_OffsetPastTheMiddle)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

// All loops of the region moved together by 0.08, as often as the state asks.
void time_region_offset(benchmark::State& state, const VornVec<double>& region)
{
    VornVec<double> out;
    VornVec<int32_t> codes;
    for (auto _ : state) {
        out.clear();
        codes.clear();
        benchmark::DoNotOptimize(vorn_region_offset(out, codes, region, 0.08, 0.0001));
    }
    state.counters["loops"] = codes.count();
}

// All loops of a section moved together: the 100 mm disc of 4000 points with twenty holes.
void BM_RegionOffsetDiscWithHoles(benchmark::State& state)
{
    const VornVec<double> region = disc_with_holes();
    time_region_offset(state, region);
}
BENCHMARK(BM_RegionOffsetDiscWithHoles);

// A plate's section with a grid of side x side holes of 40 points each, its outline turned by 45 degrees
// as the layers turn: all loops moved together. Holes 625, 2500 and 10,000 give the growth per loop,
// which must stay near 1 (loops side by side must not be compared column by column).
void BM_RegionOffsetPlateOfHoles(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4), half = 2.0 * side;
    auto turned = [&](double x, double y, VornVec<double>& list) {
        append_point(list, half + c * (x - half) - s * (y - half), half + s * (x - half) + c * (y - half));
    };
    VornVec<double> region;
    const double corners[5][2] = {{0, 0}, {4.0 * side, 0}, {4.0 * side, 4.0 * side}, {0, 4.0 * side}, {0, 0}};
    for (const auto& p : corners) turned(p[0], p[1], region);
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            append_point(region, DBL_MIN, DBL_MIN);
            for (int k = 0; k <= 40; ++k) {
                const double a = -2 * M_PI * (k % 40) / 40;
                turned(4.0 * i + 2.0 + 1.2 * std::cos(a), 4.0 * j + 2.0 + 1.2 * std::sin(a), region);
            }
        }
    }
    time_region_offset(state, region);
}
BENCHMARK(BM_RegionOffsetPlateOfHoles)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// A section loop that runs round a circle of radius 5 some 57 times (a face whose rims read 360
// radians long) and back across it, crossing itself at nearly every pair of edges: its contour
// offset, which has to find that it is too tangled to sort out.
void BM_OffsetTangledLoop(benchmark::State& state)
{
    VornVec<double> loop;
    const double turns = 360.0, step = 0.26;
    for (double a = 0.0; a < turns; a += step) append_point(loop, 5 * std::cos(a), 5 * std::sin(a));
    append_point(loop, 5 * std::cos(turns), 5 * std::sin(turns));
    append_point(loop, loop[0], loop[1]);
    time_region_offset(state, loop);
    state.counters["points"] = static_cast<double>(loop.count() / 2);
}
BENCHMARK(BM_OffsetTangledLoop)->Unit(benchmark::kMillisecond);

}  // namespace
