// Times a layer's offsets and their loss check on combs: a strip with N teeth along its top, as a
// section across a fine knurl or a gear with many teeth gives. Teeth narrower than twice the distance
// move past each other and must be cut away; wider ones survive as teeth.
// Usage: loop_offset_bench [thin|fine|spike|gear|wide|hole|stairs|layers] [teeth ...]
// (all shapes; 1000 3000 10000 30000 100000)
// stairs: N boxes 10 by 5 side by side 0.1 apart, as bodies piled as a staircase give, each overlapping
// a hundred others: their union.
// layers: the whole layer stage (section, offsets, loss checks, fill) of a comb of thin teeth extruded.
// Each shape runs as it is and turned by 45 degrees. Each row: the shape, N, the angle, the points of
// its loops, the seconds of the layer's shared checks (crossings, rings, twist), of the three offsets
// (0.08, 0.16 together, 0.14 loop by loop) and of their loss checks, whether one lost anything, the
// loops and area of the 0.08 offset, and a hash of the bits of all three offsets.
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/loop_offset.h"
#include "app/region_offset.h"
#include "app/segment2d.h"
#include "support/layer_stage_run.h"
#include "support/loop_shapes.h"
#include "support/prism_meshes.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// A gear: a disc with N teeth of the given width and height round its rim, one per pitch along it,
// counter-clockwise and closed.
VornVec<double> gear(int teeth, double pitch, double width, double height)
{
    const double r = teeth * pitch / (2 * M_PI);
    const double half = 0.5 * width / r;  // half a tooth's angle at its foot
    std::vector<double> xy;
    auto add = [&](double a, double radius) { xy.insert(xy.end(), {radius * std::cos(a), radius * std::sin(a)}); };
    for (int i = 0; i < teeth; ++i) {
        const double a = 2 * M_PI * i / teeth;
        add(a - half, r);
        add(a - half, r + height);
        add(a + half, r + height);
        add(a + half, r);
    }
    return loop_shapes::closed(xy);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double region_area(const VornVec<double>& list, int* loops)
{
    double area = 0.0;
    *loops = 0;
    const uint32_t n = list.count() / 2;
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start;
        while (end < n && list[2 * end] != DBL_MIN) ++end;
        if (end > start) {
            area += vorn_polygon2_area(list.items() + 2 * start, 2 * (end - start));
            ++*loops;
        }
        start = end + 1;
    }
    return area;
}

const char* g_only = nullptr;  // the one shape to run, or all

// Folds the bits of a list's values into a running FNV-1a hash: offsets that must stay the same to
// the bit compare by it.
uint64_t fold(uint64_t hash, const VornVec<double>& list)
{
    for (uint32_t i = 0; i < list.count(); ++i) {
        uint64_t bits;
        std::memcpy(&bits, &list[i], sizeof bits);
        for (int k = 0; k < 8; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xff)) * 1099511628211ull;
    }
    return hash;
}

// The region turned about the origin, as the layer frame turns a section (by 45 degrees a layer at
// the defaults).
VornVec<double> turned(const VornVec<double>& region, double degrees)
{
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    VornVec<double> out;
    for (uint32_t i = 0; i + 1 < region.count(); i += 2) {
        const bool gap = region[i] == DBL_MIN;
        out.append(gap ? DBL_MIN : c * region[i] - s * region[i + 1]);
        out.append(gap ? DBL_MIN : s * region[i] + c * region[i + 1]);
    }
    return out;
}

void run_turned(const char* name, const VornVec<double>& region, int teeth, double degrees)
{
    const double tol = 0.0001;
    uint64_t hash = 14695981039346656037ull;
    auto start = std::chrono::steady_clock::now();
    const VornRegionCrossings crossings = vorn_region_crossings(region, tol);
    const VornRegionRings rings(region);
    const double twist = vorn_region_twist_width(region, tol, &crossings);
    const double shared = seconds_since(start);
    double offsetTime = 0.0, lossTime = 0.0;
    bool lost = false;
    int loops = 0;
    double area = 0.0;
    for (const double d : {0.08, 0.16}) {
        VornVec<double> moved;
        VornVec<int32_t> codes;
        start = std::chrono::steady_clock::now();
        vorn_region_offset(moved, codes, region, d, tol, &crossings);
        offsetTime += seconds_since(start);
        start = std::chrono::steady_clock::now();
        lost = lost || vorn_region_offset_loses(rings, moved, d, tol, &crossings);
        lossTime += seconds_since(start);
        hash = fold(hash, moved);
        if (d == 0.08) area = region_area(moved, &loops);
    }
    // The hatch region, loop by loop.
    VornVec<double> hatch;
    start = std::chrono::steady_clock::now();
    const uint32_t n = region.count() / 2;
    for (uint32_t begin = 0; begin < n;) {
        uint32_t end = begin;
        while (end < n && region[2 * end] != DBL_MIN) ++end;
        if (hatch.count()) {
            hatch.append(DBL_MIN);
            hatch.append(DBL_MIN);
        }
        vorn_loop_offset(hatch, region.items() + 2 * begin, end - begin, 0.14, tol);
        begin = end + 1;
    }
    offsetTime += seconds_since(start);
    start = std::chrono::steady_clock::now();
    lost = lost || vorn_region_offset_loses(rings, hatch, 0.14, tol, &crossings);
    lossTime += seconds_since(start);
    hash = fold(hash, hatch);
    std::printf("%-6s N=%-7d at %2g deg points=%-7u shared=%.3fs offsets=%.3fs loss=%.3fs lost=%d twist=%g loops=%d "
                "area=%.6f hash=%016llx\n",
                name, teeth, degrees, region.count() / 2, shared, offsetTime, lossTime, lost, twist, loops, area,
                static_cast<unsigned long long>(hash));
    std::fflush(stdout);
}

void run(const char* name, const VornVec<double>& region, int teeth)
{
    if (g_only && std::strcmp(g_only, name) != 0) return;
    run_turned(name, region, teeth, 0.0);
    run_turned(name, turned(region, 45.0), teeth, 45.0);
}

// A comb extruded 10 mm, its caps cut into the teeth and a fan over the strip under them: teeth 0.009
// wide at a pitch of 0.018, so that 100,000 of them fit in a build (2000 mm at most).
void add_comb_prism(VornMesh& mesh, int teeth)
{
    using namespace prism_meshes_detail;
    const VornVec<double> outline = loop_shapes::comb(teeth, 0.018, 0.009, 0.5, 2.0);
    const std::vector<double> xy(outline.items(), outline.items() + outline.count() - 2);
    const std::vector<int32_t> lo = ring(mesh, xy, 0.0), hi = ring(mesh, xy, 10.0);
    wall(mesh, lo, hi, true);
    // Points: 0 (0, 0), 1 (L, 0), 2 (L, base), then four per tooth from the right, then the last (0, base).
    auto cap = [&](const std::vector<int32_t>& v, bool up) {
        auto tri = [&](int32_t a, int32_t b, int32_t c) { up ? facet(mesh, v[a], v[b], v[c]) : facet(mesh, v[a], v[c], v[b]); };
        tri(0, 1, 2);
        tri(0, 2, 3);
        for (int32_t t = 0; t < teeth; ++t) {
            const int32_t k = 3 + 4 * t;  // the tooth's feet and tips from its right foot on
            tri(k, k + 1, k + 2);
            tri(k, k + 2, k + 3);
            tri(0, k, k + 3);
            tri(0, k + 3, k + 4);
        }
    };
    cap(lo, false);
    cap(hi, true);
}

// The layer stage of the thin comb extruded, sliced in four layers at the default settings.
int run_layers(int teeth)
{
    VornMesh mesh;
    add_comb_prism(mesh, teeth);
    mesh.options.tolerance = 0.0001;
    std::string error;
    double seconds = 0.0;
    const int ok = run_layer_stage("/dev/null", mesh, 2.5, error, &seconds);
    std::printf("layers N=%-7d ok=%d seconds=%.3f %s\n", teeth, ok, seconds, error.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    int first = 1;
    if (argc > 1 && !std::isdigit(static_cast<unsigned char>(argv[1][0]))) g_only = argv[first++];
    for (int i = first; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 3000, 10000, 30000, 100000};
    for (const int teeth : sizes) {
        if (teeth >= 1 && g_only && std::strcmp(g_only, "layers") == 0) {
            if (run_layers(teeth) != 0) return 1;
            continue;
        }
        if (teeth < 1) {
            std::fprintf(stderr, "usage: loop_offset_bench [shape] [teeth ...]\n");
            return 2;
        }
        // Teeth 0.1 wide at a pitch of 0.2: all narrower than twice each offset.
        run("thin", loop_shapes::comb(teeth, 0.2, 0.1, 0.5, 2.0), teeth);
        // Ten times finer: teeth 0.009 wide at a pitch of 0.018, each offset reaching over several.
        run("fine", loop_shapes::comb(teeth, 0.018, 0.009, 0.5, 2.0), teeth);
        // Spikes: pointed teeth 0.1 wide at their foot and 2 tall.
        run("spike", loop_shapes::comb(teeth, 0.2, 0.1, 2.0, 2.0, true, true), teeth);
        // A gear with teeth 0.1 wide at a pitch of 0.2 round its rim.
        run("gear", gear(teeth, 0.2, 0.1, 0.5), teeth);
        // Teeth 0.5 wide at a pitch of 1: each keeps a tooth.
        run("wide", loop_shapes::comb(teeth, 1.0, 0.5, 0.5, 2.0), teeth);
        std::vector<VornVec<double>> stairs;
        for (int i = 0; i < teeth; ++i) stairs.push_back(loop_shapes::rect(0.1 * i, 0, 0.1 * i + 10, 5));
        run("stairs", loop_shapes::region(stairs), teeth);
        // A hole whose edge is such a comb: the material between its teeth (0.1 wide) reaches into it.
        const double length = teeth * 0.2;
        run("hole",
            loop_shapes::region({loop_shapes::rect(-2, -2, length + 2, 6), loop_shapes::comb(teeth, 0.2, 0.1, 0.5, 2.0, false)}),
            teeth);
    }
    return 0;
}
