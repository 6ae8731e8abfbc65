// Edge table of hand-made meshes: edges and their facets, vertex walks, faulty meshes.
#include <gtest/gtest.h>

#include <set>

#include "app/VornMeshTopology.h"
#include "support/test_meshes.h"

namespace {

// Checks the edge table that VornMeshTopology derives from small meshes whose edges and facets can
// be counted by hand. A TestMeshBuilder collects vertices and triangles, build() on it yields the
// mesh, and the topology's own build() must run over a range of facets before any query. Closed
// meshes give the reference counts; the others add a border, a third facet on an edge, a reversed
// facet or a bad index. The walk helper flattens the vertex iterator into pairs so that tests can
// compare sizes and distinct members.
std::unique_ptr<VornMesh> tetrahedron()
{
    TestMeshBuilder b;
    test_add_tetrahedron(b);
    return b.build();
}

// The (facet, edge) pairs of a whole walk around v.
std::vector<std::pair<uint32_t, uint32_t>> walk(const VornMeshTopology& t, uint32_t v)
{
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    VornMeshTopologyVertexIterator it;
    // A vertex the iterator refuses gives an empty walk, so callers see size 0 rather than a
    // failure.
    if (!it.init(&t, v)) return pairs;
    uint32_t f, e;
    while (it.getNext(&f, &e)) pairs.emplace_back(f, e);
    return pairs;
}

}  // namespace

TEST(MeshTopology, TetrahedronIsClosed)
{
    auto mesh = tetrahedron();
    VornMeshTopology t;
    EXPECT_EQ(t.build(*mesh, 0, mesh->getFacetCount()), 1);
    ASSERT_EQ(t.edgeCount(), 6u);
    for (uint32_t e = 0; e < 6; ++e) {
        EXPECT_LT(t.edgeVertex(e, 0), t.edgeVertex(e, 1)) << "lower vertex first";
        EXPECT_NE(t.edgeFacet(e, 0), kVornNone);
        EXPECT_NE(t.edgeFacet(e, 1), kVornNone);
        // The lookup passes the higher vertex first, the reverse of the stored order, so findEdge
        // must not depend on argument order.
        EXPECT_EQ(t.findEdge(t.edgeVertex(e, 1), t.edgeVertex(e, 0)), e);
    }
    // The counts are unsigned, so one check of the sum against zero covers all three.
    EXPECT_EQ(t.borderEdgeCount() + t.overfullEdgeCount() + t.misorientedEdgeCount(), 0u);
    for (uint32_t v = 0; v < 4; ++v) {
        const auto pairs = walk(t, v);
        ASSERT_EQ(pairs.size(), 3u) << "vertex " << v;
        std::set<uint32_t> facets, edges;
        for (const auto& p : pairs) {
            EXPECT_EQ(t.facetHasVertex(p.first, v), 1);
            EXPECT_TRUE(t.edgeHasVertex(p.second, v));
            facets.insert(p.first);
            edges.insert(p.second);
        }
        EXPECT_EQ(facets.size(), 3u) << "a full turn visits every facet once";
        EXPECT_EQ(edges.size(), 3u);
    }
}

TEST(MeshTopology, WalkAroundEveryBoxVertexIsAFullTurn)
{
    TestMeshBuilder b;
    test_add_box(b, 0, 0, 0, 1, 1, 1, 2);
    auto mesh = b.build();
    VornMeshTopology t;
    ASSERT_EQ(t.build(*mesh, 0, mesh->getFacetCount()), 1);
    for (uint32_t v = 0; v < t.vertexCount(); ++v) {
        uint32_t n = 0;
        t.vertexFacets(v, &n);
        EXPECT_EQ(walk(t, v).size(), n) << "vertex " << v;
    }
}

TEST(MeshTopology, SingleTriangleHasBorderEdges)
{
    TestMeshBuilder b;
    // C++ leaves the order of these three vertex calls open, so vertex 0 may be any corner; the
    // checks below hold for each.
    b.triangle(b.vertex(0, 0, 0), b.vertex(1, 0, 0), b.vertex(0, 1, 0));
    auto mesh = b.build();
    VornMeshTopology t;
    EXPECT_EQ(t.build(*mesh, 0, 1), 1);
    ASSERT_EQ(t.edgeCount(), 3u);
    for (uint32_t e = 0; e < 3; ++e) EXPECT_EQ(t.edgeFacet(e, 1), kVornNone);
    EXPECT_EQ(t.borderEdgeCount(), 3u);
    EXPECT_TRUE(t.vertexOnBorder(0));
    EXPECT_EQ(walk(t, 0).size(), 1u) << "the walk ends at the border";
}

TEST(MeshTopology, ThirdFacetOnAnEdgeFailsTheBuildButIsKept)
{
    TestMeshBuilder b;
    const int32_t a = b.vertex(0, 0, 0), c = b.vertex(1, 0, 0);
    b.triangle(a, c, b.vertex(0, 1, 0));
    // Runs the shared edge from c to a, against the first facet, as neighbours in a consistently
    // oriented mesh do; the third facet repeats a to c.
    b.triangle(c, a, b.vertex(0, -1, 0));
    b.triangle(a, c, b.vertex(0, 0, 1));
    auto mesh = b.build();
    VornMeshTopology t;
    EXPECT_EQ(t.build(*mesh, 0, 3), 0);
    EXPECT_EQ(t.overfullEdgeCount(), 1u);
    const uint32_t e = t.findEdge(a, c);
    uint32_t facets[4];
    EXPECT_EQ(t.edgeAllFacets(e, facets, 4), 3u);
    EXPECT_EQ(facets[2], 2u);
    // Vertices are numbered as added: a is 0, c is 1, and the apexes are 2, 3 and 4, so vertex 4
    // belongs to facet 2 alone.
    EXPECT_EQ(t.sharedFacet(e, t.findEdge(c, 4)), 2u) << "the third facet still joins its edges";
}

TEST(MeshTopology, ReversedFacetIsCountedAsMisoriented)
{
    TestMeshBuilder b;
    test_add_tetrahedron(b);
    auto mesh = b.build();
    // Swapping two corners reverses the winding, so the facet's three edges run the same way as in
    // their neighbours, while the other three edges stay consistent.
    std::swap(mesh->facets[3].vertex[0], mesh->facets[3].vertex[1]);
    VornMeshTopology t;
    EXPECT_EQ(t.build(*mesh, 0, 4), 1);
    EXPECT_EQ(t.misorientedEdgeCount(), 3u);
}

TEST(MeshTopology, MissingAndOutOfRangeIndices)
{
    TestMeshBuilder b;
    test_add_tetrahedron(b);
    b.vertex(5, 5, 5);  // used by no facet
    auto mesh = b.build();
    VornMeshTopology t;
    t.build(*mesh, 0, 4);
    VornMeshTopologyVertexCursor it;
    EXPECT_EQ(it.init(&t, 4), 0);
    EXPECT_EQ(t.findEdge(4, 0), kVornNone);
    EXPECT_EQ(t.vertexFacet[4], kVornNone);
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.facetHasVertex(4, 0), -1) << "index == count is out of range";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fidx too big\n");
    // The answer has three values, and -1 for a bad facet index would also pass as true, hence the
    // comparisons with exact numbers.
    EXPECT_EQ(t.facetHasVertex(3, 0), 0);
    EXPECT_EQ(t.facetHasVertex(3, 1), 1);
    EXPECT_EQ(t.edgeVertex(t.edgeCount(), 0), kVornNone);
    EXPECT_EQ(t.edgeFacet(kVornNone, 0), kVornNone);
    EXPECT_FALSE(t.edgeHasVertex(t.edgeCount(), 0));
    EXPECT_EQ(t.vertexPoint(t.vertexCount()), nullptr);
}

TEST(MeshTopology, FacetWithCornerOutsideTheVertexListIsSkipped)
{
    TestMeshBuilder b;
    test_add_tetrahedron(b);
    auto mesh = b.build();
    VornMeshFacet* bad = mesh->addFacet(nullptr);
    bad->vertex[0] = 0;
    bad->vertex[1] = 1;
    bad->vertex[2] = 99;
    VornMeshTopology t;
    EXPECT_EQ(t.build(*mesh, 0, mesh->getFacetCount()), 1);
    // Corners 0 and 1 already share an edge with two facets; entering the bad facet even partly
    // would make it overfull or add border edges to 99.
    EXPECT_EQ(t.edgeCount(), 6u);
    EXPECT_EQ(t.borderEdgeCount(), 0u);
}
