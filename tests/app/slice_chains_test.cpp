// Chains of a section graph: extraction, branch pairing and splicing on hand-made graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/VornMeshSection.h"
#include "app/VornMeshTopology.h"
#include "app/mesh_slice.h"
#include "app/slice_chains.h"
#include "support/section_cut.h"
#include "support/test_meshes.h"
#include "vorn/geom/VornTransform.h"

namespace {

// A section whose cut points are the given 2D points (as edge points of made-up edges).
void fill_section(VornMeshSection& section, const std::vector<std::pair<double, double>>& points)
{
    for (size_t i = 0; i < points.size(); ++i) {
        const double p[3] = {points[i].first, points[i].second, 0};
        section.addEdgePoint(static_cast<uint32_t>(i), p, points[i].first, points[i].second);
    }
}

}  // namespace

TEST(SliceChains, ExtractionTable)
{
    struct Case {
        const char* caption;
        uint32_t nodes;
        std::vector<std::pair<uint32_t, uint32_t>> links;
        VornChainList chains;
    } cases[] = {
        {"ring of degree-2 nodes starts at its lowest node", 6, {{2, 3}, {3, 4}, {4, 5}, {2, 5}}, {{2, 5, 4, 3, 2}}},
        {"path between two end nodes", 6, {{3, 4}, {4, 5}}, {{3, 4, 5}}},
        {"figure eight: two closed chains through the branch node", 5,
         {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}, {{0, 1, 2, 0}, {0, 3, 4, 0}}},
        {"two branch nodes: direct segment taken once, paths between", 4,
         {{0, 1}, {0, 2}, {2, 1}, {0, 3}, {3, 1}}, {{0, 1}, {0, 2, 1}, {0, 3, 1}}},
        {"isolated nodes give nothing", 3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        VornChainGraph graph;
        vorn_chain_graph_init(graph, c.nodes);
        for (const auto& link : c.links) vorn_chain_graph_link(graph, link.first, link.second);
        VornChainList chains;
        ASSERT_EQ(vorn_chain_graph_extract(graph, chains), 1);
        EXPECT_EQ(chains, c.chains);
        vorn_chain_graph_free(graph);
    }
}

TEST(SliceChains, OverflowKeepsNeighbourOrder)
{
    VornChainGraph graph;
    vorn_chain_graph_init(graph, 2);
    for (uint32_t n : {7u, 3u, 9u, 1u}) vorn_chain_graph_link(graph, 0, n);
    ASSERT_EQ(vorn_chain_graph_degree(graph, 0), 4u);
    EXPECT_EQ(vorn_chain_graph_neighbour(graph, 0, 0), 7u);
    EXPECT_EQ(vorn_chain_graph_neighbour(graph, 0, 3), 1u);
    EXPECT_EQ(vorn_chain_graph_degree(graph, 9), 1u) << "the graph grows to the highest node linked";
}

TEST(SliceChains, TouchingSquaresArePairedApart)
{
    // Squares [0,1]^2 and [-1,0]^2, both counter-clockwise, touching at node 0.
    VornMeshSection section;
    fill_section(section, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 0}, {-1, -1}, {0, -1}});
    const VornChainList chains = {{0, 1, 2}, {2, 3, 0}, {0, 4, 5}, {5, 6, 0}};
    for (const std::vector<uint32_t>& in : {std::vector<uint32_t>{1, 3}, std::vector<uint32_t>{3, 1}}) {
        VornBranchRecord record{0, in, {0, 2}};
        std::vector<uint32_t> pairs;
        ASSERT_EQ(vorn_branch_pair(pairs, record, section, chains), 1);
        for (size_t k = 0; k < in.size(); ++k) {
            EXPECT_EQ(pairs[k], in[k] == 1 ? 0u : 2u) << "in chain " << in[k] << " stays in its own square";
        }
    }
}

TEST(SliceChains, LoopsThroughANodeTwiceAreSplitThere)
{
    // Three chains between nodes 1 and 2 (three sheets of a fold cut along one line) spliced into one
    // loop run there and back along themselves; each loop they split into keeps the parent's direction.
    struct Case {
        const char* caption;
        VornChainList chains;
        std::vector<int32_t> directions;
        VornChainList loops;
        std::vector<int32_t> loopDirections;
    } cases[] = {
        {"there and back between two nodes", {{0, 1, 5, 2, 6, 1, 7, 2, 3, 0}}, {0},
         {{0, 1, 7, 2, 3, 0}, {1, 5, 2, 6, 1}}, {0, 0}},
        {"twice through the first node", {{0, 1, 2, 0, 3, 4, 0}}, {1}, {{0, 3, 4, 0}, {0, 1, 2, 0}}, {1, 1}},
        {"loop inside a loop that passes a node twice", {{0, 1, 2, 3, 2, 4, 1, 5, 0}}, {1},
         {{0, 1, 5, 0}, {2, 3, 2}, {1, 2, 4, 1}}, {1, 1, 1}},
        {"simple loop and open chain stay", {{0, 1, 2, 0}, {3, 4, 3, 5}}, {1, 0}, {{0, 1, 2, 0}, {3, 4, 3, 5}},
         {1, 0}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.caption);
        vorn_chain_split_at_repeats(c.chains, c.directions, 8);
        VornChainList loops;
        std::vector<int32_t> directions;
        for (size_t k = 0; k < c.chains.size(); ++k) {
            if (c.chains[k].empty()) continue;
            loops.push_back(c.chains[k]);
            directions.push_back(c.directions[k]);
        }
        EXPECT_EQ(loops, c.loops);
        EXPECT_EQ(directions, c.loopDirections);
    }
}

TEST(SliceChains, SpliceJoinsPairedChainsIntoLoops)
{
    VornChainList chains = {{0, 1, 2}, {2, 3, 0}, {0, 4, 5}, {5, 6, 0}};
    std::vector<int32_t> directions = {1, 1, 1, 1};
    const char* failure = nullptr;
    ASSERT_EQ(vorn_chain_splice(chains, {1, 0, 3, 2, 0, 1, 2, 3}, directions, {}, &failure), 1);
    std::vector<VornChain> loops;
    for (const VornChain& c : chains) {
        if (!c.empty()) loops.push_back(c);
    }
    EXPECT_EQ(loops, (std::vector<VornChain>{{0, 1, 2, 3, 0}, {0, 4, 5, 6, 0}}));
}

TEST(SliceChains, SharedStretchIsCopiedIntoBothLoops)
{
    // Chain 0 runs from the merge node 1 to the split node 0; chains 1 and 2 run back from 0 to 1.
    VornChainList chains = {{1, 0}, {0, 2, 3, 1}, {0, 4, 5, 1}};
    std::vector<int32_t> directions = {1, 1, 1};
    const char* failure = nullptr;
    ASSERT_EQ(vorn_chain_splice(chains, {1, 0, 2, 0, 0, 1, 0, 2}, directions, {0}, &failure), 1);
    std::vector<VornChain> loops;
    for (const VornChain& c : chains) {
        if (!c.empty()) loops.push_back(c);
    }
    EXPECT_EQ(loops, (std::vector<VornChain>{{0, 2, 3, 1, 0}, {0, 4, 5, 1, 0}}));
}

TEST(SliceChains, ContradictoryLinksFailWithoutEndingTheProcess)
{
    struct Case {
        const char* caption;
        std::vector<uint32_t> links;
    } cases[] = {
        {"two successors for one chain", {0, 1, 0, 2}},
        {"chains that do not meet", {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        VornChainList chains = {{0, 1}, {1, 2}, {5, 6}};
        std::vector<int32_t> directions = {1, 1, 1};
        const char* failure = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(vorn_chain_splice(chains, c.links, directions, {}, &failure), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(failure, nullptr);
    }
}

TEST(SliceChains, VoteFollowsTheMaterialSide)
{
    TestMeshBuilder b;
    test_add_box(b, 0, 0, 0, 10, 10, 10, 3);
    auto mesh = b.build();
    TestSectionCut cut(*mesh, 4.0);
    ASSERT_EQ(cut.cut, 1);
    VornMeshTopology& topology = cut.topology;
    VornMeshSection& section = cut.section;
    VornChainGraph& graph = cut.graph;
    VornChainList chains;
    ASSERT_EQ(vorn_chain_graph_extract(graph, chains), 1);
    ASSERT_EQ(chains.size(), 1u);
    VornChain chain = chains[0];
    // Counter-clockwise seen from +Z means material on the left: the stored order's area sign tells.
    double area2 = 0;
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const double* p = section.points2.items() + 2 * chain[i];
        const double* q = section.points2.items() + 2 * chain[i + 1];
        area2 += p[0] * q[1] - p[1] * q[0];
    }
    EXPECT_EQ(vorn_chain_vote(cut.Z(), topology, section, chain), area2 > 0 ? 1 : 0);
    std::reverse(chain.begin(), chain.end());
    EXPECT_EQ(vorn_chain_vote(cut.Z(), topology, section, chain), area2 > 0 ? 0 : 1);
}

TEST(SliceChains, UnresolvableBranchKeepsTheClosedLoops)
{
    TestMeshBuilder b;
    test_add_box(b, 0, 0, 0, 10, 10, 10, 3);
    auto mesh = b.build();
    TestSectionCut cut(*mesh, 4.0);
    ASSERT_EQ(cut.cut, 1);
    VornMeshTopology& topology = cut.topology;
    VornMeshSection& section = cut.section;
    VornChainGraph& graph = cut.graph;
    // A stray segment from the loop to a point on a top edge: an open chain inside a closed mesh.
    uint32_t top = kVornNone;
    for (uint32_t e = 0; e < topology.edgeCount() && top == kVornNone; ++e) {
        const double* a = topology.vertexPoint(topology.edgeVertex(e, 0));
        const double* c = topology.vertexPoint(topology.edgeVertex(e, 1));
        if (a[2] == 10 && c[2] == 10) top = e;
    }
    ASSERT_NE(top, kVornNone);
    const double p[3] = {5, 10, 10};
    vorn_chain_graph_link(graph, 0, section.addEdgePoint(top, p, 5, 10));
    VornVec<uint32_t> loops;
    VornVec<int32_t> openFlags;
    testing::internal::CaptureStdout();
    EXPECT_EQ(vorn_section_build_loops(loops, openFlags, graph, cut.Z(), topology, section, 0, 1e-8), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(section.openChains, 1u);
    EXPECT_NE(section.failure, nullptr);
    ASSERT_EQ(openFlags.count(), 1u) << "the closed loop is still written";
    EXPECT_EQ(loops.count(), 5u);
}

TEST(SliceChains, VoteCountsAndStopsEarly)
{
    // A wall strip in the plane y = 0, cut at z = 0; each triangle in turn votes forward (facing -y)
    // or backward (facing +y) for a chain running towards +x. Its quads are 1 wide, or 0.001 where
    // `narrow` has an 'n' (one letter per quad, the rest wide): votes weigh as long as their segments.
    const std::string dense(40, 'F');
    const std::string denseQuads = "ww" + std::string(20, 'n');
    struct Case {
        std::string votes;
        int direction;
        std::string narrow;
    } cases[] = {
        {"FFFFFBBBBBBBBBBB", 1, ""},  // five forward votes and none back end the count
        {"BBBBBFFFFFFFFFFF", 0, ""},
        {"FFFBB", 1, ""},
        {"FFBB", 0, ""},  // a tie runs against the stored order
        {"BFBFBFF", 1, ""},
        // A stretch sampled densely (facets of two faces cutting through each other along a finely
        // split edge) votes against the long segments round it: the long ones decide.
        {"BBBB" + dense + "BBBB", 0, denseQuads},
        {"FFFF" + std::string(40, 'B') + "FFFF", 1, denseQuads},
        {"FFFFFF", 1, "nnn"},  // narrow everywhere: no different from wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.votes);
        TestMeshBuilder b;
        const std::string& votes = c.votes;
        double x = 0.0;
        for (size_t t = 0; t < votes.size(); ++t) {
            const size_t quad = t / 2;
            const double width = quad < c.narrow.size() && c.narrow[quad] == 'n' ? 0.001 : 1.0;
            const double i = x;
            if (t % 2 == 1) x += width;
            const int32_t lo = b.vertex(i, 0, -1), hi = b.vertex(i + width, 0, 1);
            // Along +x the cut crosses the quad's upper triangle (left side x = i), then its lower one.
            const bool upper = t % 2 == 0;
            const int32_t corner = upper ? b.vertex(i, 0, 1) : b.vertex(i + width, 0, -1);
            // lo-hi-corner faces -y for the upper triangle, lo-corner-hi for the lower one.
            if (upper == (votes[t] == 'F')) {
                b.triangle(lo, hi, corner);
            } else {
                b.triangle(lo, corner, hi);
            }
        }
        auto mesh = b.build();
        TestSectionCut cut(*mesh, 0.0);
        ASSERT_EQ(cut.cut, 1);
        const VornMeshSection& section = cut.section;
        VornChainList chains;
        ASSERT_EQ(vorn_chain_graph_extract(cut.graph, chains), 1);
        ASSERT_EQ(chains.size(), 1u);
        VornChain chain = chains[0];
        if (section.points2[2 * chain.front()] > section.points2[2 * chain.back()]) {
            std::reverse(chain.begin(), chain.end());
        }
        ASSERT_EQ(chain.size(), votes.size() + 1);
        EXPECT_EQ(vorn_chain_vote(cut.Z(), cut.topology, section, chain), c.direction);
    }
}
