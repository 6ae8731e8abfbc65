// Solids whose sections depend on how their shells are stated: voids cut as holes, and an open_shell
// that closes sliced like a closed one. Read, meshed and cut as the program does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/mesh_slice.h"
#include "kest/kest_mesh_make.h"
#include "support/kest_meshing.h"
#include "support/section_area.h"
#include "support/step_boxes.h"

namespace {

const double kLo[3] = {0, 0, 0};
const double kHi[3] = {10, 10, 10};

struct SolidMesh {
    SolidMesh(const std::string& data, const char* name, uint32_t item, uint32_t shape) : design(data, name)
    {
        messages = capture_messages(
            [&] { mesh.reset(kest_mesh_make(design.at(item), design.at(shape), nullptr, nullptr)); });
    }
    KestDesign design;
    std::unique_ptr<KestMesh> mesh;
    std::string messages;
};

// Every kind of item taken for a solid encloses the cube's volume: 100 mm2 at mid-height.
TEST(SolidSections, SolidKindsEncloseTheirVolume)
{
    const struct {
        const char* caption;
        const char* shell;
        const char* item;  // #201
    } cases[] = {
        {"B-rep", "CLOSED_SHELL", "#201=MANIFOLD_SOLID_BREP('',#70);\n"},
        {"faceted B-rep", "CLOSED_SHELL", "#201=FACETED_BREP('',#70);\n"},
        {"closed shell", "CLOSED_SHELL", "#201=ORIENTED_CLOSED_SHELL('',*,#70,.T.);\n"},
        {"surface model of a closing open shell", "OPEN_SHELL", "#201=SHELL_BASED_SURFACE_MODEL('',(#70));\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        SolidMesh solid(step_box(0, kLo, kHi, c.shell) + c.item + step_mm_context() +
                            "#210=SHAPE_REPRESENTATION('',(#201),#903);\n",
                        "solid_kinds", 201, 210);
        ASSERT_TRUE(solid.mesh) << solid.design.messages;
        VornMeshSlicer slicer(*solid.mesh);
        EXPECT_TRUE(slicer.meshIsClosedManifold());
        EXPECT_NEAR(section_area_at(slicer, 5), 100, 1e-6);
    }
}

// A 10 mm cube with a 4 mm cube void at its centre: 100 mm2 below and above the void, 84 mm2 through
// it. Writers state the void's faces either way round; both must come out as a hole.
TEST(SolidSections, VoidsAreHolesWhicheverWayTheFileTurnsThem)
{
    const double voidLo[3] = {3, 3, 3};
    const double voidHi[3] = {7, 7, 7};
    const struct {
        const char* caption;
        const char* lines;
        const char* voidShell;
    } cases[] = {
        {"void turned by the file", "#200=ORIENTED_CLOSED_SHELL('',*,#170,.F.);\n#201=BREP_WITH_VOIDS('',#70,(#200));\n",
         "CLOSED_SHELL"},
        {"void stated like a solid", "#200=ORIENTED_CLOSED_SHELL('',*,#170,.T.);\n#201=BREP_WITH_VOIDS('',#70,(#200));\n",
         "CLOSED_SHELL"},
        // Not allowed in the set; the reader leaves it out, and the void is found beside it.
        {"void given as a plain closed shell", "#201=BREP_WITH_VOIDS('',#70,(#170));\n", "CLOSED_SHELL"},
        // Not allowed as the element either; the reader leaves it out, and the shell is taken all the same.
        {"void turned over an open shell that closes",
         "#200=ORIENTED_CLOSED_SHELL('',*,#170,.F.);\n#201=BREP_WITH_VOIDS('',#70,(#200));\n", "OPEN_SHELL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::string data = step_box(0, kLo, kHi) + step_box(100, voidLo, voidHi, c.voidShell) + c.lines +
                                 step_mm_context() +
                                 "#210=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#201),#903);\n";
        SolidMesh solid(data, "solid_void", 201, 210);
        ASSERT_TRUE(solid.mesh) << solid.design.messages;
        ASSERT_EQ(solid.mesh->faces.count(), 12u) << solid.messages;
        VornMeshSlicer slicer(*solid.mesh);
        EXPECT_TRUE(slicer.meshIsClosedManifold());
        const double heights[][2] = {{1, 100}, {5, 84}, {6.5, 84}, {9, 100}};
        for (const auto& h : heights) EXPECT_NEAR(section_area_at(slicer, h[0]), h[1], 1e-6) << "z=" << h[0];
    }
}

// A solid whose shell is an open_shell: meshed when its faces close, and named when they do not.
TEST(SolidSections, OpenShellOfASolid)
{
    const struct {
        const char* caption;
        int faces;
        double area;          // at z = 5
        const char* message;  // in the build's messages; "" for none
    } cases[] = {
        {"faces close", 6, 100, ""},
        {"a side face missing", 5, 0, "Solid #201: its open_shell #70 does not close (4 free edges)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::string data = step_box(0, kLo, kHi, "OPEN_SHELL", c.faces) + "#201=MANIFOLD_SOLID_BREP('',#70);\n" +
                                 step_mm_context() + "#210=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#201),#903);\n";
        SolidMesh solid(data, "solid_open_shell", 201, 210);
        ASSERT_TRUE(solid.mesh) << solid.design.messages;
        EXPECT_EQ(static_cast<int>(solid.mesh->faces.count()), c.faces) << solid.messages;
        if (*c.message) {
            EXPECT_NE(solid.messages.find(c.message), std::string::npos) << solid.messages;
            continue;
        }
        EXPECT_EQ(solid.messages.find("does not close"), std::string::npos) << solid.messages;
        VornMeshSlicer slicer(*solid.mesh);
        EXPECT_TRUE(slicer.meshIsClosedManifold());
        EXPECT_NEAR(section_area_at(slicer, 5), c.area, 1e-6);
    }
}


// A shell's face list is a set: faces a writer names twice are the one face each, meshed once (twice
// they put every edge of theirs on four facets, and an open shell would not close), and said so.
TEST(SolidSections, FacesListedTwiceInAShellAreReadOnce)
{
    for (const char* shell : {"CLOSED_SHELL", "OPEN_SHELL"}) {
        SCOPED_TRACE(shell);
        std::string box = step_box(0, kLo, kHi, shell);
        const std::string list = "(#60,";
        box.replace(box.find(list), list.size(), "(#60,#63,#60,");
        const std::string data = box + "#201=MANIFOLD_SOLID_BREP('',#70);\n" + step_mm_context() +
                                 "#210=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#201),#903);\n";
        SolidMesh solid(data, "solid_faces_twice", 201, 210);
        ASSERT_TRUE(solid.mesh) << solid.design.messages;
        EXPECT_EQ(solid.mesh->faces.count(), 6u) << solid.messages;
        EXPECT_NE(solid.messages.find("#70 lists 2 faces more than once; each is read once"), std::string::npos)
            << solid.messages;
        EXPECT_EQ(solid.messages.find("does not close"), std::string::npos) << solid.messages;
        VornMeshSlicer slicer(*solid.mesh);
        EXPECT_TRUE(slicer.meshIsClosedManifold());
        EXPECT_NEAR(section_area_at(slicer, 5), 100, 1e-6);
    }
}


// A face #83 of one point `at` on the surface #87 (`surface`, placed at `origin` with axis `axis`),
// bounded by a vertex loop or by an edge loop of one edge of no length, and the shell #70 holding it
// beside the cube's six faces.
std::string point_face(const char* surface, const double origin[3], const double axis[3], const double at[3],
                       bool edgeLoop)
{
    char line[640];
    std::snprintf(line, sizeof line,
                  "#84=CARTESIAN_POINT('',(%g,%g,%g));\n#85=DIRECTION('',(%g,%g,%g));\n"
                  "#86=AXIS2_PLACEMENT_3D('',#84,#85,$);\n#87=%s;\n#88=CARTESIAN_POINT('',(%g,%g,%g));\n"
                  "#80=VERTEX_POINT('',#88);\n",
                  origin[0], origin[1], origin[2], axis[0], axis[1], axis[2], surface, at[0], at[1], at[2]);
    std::string text = line;
    text += edgeLoop ? "#89=DIRECTION('',(0.,1.,0.));\n#90=VECTOR('',#89,1.);\n#91=LINE('',#88,#90);\n"
                       "#92=EDGE_CURVE('',#80,#80,#91,.T.);\n#93=ORIENTED_EDGE('',*,*,#92,.T.);\n"
                       "#81=EDGE_LOOP('',(#93));\n"
                     : "#81=VERTEX_LOOP('',#80);\n";
    return text + "#82=FACE_OUTER_BOUND('',#81,.T.);\n#83=ADVANCED_FACE('',(#82),#87,.T.);\n"
                  "#70=CLOSED_SHELL('',(#60,#61,#62,#63,#64,#65,#83));\n";
}

SolidMesh cube_with(const std::string& lines)
{
    return SolidMesh(step_box(0, kLo, kHi, "") + lines + "#201=MANIFOLD_SOLID_BREP('',#70);\n" + step_mm_context() +
                         "#210=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#201),#903);\n",
                     "solid_point_faces", 201, 210);
}

// The cube as it is: six faces, nothing lost, closed, 100 mm2 sections, and its box alone.
void expect_plain_cube(const SolidMesh& solid)
{
    ASSERT_TRUE(solid.mesh) << solid.design.messages;
    EXPECT_EQ(static_cast<int>(solid.mesh->faces.count()), 6) << solid.messages;
    EXPECT_TRUE(solid.mesh->lostFaces.count() == 0) << solid.messages;
    EXPECT_EQ(solid.messages.find("unbounded"), std::string::npos) << solid.messages;
    VornMeshSlicer slicer(*solid.mesh);
    EXPECT_TRUE(slicer.meshIsClosedManifold());
    for (double z : {1.0, 5.0, 9.0}) EXPECT_NEAR(section_area_at(slicer, z), 100, 1e-6) << "z=" << z;
    // No vertex of the point is left in the mesh: one no facet uses would still stretch the part's
    // box, and so its layers, up to it.
    VornBox3 box;
    solid.mesh->getBoundingBox(&box, nullptr);
    EXPECT_EQ(box.xmin, kLo[0]);
    EXPECT_EQ(box.xmax, kHi[0]);
    EXPECT_EQ(box.zmin, kLo[2]);
    EXPECT_EQ(box.zmax, kHi[2]);
}

// Vertex loops on the cube's planes: a face bounded by one alone (a point, as a writer leaves a feature
// shrunk to nothing) and a point hole in the top face. Neither takes anything from the cube.
TEST(SolidSections, VertexLoopsOnPlanesLoseNothing)
{
    const struct {
        const char* caption;
        const char* lines;  // the shell #70 and what it needs beyond the box's faces
    } cases[] = {
        {"a face of a point beside the cube's",
         "#80=VERTEX_POINT('',#8);\n#81=VERTEX_LOOP('',#80);\n#82=FACE_OUTER_BOUND('',#81,.T.);\n"
         "#83=FACE_SURFACE('',(#82),#28,.T.);\n#70=CLOSED_SHELL('',(#60,#61,#62,#63,#64,#65,#83));\n"},
        {"a point hole in the top face",
         "#79=CARTESIAN_POINT('',(5.,5.,10.));\n#80=VERTEX_POINT('',#79);\n#81=VERTEX_LOOP('',#80);\n"
         "#82=FACE_BOUND('',#81,.T.);\n#83=FACE_SURFACE('',(#54,#82),#28,.T.);\n"
         "#70=CLOSED_SHELL('',(#60,#61,#62,#63,#83,#65));\n"},
        {"a point hole in the top face as an edge of no length",
         "#79=CARTESIAN_POINT('',(5.,5.,10.));\n#80=VERTEX_POINT('',#79);\n#84=DIRECTION('',(1.,0.,0.));\n"
         "#85=VECTOR('',#84,1.);\n#86=LINE('',#79,#85);\n#87=EDGE_CURVE('',#80,#80,#86,.T.);\n"
         "#88=ORIENTED_EDGE('',*,*,#87,.T.);\n#81=EDGE_LOOP('',(#88));\n"
         "#82=FACE_BOUND('',#81,.T.);\n#83=FACE_SURFACE('',(#54,#82),#28,.T.);\n"
         "#70=CLOSED_SHELL('',(#60,#61,#62,#63,#83,#65));\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        expect_plain_cube(cube_with(c.lines));
    }
}

// A face of one point on a surface without bounds of its own (plane, cylinder, cone), bounded by a
// vertex loop or by an edge loop of edges of no length, away from the cube or on its side: a point,
// not a face. It takes nothing from the cube and adds nothing to it, not even its box.
TEST(SolidSections, PointFacesOnUnboundedSurfacesAreLeftOut)
{
    const double up[3] = {0, 0, 1}, side[3] = {1, 0, 0};
    const struct {
        const char* caption;
        const char* surface;
        double origin[3];
        const double* axis;
        double at[3];
    } cases[] = {
        {"plane 20 mm above the cube", "PLANE('',#86)", {5, 5, 30}, up, {5, 5, 30}},
        {"cylinder 20 mm above the cube", "CYLINDRICAL_SURFACE('',#86,2.)", {5, 5, 30}, up, {7, 5, 30}},
        {"cone 20 mm above the cube", "CONICAL_SURFACE('',#86,2.,0.5)", {5, 5, 30}, up, {7, 5, 30}},
        {"plane 20 mm beside the cube", "PLANE('',#86)", {30, 5, 5}, side, {30, 5, 5}},
        {"the plane of the cube's side", "PLANE('',#86)", {10, 5, 5}, side, {10, 5, 5}},
        {"cylinder touching the cube's side", "CYLINDRICAL_SURFACE('',#86,2.)", {8, 5, 5}, up, {10, 5, 5}},
    };
    for (const auto& c : cases) {
        for (bool edgeLoop : {false, true}) {
            SCOPED_TRACE(std::string(c.caption) + (edgeLoop ? ", edge loop" : ", vertex loop"));
            expect_plain_cube(cube_with(point_face(c.surface, c.origin, c.axis, c.at, edgeLoop)));
        }
    }
}

// On a sphere a point alone bounds the whole sphere, in either form: it is meshed and sliced.
TEST(SolidSections, APointOnASphereBoundsTheWholeSphere)
{
    const double origin[3] = {5, 5, 30}, up[3] = {0, 0, 1}, pole[3] = {5, 5, 32};
    for (bool edgeLoop : {false, true}) {
        SCOPED_TRACE(edgeLoop ? "edge loop" : "vertex loop");
        SolidMesh solid = cube_with(point_face("SPHERICAL_SURFACE('',#86,2.)", origin, up, pole, edgeLoop));
        ASSERT_TRUE(solid.mesh) << solid.design.messages;
        EXPECT_EQ(static_cast<int>(solid.mesh->faces.count()), 7) << solid.messages;
        VornMeshSlicer slicer(*solid.mesh);
        EXPECT_NEAR(section_area_at(slicer, 5), 100, 1e-6);
        EXPECT_NEAR(section_area_at(slicer, 30), 4 * M_PI, 0.05);
        VornBox3 box;
        solid.mesh->getBoundingBox(&box, nullptr);
        EXPECT_NEAR(box.zmax, 32, 1e-9);
    }
}

}  // namespace
