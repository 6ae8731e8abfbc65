// Sections of hand-made meshes: loops, codes, nesting, order, rotated frames and faulty meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <set>
#include <string>

#include "app/VornMeshSection.h"
#include "app/mesh_slice.h"
#include "app/slice_chains.h"
#include "support/mesh_checks.h"
#include "support/prism_meshes.h"
#include "support/section_cut.h"
#include "support/test_meshes.h"
#include "vorn/geom/VornTransform.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

struct Section {
    int ok = 0;
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    VornSectionResult result;
    std::vector<TestLoop> loops() const { return test_split_loops(points, codes); }
};

// The section at height z, checked to be made of closed loops whose codes fit their nesting.
Section slice(const VornMesh& mesh, double z, double angle = 0.0)
{
    Section s;
    VornMeshSlicer slicer(mesh);
    const double origin[3] = {0, 0, z};
    s.ok = slicer.slice(s.points, &s.frame, s.codes, origin, angle, 21);
    s.result = slicer.lastResult();
    EXPECT_EQ(s.ok, 1) << "z=" << z;
    expect_nested_closed_loops(s.points, s.codes);
    return s;
}

std::string describe(const std::vector<TestLoop>& loops)
{
    std::string text;
    char buf[64];
    for (const TestLoop& loop : loops) {
        text += "[" + std::to_string(loop.code) + "]";
        for (const auto& p : loop.points) {
            std::snprintf(buf, sizeof buf, " (%g,%g)", p.first, p.second);
            text += buf;
        }
        text += "\n";
    }
    return text;
}

void expect_loop(const TestLoop& loop, int32_t code, const Points& points)
{
    EXPECT_EQ(loop.code, code);
    ASSERT_EQ(loop.points.size(), points.size()) << describe({loop});
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(loop.points[i].first, points[i].first, 1e-9) << "point " << i << "\n" << describe({loop});
        EXPECT_NEAR(loop.points[i].second, points[i].second, 1e-9) << "point " << i << "\n" << describe({loop});
    }
}

// One slicer cutting the planes in turn gives at each what a fresh slicer gives: its maps of cut
// vertices, edges and flat facets are kept from plane to plane and must hold nothing of the last one.
void expect_reused_slicer_as_fresh(const VornMesh& mesh, double imprecision, std::initializer_list<double> heights)
{
    VornMeshSlicer reused(mesh, nullptr, kVornUnset, imprecision);
    for (const double z : heights) {
        SCOPED_TRACE(z);
        const double origin[3] = {0, 0, z};
        Section again, fresh;
        ASSERT_EQ(reused.slice(again.points, &again.frame, again.codes, origin, 0, 21), 1);
        VornMeshSlicer once(mesh, nullptr, kVornUnset, imprecision);
        ASSERT_EQ(once.slice(fresh.points, &fresh.frame, fresh.codes, origin, 0, 21), 1);
        ASSERT_EQ(again.points.count(), fresh.points.count());
        for (uint32_t i = 0; i < again.points.count(); ++i) EXPECT_EQ(again.points[i], fresh.points[i]);
        ASSERT_EQ(again.codes.count(), fresh.codes.count());
        for (uint32_t i = 0; i < again.codes.count(); ++i) EXPECT_EQ(again.codes[i], fresh.codes[i]);
    }
}

const Points kSquare10 = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

std::unique_ptr<VornMesh> cube(int n = 1)
{
    TestMeshBuilder b;
    test_add_box(b, 0, 0, 0, 10, 10, 10, n);
    return b.build();
}

}  // namespace

TEST(MeshSection, TetrahedronGivesOneTriangle)
{
    TestMeshBuilder b;
    test_add_tetrahedron(b);
    auto mesh = b.build();
    Section s = slice(*mesh, 0.5);
    const auto loops = s.loops();
    ASSERT_EQ(loops.size(), 1u);
    expect_loop(loops[0], 1, {{0, 0}, {0.5, 0}, {0, 0.5}, {0, 0}});
}

// One table for the box cases: the plane height, the faceting, the expected loops.
TEST(MeshSection, BoxSectionsAtDifferentHeights)
{
    struct Case {
        const char* caption;
        int n;
        double z;
        size_t loops;
    } cases[] = {
        {"12 triangles, mid-face diagonals cut and dropped as collinear", 1, 5.0, 1},
        {"extra edge vertices, plane through them", 2, 5.0, 1},
        {"extra edge vertices, plane between them", 2, 2.5, 1},
        {"finely split faces, many collinear points", 5, 3.3, 1},
        {"plane on the bottom face", 1, 0.0, 1},
        {"plane on the top face", 2, 10.0, 1},
        {"plane within tolerance of the bottom vertices", 1, 1e-9, 1},
        {"plane above the mesh", 1, 10.5, 0},
        {"plane below the mesh", 1, -3.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        auto mesh = cube(c.n);
        expect_closed_manifold(*mesh);
        Section s = slice(*mesh, c.z);
        const auto loops = s.loops();
        ASSERT_EQ(loops.size(), c.loops) << describe(loops);
        if (c.loops) expect_loop(loops[0], 1, kSquare10);
        EXPECT_EQ(s.result.openChains, 0u);
    }
}

TEST(MeshSection, SquareRingGivesOuterLoopThenHole)
{
    TestMeshBuilder b;
    test_add_square_ring(b, 10, 3, 0, 4);
    auto mesh = b.build();
    expect_closed_manifold(*mesh);
    Section s = slice(*mesh, 2);
    const auto loops = s.loops();
    ASSERT_EQ(loops.size(), 2u);
    expect_loop(loops[0], 1, {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}});
    // The hole runs clockwise and also starts at its smallest point.
    expect_loop(loops[1], 0, {{-3, -3}, {-3, 3}, {3, 3}, {3, -3}, {-3, -3}});
}

TEST(MeshSection, IslandInHoleInOuterIsKeptWhateverTheArrivalOrder)
{
    // Groups 0..2: outer walls, hole walls, island walls; group 3: the caps.
    TestMeshBuilder b;
    b.group();
    test_add_square_walls(b, 10, 0, 4, true);
    b.group();
    test_add_square_walls(b, 7, 0, 4, false);
    b.group();
    test_add_square_walls(b, 3, 0, 4, true);
    b.group();
    test_add_ring_cap(b, 10, 7, 4, true);
    test_add_ring_cap(b, 10, 7, 0, false);
    test_add_square_cap(b, 3, 4, true);
    test_add_square_cap(b, 3, 0, false);
    std::vector<size_t> order = {0, 1, 2};
    do {
        SCOPED_TRACE("group order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        std::vector<size_t> groups = order;
        groups.push_back(3);
        auto mesh = b.build(groups);
        expect_closed_manifold(*mesh);
        Section s = slice(*mesh, 2);
        const auto loops = s.loops();
        ASSERT_EQ(loops.size(), 3u) << describe(loops);
        EXPECT_EQ(loops[0].points[0], std::make_pair(-10.0, -10.0));
        EXPECT_EQ(loops[1].points[0], std::make_pair(-7.0, -7.0));
        EXPECT_EQ(loops[2].points[0], std::make_pair(-3.0, -3.0));
        EXPECT_EQ(s.result.droppedLoops, 0u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MeshSection, TurnedFramesMapBackToTheSameLoops)
{
    TestMeshBuilder b;
    test_add_square_ring(b, 10, 3, 0, 4);
    test_add_box(b, 20, 0, 0, 25, 8, 4, 2);
    auto mesh = b.build();
    // Each loop as its code and its set of model points, which do not depend on the frame.
    auto model_loops = [](const Section& s) {
        std::set<std::pair<int32_t, std::set<std::pair<long, long>>>> result;
        for (const TestLoop& loop : s.loops()) {
            std::set<std::pair<long, long>> pts;
            for (const auto& p : loop.points) {
                const double local[3] = {p.first, p.second, 0};
                double model[3];
                vorn_transform_apply_point(model, &s.frame, local);
                EXPECT_NEAR(model[2], 2.0, 1e-9);
                pts.insert({std::lround(model[0] * 1e6), std::lround(model[1] * 1e6)});
            }
            result.insert({loop.code, pts});
        }
        return result;
    };
    const Section s0 = slice(*mesh, 2, 0);
    ASSERT_EQ(s0.loops().size(), 3u);
    for (double angle : {90.0, 67.0, -135.0}) {
        SCOPED_TRACE(angle);
        const Section s = slice(*mesh, 2, angle);
        EXPECT_EQ(model_loops(s), model_loops(s0));
        EXPECT_NEAR(s.frame.e[0], std::cos(angle * M_PI / 180), 1e-12);
        EXPECT_NEAR(s.frame.e[1], std::sin(angle * M_PI / 180), 1e-12);
    }
}

TEST(MeshSection, BoxesTouchingAlongAnEdgeStayTwoSquares)
{
    TestMeshBuilder b;
    test_add_box(b, 0, 0, 0, 1, 1, 1);
    test_add_box(b, 1, 1, 0, 2, 2, 1);  // shares the vertical edge x = y = 1
    auto mesh = b.build();
    testing::internal::CaptureStdout();
    Section s = slice(*mesh, 0.5);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("more than two facets"), std::string::npos) << console;
    const auto loops = s.loops();
    ASSERT_EQ(loops.size(), 2u) << describe(loops);
    expect_loop(loops[0], 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    expect_loop(loops[1], 1, {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}});
}

TEST(MeshSection, NearlyFlatFacetCrossingThePlaneStillCuts)
{
    // A box whose top rises by 0.01 over its length: its top facets are within the parallel
    // limit of the plane z = 10.005 but cross it, so the section is the rectangle x >= 5.
    TestMeshBuilder b;
    const int32_t v0 = b.vertex(0, 0, 0), v1 = b.vertex(10, 0, 0), v2 = b.vertex(10, 10, 0), v3 = b.vertex(0, 10, 0);
    const int32_t t0 = b.vertex(0, 0, 10), t1 = b.vertex(10, 0, 10.01), t2 = b.vertex(10, 10, 10.01),
                  t3 = b.vertex(0, 10, 10);
    b.quad(v0, v3, v2, v1);
    b.quad(t0, t1, t2, t3);
    b.quad(v0, v1, t1, t0);
    b.quad(v1, v2, t2, t1);
    b.quad(v2, v3, t3, t2);
    b.quad(v3, v0, t0, t3);
    auto mesh = b.build();
    expect_closed_manifold(*mesh);
    Section s = slice(*mesh, 10.005);
    const auto loops = s.loops();
    ASSERT_EQ(loops.size(), 1u) << describe(loops);
    EXPECT_NEAR(test_loop_area2(loops[0]), 100.0, 1e-6);
    EXPECT_NEAR(loops[0].points[0].first, 5.0, 1e-9);
}

TEST(MeshSection, OpenMeshIsReportedWithTheLayer)
{
    // Drop one triangle of the wall y = 0: the cut around the box no longer closes.
    auto full = cube();
    VornMesh open;
    for (uint32_t i = 0; i < full->vertices.count(); ++i) open.vertices.append(full->vertices[i]);
    for (uint32_t f = 0; f < full->facets.count(); ++f) {
        const VornMeshFacet& facet = full->facets[f];
        const double* p[3];
        for (int k = 0; k < 3; ++k) p[k] = full->vertices.items() + 3 * facet.vertex[k];
        const bool wallY0 = p[0][1] == 0 && p[1][1] == 0 && p[2][1] == 0;
        if (wallY0 && f % 2 == 0) continue;
        open.facets.append(facet);
    }
    testing::internal::CaptureStdout();
    VornMeshSlicer slicer(open);
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    const int ok = slicer.sliceLayer(points, &frame, codes, 7, 5.0, 0.0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(slicer.meshIsClosedManifold());
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(slicer.lastResult().openChains, 1u);
    EXPECT_EQ(points.count(), 0u);
    EXPECT_NE(console.find("not a closed solid"), std::string::npos) << console;
    EXPECT_NE(console.find("Layer 7 z=5: 1 cut chain(s) do not close"), std::string::npos) << console;
}

TEST(MeshSection, LoopsLeftOutForTheirNestingAreReportedWithTheLayer)
{
    // A cube turned inside out: its one loop runs as a hole with nothing around it, and is left out.
    auto mesh = cube();
    for (uint32_t f = 0; f < mesh->facets.count(); ++f) std::swap(mesh->facets[f].vertex[0], mesh->facets[f].vertex[2]);
    testing::internal::CaptureStdout();
    VornMeshSlicer slicer(*mesh);
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    slicer.sliceLayer(points, &frame, codes, 3, 5.0, 0.0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(slicer.lastResult().droppedLoops, 1u);
    EXPECT_EQ(points.count(), 0u);
    EXPECT_NE(console.find("Layer 3 z=5: 1 closed loop(s) are left out of the contours"), std::string::npos)
        << console;
}

TEST(MeshSection, LoopsLeftOutThinnerThanTheSliverWidthAreSaidButNotLost)
{
    // The inside-out cube's loop (10 by 10: width 5) against sliver widths on either side of it;
    // a slicer sharing the tables judges alike.
    auto mesh = cube();
    for (uint32_t f = 0; f < mesh->facets.count(); ++f) std::swap(mesh->facets[f].vertex[0], mesh->facets[f].vertex[2]);
    for (double width : {4.0, 6.0}) {
        SCOPED_TRACE(width);
        testing::internal::CaptureStdout();
        VornMeshSlicer slicer(*mesh);
        slicer.setSliverWidth(width);
        VornMeshSlicer twin(slicer, VornMeshSlicer::kSharedTables);
        VornVec<double> points;
        VornVec<int32_t> codes;
        VornTransform frame;
        twin.sliceLayer(points, &frame, codes, 3, 5.0, 0.0);
        const std::string console = testing::internal::GetCapturedStdout();
        const bool sliver = width > 5.0;
        EXPECT_EQ(twin.lastResult().droppedLoops, sliver ? 0u : 1u);
        EXPECT_EQ(twin.lastResult().sliverLoops, sliver ? 1u : 0u);
        EXPECT_EQ(points.count(), 0u);
        EXPECT_EQ(console.find("Layer 3 z=5: 1 closed loop(s) thinner than the mesh resolves (6) are left out") !=
                      std::string::npos,
                  sliver)
            << console;
    }
}

TEST(MeshSection, ReversedFacetIsReportedAndOutvoted)
{
    auto mesh = cube(2);
    std::swap(mesh->facets[5].vertex[0], mesh->facets[5].vertex[2]);
    testing::internal::CaptureStdout();
    Section s = slice(*mesh, 3.0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("opposite orientation"), std::string::npos) << console;
    ASSERT_EQ(s.loops().size(), 1u);
    expect_loop(s.loops()[0], 1, kSquare10);
}

TEST(MeshSection, OneShotCallsMatchTheSlicer)
{
    TestMeshBuilder b;
    test_add_square_ring(b, 10, 3, 0, 4);
    auto mesh = b.build();
    const double origin[3] = {0, 0, 1.5};
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    ASSERT_EQ(vorn_mesh_slice_z(points, &frame, codes, *mesh, origin, 30, 21), 1);
    const Section s = slice(*mesh, 1.5, 30);
    ASSERT_EQ(points.count(), s.points.count());
    for (uint32_t i = 0; i < points.count(); ++i) EXPECT_EQ(points[i], s.points[i]);
    ASSERT_EQ(codes.count(), 2u);
    EXPECT_EQ(codes[0], 1);
    EXPECT_EQ(codes[1], 0);
}

// A slicer gives back its cut points after each plane: planes cut in turn by one slicer (through
// vertices, between them, on flat faces, again at a height already cut) give what a fresh one gives.
TEST(MeshSection, OneSlicerCutsPlanesInTurnAsFreshSlicersDo)
{
    TestMeshBuilder b;
    test_add_square_ring(b, 10, 3, 0, 4);
    test_add_box(b, 20, 0, 0, 30, 10, 10, 2);
    auto mesh = b.build();
    expect_reused_slicer_as_fresh(*mesh, 0.0, {5.0, 2.5, 4.0, 5.0, 0.0, 7.3, 10.0, 2.5});
}

TEST(MeshSection, LinksFoundNearbyEqualLinksOfAllPairs)
{
    struct Case {
        const char* caption;
        double z;
        int n;
    } cases[] = {{"plane through vertices", 5.0, 2}, {"plane between vertices", 3.7, 3}, {"bottom face", 0.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TestMeshBuilder b;
        test_add_box(b, 0, 0, 0, 10, 10, 10, c.n);
        test_add_square_ring(b, 30, 20, 0, 10);
        auto mesh = b.build();
        TestSectionCut cut(*mesh, c.z);
        ASSERT_EQ(cut.cut, 1);
        const VornMeshSection& section = cut.section;
        const VornChainGraph& nearby = cut.graph;
        VornChainGraph all;
        section.linkAllPairs(all, cut.Z(), cut.topology);
        ASSERT_EQ(all.slots.count(), nearby.slots.count());
        uint32_t links = 0;
        for (uint32_t i = 0; i < section.count(); ++i) {
            const uint32_t degree = vorn_chain_graph_degree(all, i);
            ASSERT_EQ(vorn_chain_graph_degree(nearby, i), degree) << "node " << i;
            links += degree;
            for (uint32_t k = 0; k < degree; ++k) {
                EXPECT_EQ(vorn_chain_graph_neighbour(nearby, i, k), vorn_chain_graph_neighbour(all, i, k));
            }
        }
        EXPECT_GE(links, 2 * section.count() - 8) << "the graph is mostly rings";
    }
}

// Prism of a profile in x, z (counter-clockwise, with its triangles) extruded along y from 0 to 10.
// mirrored: z turned into 10 - z, facets turned over, so faces that looked up look down.
std::unique_ptr<VornMesh> profile_prism(const std::vector<std::pair<double, double>>& profile,
                                        const std::vector<std::array<int, 3>>& triangles, bool mirrored = false)
{
    TestMeshBuilder b;
    const size_t n = profile.size();
    std::vector<int32_t> near(n), far(n);
    for (size_t k = 0; k < n; ++k) {
        const double z = mirrored ? 10 - profile[k].second : profile[k].second;
        near[k] = b.vertex(profile[k].first, 0, z);
        far[k] = b.vertex(profile[k].first, 10, z);
    }
    auto add = [&](int32_t a, int32_t c, int32_t d) {
        if (mirrored) {
            b.triangle(a, d, c);
        } else {
            b.triangle(a, c, d);
        }
    };
    for (size_t k = 0; k < n; ++k) {
        add(near[k], far[k], far[(k + 1) % n]);
        add(near[k], far[(k + 1) % n], near[(k + 1) % n]);
    }
    for (const auto& t : triangles) {
        add(near[t[0]], near[t[1]], near[t[2]]);
        add(far[t[0]], far[t[2]], far[t[1]]);
    }
    auto mesh = b.build();
    expect_closed_manifold(*mesh);
    return mesh;
}

TEST(MeshSection, PlaneOnAStepFaceGivesTheLowerOutline)
{
    // L-shaped profile: the step face z = 5 faces up.
    auto mesh = profile_prism({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}},
                              {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}});
    struct Case {
        double z;
        Points loop;
    } cases[] = {
        {2.5, kSquare10},
        {5.0, kSquare10},
        {7.5, {{0, 0}, {5, 0}, {5, 10}, {0, 10}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        Section s = slice(*mesh, c.z);
        ASSERT_EQ(s.loops().size(), 1u) << describe(s.loops());
        expect_loop(s.loops()[0], 1, c.loop);
        EXPECT_EQ(s.result.openChains, 0u);
    }
}

namespace {

// The L-shaped block of profile (0,0) (10,0) (10,5) (5,5) (5,10) (0,10) in x-z, 10 deep in y, with the
// profile's corners raised by `nearUp` at y = 0 and by `farUp` at y = 10. The step face at z = 5 (its
// two facets) comes first.
std::unique_ptr<VornMesh> step_block(const std::array<double, 6>& nearUp, const std::array<double, 6>& farUp)
{
    TestMeshBuilder b;
    const double profile[6][2] = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    int32_t near[6], far[6];
    for (int k = 0; k < 6; ++k) {
        near[k] = b.vertex(profile[k][0], 0, profile[k][1] + nearUp[k]);
        far[k] = b.vertex(profile[k][0], 10, profile[k][1] + farUp[k]);
    }
    for (int k = 0; k < 6; ++k) {
        if (k == 2 || k == 3) b.group();  // the step face alone
        b.triangle(near[k], far[k], far[(k + 1) % 6]);
        b.triangle(near[k], far[(k + 1) % 6], near[(k + 1) % 6]);
    }
    for (const auto& t : std::vector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}) {
        b.triangle(near[t[0]], near[t[1]], near[t[2]]);
        b.triangle(far[t[0]], far[t[2]], far[t[1]]);
    }
    return b.build({1, 0, 2});
}

}  // namespace

TEST(MeshSection, PlaneOnAStepFaceWhoseCornersScatterGivesOneSidesOutline)
{
    // The L-shaped block of the test above, its step face's corners a little off z = 5 by turns up
    // and down, as a file's flat face gets them from its curved neighbours: the face's facets then
    // cross the plane z = 5 and, cut as they lie, would cut a wedge out of the outline.
    const Points upper = {{0, 0}, {5, 0}, {5, 10}, {0, 10}, {0, 0}};
    struct Case {
        double jitter, z;
        const Points& loop;
    } cases[] = {
        {1e-7, 5.0, kSquare10}, {3e-7, 5.0, kSquare10}, {3e-7, 5.0 - 1e-6, kSquare10}, {3e-7, 5.0 + 1e-6, upper},
    };
    for (const Case& c : cases) {
        char trace[64];
        std::snprintf(trace, sizeof trace, "jitter %g z=%.9g", c.jitter, c.z);
        SCOPED_TRACE(trace);
        // Corners 2 and 3 are the step face's: each end of each of its edges off the other way.
        auto mesh = step_block({0, 0, c.jitter, -c.jitter, 0, 0}, {0, 0, -c.jitter, c.jitter, 0, 0});
        expect_closed_manifold(*mesh);
        Section s = slice(*mesh, c.z);
        const auto loops = s.loops();
        ASSERT_EQ(loops.size(), 1u) << describe(loops);
        ASSERT_EQ(loops[0].points.size(), c.loop.size()) << describe(loops);
        for (size_t i = 0; i < c.loop.size(); ++i) {
            EXPECT_NEAR(loops[0].points[i].first, c.loop[i].first, 1e-5) << describe(loops);
            EXPECT_NEAR(loops[0].points[i].second, c.loop[i].second, 1e-5) << describe(loops);
        }
        EXPECT_EQ(s.result.openChains, 0u);
        EXPECT_EQ(s.result.droppedLoops, 0u);
    }
}

TEST(MeshSection, PlaneOnAFlatFaceWhoseFileVerticesLieOffItGivesOneSidesOutline)
{
    // The L-shaped block again, one corner of its step face (a face of its own) below z = 5 by up to
    // 3 micrometres, as a floor at z = 0.43 whose engraved letters' vertices a file writes at 0.4275:
    // cut as they lie, the face's facets cross the plane and leave a triangle of material beside the
    // upper outline. Within the file's imprecision the face is in the plane whole and the layer takes
    // one side's outline; with a smaller imprecision the facets are cut as they lie. A plane off the
    // face's height range (a layer 3 micrometres above a level face, as one above a void's floor) lies
    // in the space above it and gets the upper outline, however large the imprecision.
    struct Case {
        double below, imprecision, z;
        bool whole;
    } cases[] = {{3e-3, 5e-3, 5.0, true},    {3e-6, 5e-6, 5.0, true},   {3e-3, 1e-3, 5.0, false},
                 {3e-3, 0.0, 5.0, false},    {3e-3, 5e-3, 4.998, true}, {3e-3, 5e-3, 5.001, false},
                 {0.0, 5e-3, 5.003, false}};
    for (const Case& c : cases) {
        char trace[80];
        std::snprintf(trace, sizeof trace, "below %g imprecision %g z=%g", c.below, c.imprecision, c.z);
        SCOPED_TRACE(trace);
        // One corner of the step face lies below it, where it meets the wall.
        auto mesh = step_block({0, 0, 0, -c.below, 0, 0}, {0, 0, 0, 0, 0, 0});
        auto* step = new VornMeshFace;  // the mesh owns it
        step->firstFacet = 0;
        step->facetCount = 2;
        mesh->faces.append(step);
        expect_closed_manifold(*mesh);
        VornMeshSlicer slicer(*mesh, nullptr, kVornUnset, c.imprecision);
        Section s;
        const double origin[3] = {0, 0, c.z};
        ASSERT_EQ(slicer.slice(s.points, &s.frame, s.codes, origin, 0.0, 21), 1);
        const auto loops = s.loops();
        const bool square = loops.size() == 1 && loops[0].points.size() == kSquare10.size() &&
                            std::fabs(test_loop_area2(loops[0]) - 200.0) < 1e-6;
        EXPECT_EQ(square, c.whole) << describe(loops);
        if (c.z > 5.0) {  // above the whole face: the upper outline alone
            ASSERT_EQ(loops.size(), 1u) << describe(loops);
            EXPECT_NEAR(test_loop_area2(loops[0]), 100.0, 1e-6) << describe(loops);
        }
    }
}

// The face in the plane whole within the imprecision marks its vertices for that plane only: a
// reused slicer cutting just above it, or through its lower corner, cuts its facets as they lie.
TEST(MeshSection, ReusedSlicerForgetsAFaceItPutInThePlane)
{
    auto mesh = step_block({0, 0, 0, -3e-3, 0, 0}, {0, 0, 0, 0, 0, 0});
    auto* step = new VornMeshFace;  // the mesh owns it
    step->firstFacet = 0;
    step->facetCount = 2;
    mesh->faces.append(step);
    expect_reused_slicer_as_fresh(*mesh, 5e-3, {5.0, 5.001, 4.998, 4.997, 5.003, 5.0, 2.0, 5.001});
}

TEST(MeshSection, PlaneOnTheFloorOfASlotGivesTheWholeOutline)
{
    // A slot 2 wide cut into the top of a block down to z = 5 (a screw head's slot): at the floor's
    // height the walls on both sides rise from the floor, and the block's outline must still close.
    // Mirrored, the slot opens downwards and the plane lies on its ceiling.
    const std::vector<std::pair<double, double>> slotted = {{0, 0},  {4, 0}, {6, 0}, {10, 0}, {10, 10},
                                                            {6, 10}, {6, 5}, {4, 5}, {4, 10}, {0, 10}};
    const std::vector<std::array<int, 3>> triangles = {{0, 1, 7}, {0, 7, 8}, {0, 8, 9}, {1, 2, 6},
                                                       {1, 6, 7}, {3, 4, 5}, {3, 5, 6}, {3, 6, 2}};
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "slot from below" : "slot from above");
        auto mesh = profile_prism(slotted, triangles, mirrored);
        Section s = slice(*mesh, 5.0);
        ASSERT_EQ(s.loops().size(), 1u) << describe(s.loops());
        expect_loop(s.loops()[0], 1, kSquare10);
        EXPECT_EQ(s.result.openChains, 0u);
        EXPECT_EQ(s.result.droppedLoops, 0u);
        // Above and below the floor the slot splits or keeps the block as before.
        EXPECT_EQ(slice(*mesh, 2.5).loops().size(), mirrored ? 2u : 1u);
        EXPECT_EQ(slice(*mesh, 7.5).loops().size(), mirrored ? 1u : 2u);
    }
}

TEST(MeshSection, PlaneOnACapGivesTheCapOutline)
{
    // Faceted cylinder and tube (24 sides) from z = 0 to 4, cut on their caps and between.
    const double kPi = 3.141592653589793;
    auto polygon_area = [&](double r) { return 12.0 * r * r * std::sin(2 * kPi / 24); };
    struct Case {
        bool tube;
        double z;
    } cases[] = {{false, 0.0}, {false, 4.0}, {false, 2.0}, {true, 0.0}, {true, 4.0}, {true, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tube ? "tube" : "cylinder") + " z=" + std::to_string(c.z));
        VornMesh mesh;
        if (c.tube) {
            add_tube(mesh, 0, 0, 5, 3, 24, 0, 4);
        } else {
            add_cylinder(mesh, 0, 0, 5, 24, 0, 4);
        }
        Section s = slice(mesh, c.z);
        const auto loops = s.loops();
        ASSERT_EQ(loops.size(), c.tube ? 2u : 1u) << describe(loops);
        double area2 = 0;
        for (const TestLoop& loop : loops) area2 += test_loop_area2(loop);
        EXPECT_NEAR(area2 / 2, polygon_area(5) - (c.tube ? polygon_area(3) : 0.0), 1e-9);
        EXPECT_EQ(s.result.openChains, 0u);
        EXPECT_EQ(s.result.droppedLoops, 0u);
    }
}

TEST(MeshSection, PlaneOnAFlatTopWithAFoldOrASliverGivesTheTopOutline)
{
    // A 10 cube whose top is triangled badly, as coarse meshes of flat faces are: a fan from a point
    // beyond the front edge (the front facet folds back over the others), or a fan from the front
    // edge's midpoint with a sliver facet along the edge, its midpoint exactly on the edge or lifted
    // within the snapping tolerance so that its normal lies sideways.
    struct Case {
        const char* caption;
        double mx, my, mz;  // the fan's centre on the top
        bool sliver;        // the centre splits the front edge, closed by a facet of no area
    } cases[] = {
        {"folded facet over the front edge", 5, -1, 10, false},
        {"sliver along the front edge", 5, 0, 10, true},
        {"sliver turned sideways by rounding", 5, 0, 10 + 5e-9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TestMeshBuilder b;
        const int32_t v0 = b.vertex(0, 0, 0), v1 = b.vertex(10, 0, 0), v2 = b.vertex(10, 10, 0),
                      v3 = b.vertex(0, 10, 0);
        const int32_t t0 = b.vertex(0, 0, 10), t1 = b.vertex(10, 0, 10), t2 = b.vertex(10, 10, 10),
                      t3 = b.vertex(0, 10, 10), m = b.vertex(c.mx, c.my, c.mz);
        b.quad(v0, v3, v2, v1);
        b.quad(v0, v1, t1, t0);
        b.quad(v1, v2, t2, t1);
        b.quad(v2, v3, t3, t2);
        b.quad(v3, v0, t0, t3);
        if (c.sliver) {
            b.triangle(t0, t1, m);
        } else {
            b.triangle(m, t0, t1);
        }
        b.triangle(m, t1, t2);
        b.triangle(m, t2, t3);
        b.triangle(m, t3, t0);
        auto mesh = b.build();
        expect_closed_manifold(*mesh);
        for (double z : {10.0, 9.0}) {
            Section s = slice(*mesh, z);
            const auto loops = s.loops();
            ASSERT_EQ(loops.size(), 1u) << "z=" << z << "\n" << describe(loops);
            expect_loop(loops[0], 1, kSquare10);
            EXPECT_EQ(s.result.openChains, 0u);
            EXPECT_EQ(s.result.droppedLoops, 0u);
        }
    }
}

namespace {

// A slab over the grid x, y = 0 .. n - 1 between two triangled height fields: bottom[i][j] and top[i][j]
// (digits, bottom below top), each cell split along one diagonal or the other by diagonals[i][j].
// Grid points may be moved: those moved across their neighbours fold both fields over themselves.
struct Slab {
    std::vector<std::string> bottom, top, diagonals;
    struct Move {
        int i, j;
        double dx, dy, dTop;
    };
    std::vector<Move> moves;
};

std::unique_ptr<VornMesh> slab_mesh(const Slab& slab)
{
    const int n = static_cast<int>(slab.top.size());
    auto moved = [&](int i, int j) {
        std::array<double, 3> d{0, 0, 0};
        for (const Slab::Move& m : slab.moves) {
            if (m.i == i && m.j == j) d = {m.dx, m.dy, m.dTop};
        }
        return d;
    };
    TestMeshBuilder b;
    auto top = [&](int i, int j) {
        const auto d = moved(i, j);
        return b.vertex(i + d[0], j + d[1], slab.top[i][j] - '0' + d[2]);
    };
    auto bottom = [&](int i, int j) {
        const auto d = moved(i, j);
        return b.vertex(i + d[0], j + d[1], slab.bottom[i][j] - '0');
    };
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = 0; j + 1 < n; ++j) {
            const int32_t t[4] = {top(i, j), top(i + 1, j), top(i + 1, j + 1), top(i, j + 1)};
            const int32_t u[4] = {bottom(i, j), bottom(i + 1, j), bottom(i + 1, j + 1), bottom(i, j + 1)};
            if (slab.diagonals[i][j] == '1') {
                b.triangle(t[0], t[1], t[2]);
                b.triangle(t[0], t[2], t[3]);
                b.triangle(u[0], u[2], u[1]);
                b.triangle(u[0], u[3], u[2]);
            } else {
                b.triangle(t[0], t[1], t[3]);
                b.triangle(t[1], t[2], t[3]);
                b.triangle(u[0], u[3], u[1]);
                b.triangle(u[1], u[3], u[2]);
            }
        }
    }
    for (int k = 0; k + 1 < n; ++k) {
        b.quad(bottom(k, 0), bottom(k + 1, 0), top(k + 1, 0), top(k, 0));
        b.quad(bottom(n - 1, k), bottom(n - 1, k + 1), top(n - 1, k + 1), top(n - 1, k));
        b.quad(bottom(k + 1, n - 1), bottom(k, n - 1), top(k, n - 1), top(k + 1, n - 1));
        b.quad(bottom(0, k + 1), bottom(0, k), top(0, k), top(0, k + 1));
    }
    auto mesh = b.build();
    expect_closed_manifold(*mesh);
    return mesh;
}

}  // namespace

TEST(MeshSection, FoldedSlabCutAtItsVertexHeightsClosesItsLoops)
{
    // Vertices moved across their neighbours fold the slab where the plane z = 2 runs through its
    // vertices: the votes of the chains met there contradict each other, and yet every chain is
    // part of a closed loop of the section (a loop the fold itself turns the wrong way may still be
    // left out for its nesting).
    struct Case {
        const char* caption;
        Slab slab;
        double z;
    } cases[] = {
        {"fold through vertices on the plane",
         {{"01000", "11111", "10011", "01011", "11000"},
          {"23221", "33223", "32133", "12232", "23212"},
          {"11010", "00100", "11101", "01001", "10110"},
          {{2, 1, 0, 0, 1.5e-8}, {3, 1, 0, 0.4, 0}, {3, 2, 0.4, -0.4, -5e-9}, {4, 2, 0, 0.2, 0}}},
         2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        auto mesh = slab_mesh(c.slab);
        Section s = slice(*mesh, c.z);
        EXPECT_EQ(s.result.openChains, 0u) << describe(s.loops());
        double area2 = 0;
        for (const TestLoop& loop : s.loops()) area2 += test_loop_area2(loop);
        EXPECT_GT(area2, 0.0) << describe(s.loops());
    }
}

TEST(MeshSection, SlabsCutAtTheirVertexHeightsLoseNothing)
{
    // Slabs between random height fields of whole numbers, cut at whole heights: vertices, edges and
    // facets lie on the plane in every arrangement. The section there is the material on either side,
    // so its area lies between the larger of the areas just below and just above and their sum.
    uint32_t seed = 12345;
    auto next = [&](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 3 + static_cast<int>(next(3));
        const uint32_t levels = 2 + next(2);
        Slab slab;
        for (int i = 0; i < n; ++i) {
            slab.bottom.emplace_back(n, '0');
            slab.top.emplace_back(n, '0');
            slab.diagonals.emplace_back(n, '0');
            for (int j = 0; j < n; ++j) {
                const uint32_t g = next(levels);
                slab.bottom[i][j] = static_cast<char>('0' + g);
                slab.top[i][j] = static_cast<char>('0' + g + 1 + next(levels));
                slab.diagonals[i][j] = static_cast<char>('0' + next(2));
            }
        }
        auto mesh = slab_mesh(slab);
        VornMeshSlicer slicer(*mesh);
        auto area = [&](double z, VornSectionResult* result) {
            VornVec<double> points;
            VornVec<int32_t> codes;
            VornTransform frame;
            const double origin[3] = {0, 0, z};
            EXPECT_EQ(slicer.slice(points, &frame, codes, origin, 0.0, 21), 1);
            *result = slicer.lastResult();
            double area2 = 0;
            for (const TestLoop& loop : test_split_loops(points, codes)) area2 += test_loop_area2(loop);
            return area2 / 2;
        };
        for (uint32_t z = 0; z <= 2 * levels; ++z) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " z=" + std::to_string(z));
            VornSectionResult at, below, above;
            const double a = area(z, &at), b = area(z - 1e-6, &below), c = area(z + 1e-6, &above);
            EXPECT_EQ(at.openChains + at.droppedLoops, 0u);
            EXPECT_GE(a, std::max(b, c) - 1e-4);
            EXPECT_LE(a, b + c + 1e-4);
        }
    }
}

TEST(MeshSection, OutlineTwistedAtItsGreatestPointKeepsTheWayItRuns)
{
    // Walls of a coarse mesh that cut through each other near a vertex leave a loop crossing itself:
    // a small lobe at its greatest x that runs the other way round. The outline as a solid and as a
    // hole through a box: neither loop may be taken for the lobe's direction and left out.
    const std::vector<double> twisted = {0, 0, 8, 0, 10, 4, 11, 5, 10.9, 4.2, 9.6, 4.8, 10, 10, 0, 10};
    const std::vector<double> box = {-10, -10, 10, -10, 25, -10, 25, 5, 25, 20, 10, 20, -10, 20, -10, 5};
    auto shoelace = [](const std::vector<double>& xy) {
        double a2 = 0;
        for (size_t i = 0; i < xy.size(); i += 2) {
            const size_t j = (i + 2) % xy.size();
            a2 += xy[i] * xy[j + 1] - xy[i + 1] * xy[j];
        }
        return a2 / 2;
    };
    for (bool hole : {false, true}) {
        SCOPED_TRACE(hole ? "hole" : "solid");
        VornMesh mesh;
        if (hole) {
            add_holed_prism(mesh, box, twisted, 0, 1);
        } else {
            add_convex_prism(mesh, twisted, 0, 1);
        }
        Section s = slice(mesh, 0.5);
        const auto loops = s.loops();
        EXPECT_EQ(s.result.droppedLoops, 0u);
        ASSERT_EQ(loops.size(), hole ? 2u : 1u) << describe(loops);
        double area2 = 0;
        for (const TestLoop& loop : loops) area2 += test_loop_area2(loop);
        EXPECT_NEAR(area2 / 2, hole ? shoelace(box) - shoelace(twisted) : shoelace(twisted), 1e-9);
    }
}

TEST(MeshSection, NearlyLevelEdgeDoesNotCrossBesideAVertexOnThePlane)
{
    // The x = 0 face's middle vertex lies 1e-5 below the plane, the other vertices of height 5 lie
    // 1e-9 above it (within the tolerance). The nearly level edges from the middle vertex must meet
    // the plane at their ends on it, not 5e-4 beside them, or a facet holds three cut points.
    auto mesh = cube(2);
    for (uint32_t v = 0; 3 * v < mesh->vertices.count(); ++v) {
        double* p = mesh->vertices.items() + 3 * v;
        if (p[2] != 5.0) continue;
        p[2] += p[0] == 0.0 && p[1] == 5.0 ? -1e-5 : 1e-9;
    }
    Section s = slice(*mesh, 5.0);
    ASSERT_EQ(s.loops().size(), 1u) << describe(s.loops());
    EXPECT_EQ(s.result.openChains, 0u);
    EXPECT_NEAR(test_loop_area2(s.loops()[0]), 200.0, 1e-6);

    // With a tolerance far below it, vertices 3e-10 below and above the plane: the level edges
    // between them rise less than the test for edges parallel to the plane allows, yet cross it.
    for (uint32_t v = 0; 3 * v < mesh->vertices.count(); ++v) {
        double* p = mesh->vertices.items() + 3 * v;
        if (std::fabs(p[2] - 5.0) < 1e-4) p[2] = p[0] == 0.0 && p[1] == 5.0 ? 5.0 - 3e-10 : 5.0 + 3e-10;
    }
    VornMeshSlicer fine(*mesh, nullptr, 1e-12);
    const double origin[3] = {0, 0, 5.0};
    ASSERT_EQ(fine.slice(s.points, &s.frame, s.codes, origin, 0, 21), 1) << fine.lastResult().failure;
    ASSERT_EQ(s.loops().size(), 1u) << describe(s.loops());
    EXPECT_NEAR(test_loop_area2(s.loops()[0]), 200.0, 1e-6);
}

TEST(MeshSection, SideNormalAndRecordComputeGiveTheSameSquare)
{
    auto mesh = cube(2);
    // Plane x = 5 seen along +x.
    const double origin[3] = {5, 0, 0}, normal[3] = {1, 0, 0};
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    ASSERT_EQ(vorn_mesh_slice(points, &frame, codes, *mesh, origin, normal, 0, 21, kVornUnset), 1);
    expect_nested_closed_loops(points, codes);
    const auto loops = test_split_loops(points, codes);
    ASSERT_EQ(loops.size(), 1u) << describe(loops);
    EXPECT_NEAR(test_loop_area2(loops[0]), 200.0, 1e-9);

    // The section record over all edges, as one call, lists the same points.
    VornMeshTopology topology;
    topology.build(*mesh, 0, mesh->getFacetCount());
    VornMeshSection section;
    VornVec<uint32_t> indices;
    VornVec<int32_t> recordCodes;
    ASSERT_EQ(section.compute(indices, recordCodes, &frame, topology, 0, kVornUnset), 1);
    ASSERT_EQ(2 * indices.count(), points.count());
    for (uint32_t i = 0; i < indices.count(); ++i) {
        EXPECT_NEAR(section.points2[2 * indices[i]], points[2 * i], 1e-12);
        EXPECT_NEAR(section.points2[2 * indices[i] + 1], points[2 * i + 1], 1e-12);
    }
    EXPECT_EQ(recordCodes.count(), 1u);
}

TEST(MeshSection, VertexThatIsNotANumberCutsNothing)
{
    TestMeshBuilder b;
    test_add_box(b, 0, 0, 0, 10, 10, 10);
    const int32_t bad = b.separateVertex(NAN, 5, 5);
    b.group();
    b.triangle(bad, b.vertex(20, 0, 0), b.vertex(20, 0, 10));
    auto mesh = b.build();
    testing::internal::CaptureStdout();
    Section s = slice(*mesh, 5.0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.loops().size(), 1u);
    expect_loop(s.loops()[0], 1, kSquare10);
}

TEST(MeshSection, EdgePlaneCutCodes)
{
    // Plane z = 1 in a frame turned by 90 degrees: X = (0, 1, 0), Y = (-1, 0, 0).
    const double O[3] = {0, 0, 1}, X[3] = {0, 1, 0}, Y[3] = {-1, 0, 0}, Z[3] = {0, 0, 1};
    struct Case {
        const char* caption;
        double a[3], b[3];
        int code;
        double t, x, y;
    } cases[] = {
        {"crossing at the middle", {2, 3, 0}, {2, 3, 2}, kVornCutCross, 0.5, 3, -2},
        {"ends half a tolerance short of the plane", {0, 0, 0}, {0, 0, 1 - 5e-9}, kVornCutCross, 1 + 5e-9, 0, 0},
        {"ends short of the plane", {0, 0, 0}, {0, 0, 0.9}, kVornCutNone, 0, 0, 0},
        {"in the plane along X", {0, 0, 1}, {0, 5, 1}, kVornCutInPlane, 0, 0, 0},
        {"in the plane along Y", {0, 0, 1}, {5, 0, 1}, kVornCutInPlane, 0, 0, 0},
        {"parallel above the plane", {0, 0, 2}, {5, 5, 2}, kVornCutNone, 0, 0, 0},
        {"no length, on the plane", {1, 1, 1}, {1, 1, 1}, kVornCutInPlane, 0, 0, 0},
        {"not a number", {NAN, 0, 0}, {0, 0, 2}, kVornCutNone, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        double t = 0, x = 0, y = 0;
        ASSERT_EQ(vorn_edge_plane_intersect(&t, &x, &y, O, Z, X, Y, c.a, c.b, 1e-8), c.code);
        if (c.code != kVornCutCross) continue;
        EXPECT_NEAR(t, c.t, 1e-12);
        EXPECT_NEAR(x, c.x, 1e-12);
        EXPECT_NEAR(y, c.y, 1e-12);
    }
}

TEST(MeshSection, GridOfIslandsInsideAHole)
{
    // A square ring with a 3 x 3 grid of small boxes standing in its hole.
    TestMeshBuilder b;
    test_add_square_ring(b, 20, 10, 0, 2);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) test_add_box(b, -8 + 6 * i, -8 + 6 * j, 0, -5 + 6 * i, -5 + 6 * j, 2);
    }
    auto mesh = b.build();
    Section s = slice(*mesh, 1.0);
    const auto loops = s.loops();
    ASSERT_EQ(loops.size(), 11u) << describe(loops);
    EXPECT_EQ(s.result.droppedLoops, 0u);
    EXPECT_EQ(std::count_if(loops.begin(), loops.end(), [](const TestLoop& l) { return l.code == 1; }), 10);
    for (size_t k = 1; k < loops.size(); ++k) {
        EXPECT_LE(loops[k - 1].points[0], loops[k].points[0]) << "loops in order of their start points";
    }
}

TEST(MeshSection, CheckerboardOfBoxesTouchingAtEdgesGivesOneLoopPerBox)
{
    // Boxes on the black cells of a 4 x 4 board share their vertical edges. The squares around the
    // middle touch in a ring, so their sides are chains between touching corners, where two chains
    // arrive and two leave: pairing them by turn keeps each square apart.
    TestMeshBuilder b;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if ((i + j) % 2 == 0) test_add_box(b, i, j, 0, i + 1, j + 1, 1);
        }
    }
    auto mesh = b.build();
    testing::internal::CaptureStdout();
    Section s = slice(*mesh, 0.5, 30);
    testing::internal::GetCapturedStdout();
    const auto loops = s.loops();
    ASSERT_EQ(loops.size(), 8u) << describe(loops);
    for (const TestLoop& loop : loops) {
        EXPECT_EQ(loop.points.size(), 5u) << describe({loop});
        EXPECT_NEAR(test_loop_area2(loop), 2.0, 1e-9);
    }
    EXPECT_EQ(s.result.openChains, 0u);
}
