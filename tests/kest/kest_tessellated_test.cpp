// Tests of tessellated items: triangles, strips and fans copied in as facets, normals, shared coordinate lists.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "kest/KestMesh.h"
#include "kest/kest_mesh_make.h"
#include "support/kest_meshing.h"
#include "support/mesh_checks.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

using Facet = std::array<int32_t, 3>;

const std::string kTessellatedContext = "#90=REPRESENTATION_CONTEXT('','3D');\n";
// Five points in z = 0:  #3 (0,1)  #4 (1,1)
//                        #1 (0,0)  #2 (1,0)  #5 (2,0)
const std::string kPoints = "#1=COORDINATES_LIST('',5,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(1.,1.,0.),(2.,0.,0.)));\n";

std::vector<Facet> facets_of(const VornMesh& mesh)
{
    std::vector<Facet> out;
    for (const VornMeshFacet& f : mesh.facets) out.push_back({f.vertex[0], f.vertex[1], f.vertex[2]});
    return out;
}

// The mesh of a tessellated shell #10 whose single face is #2.
struct ShellMesh {
    ShellMesh(const std::string& face, const char* name)
        : d(kPoints + face + "#10=TESSELLATED_SHELL('',(#2),$);\n" + kTessellatedContext +
                "#20=SHAPE_REPRESENTATION('',(#10),#90);\n",
            name)
    {
        messages = capture_messages([&] {
            mesh.reset(kest_mesh_create(d.at(10), d.at(20), nullptr, nullptr));
        });
    }
    KestDesign d;
    std::unique_ptr<KestMesh> mesh;
    std::string messages;
};

TEST(KestTessellated, TrianglesStripsAndFans)
{
    struct Case {
        const char* name;
        std::string face;
        std::vector<Facet> facets;
        bool ranged;          // the face got its facet range
        const char* message;  // expected, "" for none
    };
    const Case cases[] = {
        {"triangle", "#2=TRIANGULATED_FACE('',#1,5,(),$,(),((1,2,3)));\n", {{0, 1, 2}}, true, ""},
        {"triangle through pnindex", "#2=TRIANGULATED_FACE('',#1,5,(),$,(3,1,2),((1,2,3)));\n", {{2, 0, 1}}, true, ""},
        {"strip", "#2=COMPLEX_TRIANGULATED_FACE('',#1,5,(),$,(),((1,2,3,4,5)),());\n",
         {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}, true, ""},
        {"fan", "#2=COMPLEX_TRIANGULATED_FACE('',#1,5,(),$,(),(),((1,2,4,3)));\n", {{0, 1, 3}, {0, 3, 2}}, true, ""},
        // Two triangles joined into one strip by triangles that repeat a corner, which add no facet.
        {"strips joined by repeated corners", "#2=COMPLEX_TRIANGULATED_FACE('',#1,5,(),$,(),((1,2,3,3,3,4,5)),());\n",
         {{0, 1, 2}, {2, 3, 4}}, true, ""},
        {"fan with a repeated corner", "#2=COMPLEX_TRIANGULATED_FACE('',#1,5,(),$,(),(),((1,2,2,3)));\n", {{0, 1, 2}},
         true, ""},
        {"short strip", "#2=COMPLEX_TRIANGULATED_FACE('',#1,5,(),$,(),((1,2)),());\n", {}, true, ""},
        {"four-index triangle", "#2=TRIANGULATED_FACE('',#1,5,(),$,(),((1,2,3),(2,4,3,1),(2,5,4)));\n",
         {{0, 1, 2}, {1, 4, 3}}, true, "Triangle 2 of a tessellated face has 4 indices, not 3"},
        {"index beyond pnindex", "#2=COMPLEX_TRIANGULATED_FACE('',#1,5,(),$,(1,2,3,4,5),((1,2,3),(4,5,6)),());\n",
         {{0, 1, 2}}, true, "tessellated index is out of range: 6 5"},
        {"index beyond the points", "#2=TRIANGULATED_FACE('',#1,5,(),$,(),((1,2,9),(2,4,3)));\n", {{1, 3, 2}}, true,
         "tessellated index is out of range: 9 5"},
        {"index 0", "#2=TRIANGULATED_FACE('',#1,5,(),$,(),((0,2,3),(2,4,3)));\n", {{1, 3, 2}}, true,
         "tessellated index is out of range: 0 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellMesh s(c.face, "kest_tessellated_facets");
        ASSERT_TRUE(s.mesh) << s.d.messages;
        EXPECT_EQ(s.mesh->getVertexCount(), 5u);
        EXPECT_EQ(facets_of(*s.mesh), c.facets) << s.messages;
        ASSERT_EQ(s.mesh->faces.count(), 1u);
        const VornMeshFace* face = s.mesh->faces[0];
        EXPECT_EQ(face->firstFacet >= 0, c.ranged);
        if (c.ranged) {
            EXPECT_EQ(face->facetCount, c.facets.size());
        }
        // The face's box covers the points its triangles name.
        EXPECT_TRUE(vorn_box3_is_set(*face->builder->info->getBox()) || c.facets.empty());
        if (*c.message) {
            EXPECT_NE(s.messages.find(c.message), std::string::npos) << s.messages;
        }
        // Each fault above leaves a triangle out: the face is noted as short of it, so that the run
        // does not end as if the part were whole.
        EXPECT_EQ(s.mesh->facesShortOfTriangles.count(), *c.message ? 1u : 0u);
        // A named facet never points outside the mesh's vertices.
        for (const Facet& f : facets_of(*s.mesh)) {
            for (int32_t v : f) EXPECT_LT(static_cast<uint32_t>(v), s.mesh->getVertexCount());
        }
    }
}

// A point of two or four reals is placed as read, missing ones 0 and extra ones dropped, but the list
// is named once (at its first such point) and noted, so that the run does not end as if the part were
// the file's: such points were placed with status 0 and no word.
TEST(KestTessellated, PointsOfOtherThanThreeRealsNameTheirListOnce)
{
    struct Case {
        const char* name;
        const char* points;  // five points, the third and fifth misshapen
        std::array<double, 3> third;
        const char* message;
    };
    const Case cases[] = {
        {"two reals", "((0.,0.,0.),(1.,0.,0.),(0.,1.),(1.,1.,0.),(2.,0.))", {0, 1, 0},
         "Coordinates list #1 has a point of 2 values, not 3 (point 3)"},
        {"four reals", "((0.,0.,0.),(1.,0.,0.),(0.,1.,0.,7.),(1.,1.,0.),(2.,0.,0.,7.))", {0, 1, 0},
         "Coordinates list #1 has a point of 4 values, not 3 (point 3)"},
        {"three reals", "((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(1.,1.,0.),(2.,0.,0.))", {0, 1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestDesign d(std::string("#1=COORDINATES_LIST('',5,") + c.points + ");\n" +
                         "#2=TRIANGULATED_FACE('',#1,5,(),$,(),((1,2,3),(2,4,3),(2,5,4)));\n"
                         "#3=TRIANGULATED_FACE('',#1,5,(),$,(),((3,4,5)));\n"
                         "#10=TESSELLATED_SHELL('',(#2,#3),$);\n" + kTessellatedContext +
                         "#20=SHAPE_REPRESENTATION('',(#10),#90);\n",
                     "kest_tessellated_misshapen");
        std::unique_ptr<KestMesh> mesh;
        const std::string messages =
            capture_messages([&] { mesh.reset(kest_mesh_create(d.at(10), d.at(20), nullptr, nullptr)); });
        ASSERT_TRUE(mesh) << d.messages;
        ASSERT_EQ(mesh->getVertexCount(), 5u);
        EXPECT_EQ(mesh->facets.count(), 4u);
        double p[3];
        mesh->getVertex(p, 2);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k], c.third[k]) << k;
        if (*c.message) {
            EXPECT_EQ(messages, std::string("VORN: error: ") + c.message + "\n");
            ASSERT_EQ(mesh->misshapenCoordinateLists.count(), 1u);
            EXPECT_EQ(mesh->misshapenCoordinateLists[0], d.at(1));
        } else {
            EXPECT_EQ(messages, "");
            EXPECT_EQ(mesh->misshapenCoordinateLists.count(), 0u);
        }
    }
}

TEST(KestTessellated, NormalsTurnFacetsThatRunAgainstThem)
{
    struct Case {
        const char* name;
        const char* normals;
        Facet facet;
        std::array<int32_t, 3> normalIds;
        const char* indices = "(),((1,2,3))";  // pnindex and triangles
    };
    const Case cases[] = {
        {"none", "()", {0, 1, 2}, {-1, -1, -1}},
        {"one for all, along", "((0.,0.,1.))", {0, 1, 2}, {0, 0, 0}},
        {"one for all, against", "((0.,0.,-1.))", {0, 2, 1}, {0, 0, 0}},
        // 120 degrees away (dot -0.5): kept as it came.
        {"one for all, slanted", "((0.,0.8660254037844386,-0.5))", {0, 1, 2}, {0, 0, 0}},
        // Triangle indices beyond the five points, mapped back by pnindex, share the one normal too.
        {"one for all, indices beyond the points", "((0.,0.,-1.))", {0, 2, 1}, {0, 0, 0},
         "(4,5,1,2,3,1,2,3),((6,7,8))"},
        // Per index: the first corner's normal decides; the normals swap with the corners.
        {"per index", "((0.,0.,-1.),(0.,0.,1.),(1.,0.,0.),(0.,0.,1.),(0.,0.,1.))", {0, 2, 1}, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellMesh s(std::string("#2=TRIANGULATED_FACE('',#1,5,") + c.normals + ",$," + c.indices + ");\n",
                    "kest_tessellated_normals");
        ASSERT_TRUE(s.mesh) << s.d.messages;
        ASSERT_EQ(s.mesh->facets.count(), 1u) << s.messages;
        const VornMeshFacet& f = s.mesh->facets[0];
        EXPECT_EQ((Facet{f.vertex[0], f.vertex[1], f.vertex[2]}), c.facet);
        EXPECT_EQ((std::array<int32_t, 3>{f.normal[0], f.normal[1], f.normal[2]}), c.normalIds);
    }
}

TEST(KestTessellated, FacesShareTheirCoordinateListAndMakeAClosedShell)
{
    // A tetrahedron in four faces: three share #1, the fourth has its own copy #5 of the same points.
    // The tessellated edge #6 gets no face.
    const std::string data =
        "#1=COORDINATES_LIST('',4,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(0.,0.,1.)));\n"
        "#5=COORDINATES_LIST('',4,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(0.,0.,1.)));\n"
        "#2=TRIANGULATED_FACE('',#1,4,(),$,(),((1,3,2)));\n"
        "#3=TRIANGULATED_FACE('',#1,4,(),$,(),((1,2,4)));\n"
        "#4=COMPLEX_TRIANGULATED_FACE('',#1,4,(),$,(),(),((1,4,3)));\n"
        "#7=TRIANGULATED_FACE('',#5,4,(),$,(),((2,3,4)));\n"
        "#6=TESSELLATED_EDGE('',#1,$,(1,2));\n"
        "#10=TESSELLATED_SHELL('',(#2,#3,#6,#4,#7),$);\n" +
        kTessellatedContext + "#20=SHAPE_REPRESENTATION('',(#10),#90);\n";
    KestDesign d(data, "kest_tessellated_shell");
    ASSERT_TRUE(d.design) << d.messages;
    std::unique_ptr<KestMesh> mesh;
    const std::string messages = capture_messages([&] { mesh.reset(kest_mesh_make(d.at(10), d.at(20), nullptr, nullptr)); });
    ASSERT_TRUE(mesh) << messages;
    EXPECT_EQ(mesh->faces.count(), 4u);
    EXPECT_EQ(mesh->getVertexCount(), 8u);
    EXPECT_EQ(kest_face_facets(*mesh), (std::vector<int>{1, 1, 1, 1})) << messages;
    // The last face's corners are the copy's points: they name the vertices of #1 at the same
    // places, so that the shell is closed (the copy's vertices stay, unused).
    EXPECT_EQ(facets_of(*mesh)[3], (Facet{1, 2, 3}));
    expect_closed_manifold(*mesh);
}

TEST(KestTessellated, SurfaceSetsOfAGeometricSetEachAddTheirPoints)
{
    const std::string data =
        kPoints + "#5=COORDINATES_LIST('',3,((0.,0.,1.),(1.,0.,1.),(0.,1.,1.)));\n"
        "#2=COMPLEX_TRIANGULATED_SURFACE_SET('',#1,5,(),(),((1,2,3,4)),());\n"
        "#3=COMPLEX_TRIANGULATED_SURFACE_SET('',#5,3,(),(),(),((1,2,3)));\n"
        "#4=TRIANGULATED_SURFACE_SET('',#5,3,(),(),((1,2,3)));\n"
        "#10=TESSELLATED_GEOMETRIC_SET('',(#2,#3,#4));\n" +
        kTessellatedContext + "#20=SHAPE_REPRESENTATION('',(#10),#90);\n";
    KestDesign d(data, "kest_tessellated_sets");
    ASSERT_TRUE(d.design) << d.messages;
    std::unique_ptr<KestMesh> mesh;
    const std::string messages = capture_messages([&] { mesh.reset(kest_mesh_create(d.at(10), d.at(20), nullptr, nullptr)); });
    ASSERT_TRUE(mesh) << messages;
    EXPECT_EQ(mesh->faces.count(), 3u);
    EXPECT_EQ(mesh->getVertexCount(), 8u);
    EXPECT_EQ(facets_of(*mesh), (std::vector<Facet>{{0, 1, 2}, {1, 3, 2}, {5, 6, 7}})) << messages;
    EXPECT_EQ(kest_face_facets(*mesh), (std::vector<int>{2, 1, -1}));
    EXPECT_NE(messages.find("Unimplemented case: get_bounding_box: tessellated face: triangulated_surface_set"),
              std::string::npos)
        << messages;
    EXPECT_EQ(mesh->flags & kKestMeshOpen, kKestMeshOpen);
}

// A repositioned tessellated item lies where its location puts it: local x along global y, local y
// along z, local z along x, moved by (5, 6, 7). Its points and normals were taken as written, the part
// sliced lying as in its own list with status 0. A repositioned set inside a set that is not is left
// out and named rather than put in the wrong place.
TEST(KestTessellated, RepositionedItemIsPlacedByItsLocation)
{
    const std::string location =
        "#30=CARTESIAN_POINT('',(5.,6.,7.));\n#31=DIRECTION('',(1.,0.,0.));\n#32=DIRECTION('',(0.,1.,0.));\n"
        "#33=AXIS2_PLACEMENT_3D('',#30,#31,#32);\n";
    struct Case {
        const char* name;
        const char* items;  // #10 the item meshed
        std::array<double, 3> second;  // where the list's second point (1, 0, 0) lands
        std::array<double, 3> normal;  // the first facet's normal, written (0, 0, 1)
        const char* message;
    };
    const Case cases[] = {
        {"repositioned shell",
         "#2=TRIANGULATED_FACE('',#1,5,((0.,0.,1.)),$,(),((1,2,3)));\n"
         "#10=( GEOMETRIC_REPRESENTATION_ITEM() REPOSITIONED_TESSELLATED_ITEM(#33) REPRESENTATION_ITEM('') "
         "TESSELLATED_ITEM() TESSELLATED_SHELL((#2),$) );\n",
         {5, 7, 7}, {1, 0, 0}, ""},
        {"repositioned geometric set",
         "#2=COMPLEX_TRIANGULATED_SURFACE_SET('',#1,5,((0.,0.,1.)),(),((1,2,3)),());\n"
         "#10=( GEOMETRIC_REPRESENTATION_ITEM() REPOSITIONED_TESSELLATED_ITEM(#33) REPRESENTATION_ITEM('') "
         "TESSELLATED_GEOMETRIC_SET((#2)) TESSELLATED_ITEM() );\n",
         {5, 7, 7}, {1, 0, 0}, ""},
        {"plain shell", "#2=TRIANGULATED_FACE('',#1,5,((0.,0.,1.)),$,(),((1,2,3)));\n#10=TESSELLATED_SHELL('',(#2),$);\n",
         {1, 0, 0}, {0, 0, 1}, ""},
        {"repositioned set within a set",
         "#2=COMPLEX_TRIANGULATED_SURFACE_SET('',#1,5,((0.,0.,1.)),(),((1,2,3)),());\n"
         "#3=( GEOMETRIC_REPRESENTATION_ITEM() REPOSITIONED_TESSELLATED_ITEM(#33) REPRESENTATION_ITEM('') "
         "TESSELLATED_ITEM() TESSELLATED_SURFACE_SET(#1,5,()) );\n"
         "#10=TESSELLATED_GEOMETRIC_SET('',(#2,#3));\n",
         {1, 0, 0}, {0, 0, 1},
         "#3: repositioned_tessellated_item_and_tessellated_surface_set is repositioned within tessellated set #10, "
         "which is not placed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestDesign d(kPoints + location + c.items + kTessellatedContext + "#20=SHAPE_REPRESENTATION('',(#10),#90);\n",
                     "kest_tessellated_repositioned");
        ASSERT_TRUE(d.design) << d.messages;
        std::unique_ptr<KestMesh> mesh;
        const std::string messages =
            capture_messages([&] { mesh.reset(kest_mesh_create(d.at(10), d.at(20), nullptr, nullptr)); });
        ASSERT_TRUE(mesh) << messages;
        ASSERT_GE(mesh->facets.count(), 1u) << messages;
        double p[3], n[3];
        mesh->getVertex(p, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.second[k], 1e-12) << k;
        mesh->getNormal(n, mesh->facets[0].normal[0]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.normal[k], 1e-12) << k;
        if (*c.message) {
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
            ASSERT_EQ(mesh->lostFaces.count(), 1u);
            EXPECT_EQ(mesh->lostFaces[0], d.at(3));
        } else {
            EXPECT_EQ(mesh->lostFaces.count(), 0u) << messages;
        }
    }
}

}  // namespace
