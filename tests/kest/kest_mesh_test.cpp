// Tests of KestMesh: vertex and edge records shared by identity, face names, tolerance and the CAD-system check.
#include <gtest/gtest.h>

#include "kest/KestMesh.h"
#include "kest/kest_units.h"
#include "support/kest_meshing.h"
#include "vorn/core/header_section_schema.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

const std::string kContext = "#90=REPRESENTATION_CONTEXT('','3D');\n";
// Millimetre context; the uncertainty line is added by the tests that want one.
const std::string kUnitContext =
    "#90=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#91)) "
    "GLOBAL_UNIT_ASSIGNED_CONTEXT((#92,#93)) REPRESENTATION_CONTEXT('','3D') );\n"
    "#92=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
    "#93=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n";
const std::string kUncertainty =
    "#91=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.01),#92,'distance_accuracy_value','');\n";

// Two square poly-loop faces side by side sharing the points #3 and #4 (the second loop repeats its
// first point at the end):
//   #1 (0,0) - #3 (1,0) - #5 (2,0)
//   #2 (0,1) - #4 (1,1) - #6 (2,1)
const std::string kPolyFaces =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(0.,1.,0.));\n"
    "#3=CARTESIAN_POINT('',(1.,0.,0.));\n#4=CARTESIAN_POINT('',(1.,1.,0.));\n"
    "#5=CARTESIAN_POINT('',(2.,0.,0.));\n#6=CARTESIAN_POINT('',(2.,1.,0.));\n"
    "#10=POLY_LOOP('',(#1,#3,#4,#2));\n#11=POLY_LOOP('',(#3,#5,#6,#4,#3));\n"
    "#12=FACE_OUTER_BOUND('',#10,.T.);\n#13=FACE_OUTER_BOUND('',#11,.T.);\n"
    "#20=CARTESIAN_POINT('',(0.,0.,0.));\n#21=AXIS2_PLACEMENT_3D('',#20,$,$);\n#22=PLANE('',#21);\n"
    "#30=FACE_SURFACE('',(#12),#22,.T.);\n#31=FACE_SURFACE('',(#13),#22,.T.);\n"
    "#40=OPEN_SHELL('',(#30,#31));\n#41=SHELL_BASED_SURFACE_MODEL('',(#40));\n"
    "#50=SHAPE_REPRESENTATION('',(#41),#90);\n";

std::pair<int32_t, int32_t> ends(const KestMesh& mesh, uint32_t edge)
{
    return {mesh.edges[edge]->start, mesh.edges[edge]->end};
}

TEST(KestMesh, PolyLoopsShareOnePointVertexAndOneEdgeRecord)
{
    KestDesign d(kPolyFaces + kContext, "kest_poly_faces");
    ASSERT_TRUE(d.design) << d.messages;
    BuiltShell built(d.at(41), d.at(50));
    EXPECT_EQ(built.result, 1) << built.messages;
    KestMesh& mesh = *built.mesh;
    ASSERT_EQ(mesh.faces.count(), 2u);
    // Six points, six vertices: the shared points give one vertex each.
    EXPECT_EQ(mesh.getVertexCount(), 6u);
    // Four edges per face, the edge #3-#4 shared: seven records, none with a STEP object.
    ASSERT_EQ(mesh.edges.count(), 7u);
    EXPECT_EQ(mesh.edgeObjects.count(), 7u);
    for (VornObject* object : mesh.edgeObjects) EXPECT_EQ(object, nullptr);
    // The first loop #1 #3 #4 #2 (vertices 0 1 2 3) starts with the closing edge #2-#1.
    const VornMeshBound* first = mesh.faces[0]->builder->info->bounds[0];
    ASSERT_EQ(first->edgeIds.count(), 4u);
    const std::pair<int32_t, int32_t> expected[] = {{0, 3}, {0, 1}, {1, 2}, {2, 3}};
    const int32_t senses[] = {0, 1, 1, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ends(mesh, first->edgeIds[i]), expected[i]) << i;
        EXPECT_EQ(first->edgeSenses[i], senses[i]) << i;
    }
    // The second loop gets no edge from #3 to itself: its four edges end with #4 -> #3 over the
    // shared record, against it (from the lower index 1 to 2).
    const VornMeshBound* second = mesh.faces[1]->builder->info->bounds[0];
    ASSERT_EQ(second->edgeIds.count(), 4u);
    EXPECT_EQ(second->edgeIds[3], first->edgeIds[2]);
    EXPECT_EQ(second->edgeSenses[3], 0);
    // An open shell marks the mesh open.
    EXPECT_EQ(mesh.flags & kKestMeshOpen, kKestMeshOpen);
}

TEST(KestMesh, ToleranceIsTheContextsLengthUncertainty)
{
    struct Case {
        const char* name;
        std::string extra;
        double expected;
    };
    const Case cases[] = {
        {"without", "", 1e-8},
        {"with", kUncertainty, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string context = kUnitContext;
        if (c.extra.empty()) {
            // No uncertainty assigned: an empty list.
            context.replace(context.find("((#91))"), 7, "(())");
        }
        KestDesign d(kPolyFaces + context + c.extra, std::string("kest_tolerance_") + c.name);
        ASSERT_TRUE(d.design) << d.messages;
        KestMesh mesh(d.at(41), d.at(50), nullptr);
        EXPECT_NEAR(mesh.options.uncertainty, c.expected, c.expected * 1e-9) << d.messages;
        VornMeshOptions given;
        given.uncertainty = 5.0;
        given.relativeTolerance = 0.25;
        KestMesh copied(d.at(41), d.at(50), &given);
        EXPECT_NEAR(copied.options.uncertainty, c.expected, c.expected * 1e-9);
        EXPECT_EQ(copied.options.relativeTolerance, 0.25);
    }
}

TEST(KestMesh, SharedEdgeCurveHasOneRecordWithItsOwnEnds)
{
    KestDesign cube(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp");
    ASSERT_TRUE(cube.design) << cube.messages;
    BuiltShell built(cube.at(158), cube.at(168));
    EXPECT_EQ(built.result, 1) << built.messages;
    KestMesh& mesh = *built.mesh;
    EXPECT_EQ(mesh.faces.count(), 6u);
    EXPECT_EQ(mesh.getVertexCount(), 8u);
    ASSERT_EQ(mesh.edges.count(), 12u);
    // #47 runs #10 -> #12, used against itself by #48 (first face) and along by #89.
    int32_t index = -1;
    for (uint32_t i = 0; i < mesh.edgeObjects.count(); ++i) {
        if (mesh.edgeObjects[i] == cube.at(47)) index = static_cast<int32_t>(i);
    }
    ASSERT_GE(index, 0);
    EXPECT_EQ(mesh.getEdgeData(index), cube.at(47));
    const int32_t v10 = mesh.edges[index]->start, v12 = mesh.edges[index]->end;
    EXPECT_NE(v10, v12);
    double p[3];
    mesh.getVertex(p, v12);
    EXPECT_EQ(p[0], 10.0);
    EXPECT_EQ(p[1], 0.0);
    // Every record has both ends; every face one bound of four edges.
    for (const VornMeshEdge* edge : mesh.edges) {
        EXPECT_GE(edge->start, 0);
        EXPECT_GE(edge->end, 0);
    }
    for (const VornMeshFace* face : mesh.faces) {
        ASSERT_EQ(face->builder->info->bounds.count(), 1u);
        EXPECT_EQ(face->builder->info->bounds[0]->edgeIds.count(), 4u);
    }
    EXPECT_EQ(mesh.getEdgeData(99), nullptr);
    EXPECT_EQ(mesh.flags & kKestMeshOpen, 0);
}

TEST(KestMesh, FaceNamesAndOwners)
{
    KestDesign d(kPolyFaces + kContext, "kest_face_names");
    ASSERT_TRUE(d.design) << d.messages;
    BuiltShell built(d.at(41), d.at(50));
    KestMesh& mesh = *built.mesh;
    VornString name;
    mesh.getFaceName(&name, 1);
    EXPECT_STREQ(name.c_str(), "#31");
    mesh.getFaceName(&name, 7);
    EXPECT_STREQ(name.c_str(), "<NULL>");
    // A face made for a null object has no name either.
    mesh.newFace(nullptr);
    mesh.getFaceName(&name, 2);
    EXPECT_STREQ(name.c_str(), "<NULL>");
    // The faces used by the mesh point back at its shape item.
    KestMeshOwner* owner = kest_mesh_owner_make(d.at(30));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->shapeItem, d.at(41));
    EXPECT_EQ(kest_mesh_owner_make(nullptr), nullptr);
}

TEST(KestMesh, VertexWithoutCartesianPointLeavesTheEdgeEndUnset)
{
    // #2 is a vertex_point whose geometry is missing.
    const std::string data =
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=VERTEX_POINT('',$);\n#3=VERTEX_POINT('',#1);\n"
        "#4=CARTESIAN_POINT('',(0.,0.,0.));\n#5=DIRECTION('',(1.,0.,0.));\n#6=VECTOR('',#5,1.);\n"
        "#7=LINE('',#4,#6);\n#8=EDGE_CURVE('',#3,#2,#7,.T.);\n" +
        kContext + "#50=SHAPE_REPRESENTATION('',(#8),#90);\n";
    KestDesign d(data, "kest_vertex_without_point");
    ASSERT_TRUE(d.design) << d.messages;
    KestMesh mesh(d.at(8), d.at(50), nullptr);
    int32_t index = -1;
    const std::string messages = capture_messages([&] { mesh.edgeRecord(&index, d.at(8)); });
    ASSERT_EQ(index, 0);
    EXPECT_EQ(mesh.edges[0]->start, 0);
    EXPECT_EQ(mesh.edges[0]->end, -1);
    EXPECT_NE(messages.find("get_point: #2 does not contain a cartesian_point"), std::string::npos) << messages;
    const std::string other = capture_messages([&] { EXPECT_EQ(get_point(d.at(1)), nullptr); });
    EXPECT_NE(other.find("get_point: unexpected case: #1 is not vertex_point"), std::string::npos) << other;
}

TEST(KestMesh, CadSystemCheckFlagsTwoReleasesExactly)
{
    struct Case {
        const char* system;  // null: unset
        uint32_t flag;
    };
    const Case cases[] = {
        {"Mastercam X3 ... CNC Software, Inc.", 1},
        {"Mastercam X ... CNC Software, Inc.", 1},
        {"mastercam x3 ... cnc software, inc.", 0},
        {"Mastercam X3 ... CNC Software, Inc. ", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system ? c.system : "unset");
        KestDesign d("#1=CARTESIAN_POINT('',(0.,0.,0.));\n", "kest_cad_system");
        ASSERT_TRUE(d.design) << d.messages;
        // The header record as the design keeps it.
        d.design->initHeader();
        auto* header = dynamic_cast<file_name*>(d.design->fileName());
        ASSERT_NE(header, nullptr);
        header->originating_system = c.system ? vorn_design_strdup(header, c.system) : nullptr;
        kest_check_cad_system(d.design);
        auto* manager = static_cast<KestQualityMgr*>(d.design->findManager(KestQualityMgr::kind()));
        EXPECT_EQ(manager ? manager->flags : 0u, c.flag);
    }
    kest_check_cad_system(nullptr);
    kest_force_link();
}

}  // namespace
