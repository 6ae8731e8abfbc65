// Solids whose sections depend on how their shells are stated: voids cut as holes, and an open_shell
// that closes sliced like a closed one. Read, meshed and cut as the program does.
#include <gtest/gtest.h>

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


// Vertex loops on the cube's planes: a face bounded by one alone (a point, as a writer leaves a feature
// shrunk to nothing) and a point hole in the top face. Neither takes anything from the cube.
TEST(SolidSections, VertexLoopsOnPlanesLoseNothing)
{
    const struct {
        const char* caption;
        const char* lines;  // the shell #70 and what it needs beyond the box's faces
        int faces;          // faces meshed
    } cases[] = {
        {"a face of a point beside the cube's",
         "#80=VERTEX_POINT('',#8);\n#81=VERTEX_LOOP('',#80);\n#82=FACE_OUTER_BOUND('',#81,.T.);\n"
         "#83=FACE_SURFACE('',(#82),#28,.T.);\n#70=CLOSED_SHELL('',(#60,#61,#62,#63,#64,#65,#83));\n",
         6},
        {"a point hole in the top face",
         "#79=CARTESIAN_POINT('',(5.,5.,10.));\n#80=VERTEX_POINT('',#79);\n#81=VERTEX_LOOP('',#80);\n"
         "#82=FACE_BOUND('',#81,.T.);\n#83=FACE_SURFACE('',(#54,#82),#28,.T.);\n"
         "#70=CLOSED_SHELL('',(#60,#61,#62,#63,#83,#65));\n",
         6},
        // Its point makes no vertex of the mesh: a vertex no facet uses would still stretch the part's
        // box, and so its layers, up to it.
        {"a face of a point on a plane 20 mm above the cube",
         "#84=CARTESIAN_POINT('',(5.,5.,30.));\n#85=DIRECTION('',(0.,0.,1.));\n#86=AXIS2_PLACEMENT_3D('',#84,#85,$);\n"
         "#87=PLANE('',#86);\n#80=VERTEX_POINT('',#84);\n#81=VERTEX_LOOP('',#80);\n#82=FACE_OUTER_BOUND('',#81,.T.);\n"
         "#83=FACE_SURFACE('',(#82),#87,.T.);\n#70=CLOSED_SHELL('',(#60,#61,#62,#63,#64,#65,#83));\n",
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        SolidMesh solid(step_box(0, kLo, kHi, "") + c.lines + "#201=MANIFOLD_SOLID_BREP('',#70);\n" + step_mm_context() +
                            "#210=ADVANCED_BREP_SHAPE_REPRESENTATION('',(#201),#903);\n",
                        "solid_vertex_loops", 201, 210);
        ASSERT_TRUE(solid.mesh) << solid.design.messages;
        EXPECT_EQ(static_cast<int>(solid.mesh->faces.count()), c.faces) << solid.messages;
        EXPECT_TRUE(solid.mesh->lostFaces.count() == 0) << solid.messages;
        EXPECT_EQ(solid.messages.find("unbounded"), std::string::npos) << solid.messages;
        VornMeshSlicer slicer(*solid.mesh);
        EXPECT_TRUE(slicer.meshIsClosedManifold());
        for (double z : {1.0, 5.0, 9.0}) EXPECT_NEAR(section_area_at(slicer, z), 100, 1e-6) << "z=" << z;
        VornBox3 box;
        solid.mesh->getBoundingBox(&box, nullptr);
        EXPECT_EQ(box.zmin, kLo[2]);
        EXPECT_EQ(box.zmax, kHi[2]);
    }
}

}  // namespace
