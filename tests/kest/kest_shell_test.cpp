// Tests of shells, faces and bounds: which faces enter the mesh, their bounds, and the orientation flags of face surfaces.
#include <gtest/gtest.h>

#include <memory>

#include "kest/KestMesh.h"
#include "kest/kest_mesh_make.h"
#include "kest/kest_shell.h"
#include "support/kest_meshing.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// A context without units; each test appends it to its data because the shape representation there
// refers to #90.
const std::string kContext = "#90=REPRESENTATION_CONTEXT('','3D');\n";

// A unit square poly loop in z = 0 on the plane #22, and a vertex #60.
const std::string kSquare =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
    "#3=CARTESIAN_POINT('',(1.,1.,0.));\n#4=CARTESIAN_POINT('',(0.,1.,0.));\n"
    "#10=POLY_LOOP('',(#1,#2,#3,#4));\n#12=FACE_OUTER_BOUND('',#10,.T.);\n"
    "#20=CARTESIAN_POINT('',(0.,0.,0.));\n#21=AXIS2_PLACEMENT_3D('',#20,$,$);\n#22=PLANE('',#21);\n"
    "#60=VERTEX_POINT('',#1);\n";

// One variant of the face #100, which is built into a shell between two good faces.
struct FaceCase {
    const char* name;
    std::string faces;   // instance lines; the face to test is #100
    // Either 0 or 1, since only #100 can drop out; the mesh is expected to hold 2 + inMesh faces.
    int inMesh;          // faces of the mesh
    const char* message; // expected in the build's messages, "" for none
};

TEST(KestShell, FacesThatCannotBeResolvedOrBoundedAreLeftOut)
{
    // One bound that fails costs the whole face, even beside the good square #12, as in the empty
    // edge loop. The two unclosed loops differ in what remains: with the seam, #40 run forth and
    // back (#60 to #61 to #60) closes by itself, so only the open run #61 to #63 is dropped and
    // the face stays. In the other loop #41 and #42 lead from #61 to #63 with nothing that closes,
    // so the face is left out.
    const FaceCase cases[] = {
        {"poly face", "#100=FACE_SURFACE('',(#12),#22,.T.);\n", 1, ""},
        {"plain face", "#100=FACE('',(#12));\n", 0, "unimplemented face type: face in instance #100 "},
        {"oriented face referring to itself", "#100=ORIENTED_FACE('',*,#100,.F.);\n", 0,
         "detected loop in face definition: #100"},
        {"oriented face without element", "#100=ORIENTED_FACE('',*,$,.T.);\n", 0, "cannot resolve NULL face"},
        {"empty edge loop", "#70=EDGE_LOOP('',());\n#71=FACE_BOUND('',#70,.T.);\n#100=FACE_SURFACE('',(#12,#71),#22,.T.);\n",
         0, "failed to add bound: #71"},
        // A seam run both ways beside two edges that never come back: the face stays, without them.
        {"edge loop left open beside a seam",
         "#61=VERTEX_POINT('',#2);\n#62=VERTEX_POINT('',#3);\n#63=VERTEX_POINT('',#4);\n"
         "#30=DIRECTION('',(1.,0.,0.));\n#31=VECTOR('',#30,1.);\n#32=LINE('',#1,#31);\n"
         "#40=EDGE_CURVE('',#60,#61,#32,.T.);\n#41=EDGE_CURVE('',#61,#62,#32,.T.);\n"
         "#42=EDGE_CURVE('',#62,#63,#32,.T.);\n#50=ORIENTED_EDGE('',*,*,#41,.T.);\n"
         "#51=ORIENTED_EDGE('',*,*,#42,.T.);\n#52=ORIENTED_EDGE('',*,*,#40,.T.);\n"
         "#53=ORIENTED_EDGE('',*,*,#40,.F.);\n#70=EDGE_LOOP('',(#50,#51,#52,#53));\n"
         "#71=FACE_BOUND('',#70,.T.);\n#100=FACE_SURFACE('',(#12,#71),#22,.T.);\n",
         1, "Face #100: edge loop #70 does not close; 1 open part(s) of it left out"},
        // Two sides of the square written without the other two: closing the gap with a chord would
        // mesh a triangle where the file has a square.
        {"edge loop whose edges do not meet",
         "#61=VERTEX_POINT('',#2);\n#62=VERTEX_POINT('',#3);\n#63=VERTEX_POINT('',#4);\n"
         "#30=DIRECTION('',(1.,0.,0.));\n#31=VECTOR('',#30,1.);\n#32=LINE('',#1,#31);\n"
         "#41=EDGE_CURVE('',#61,#62,#32,.T.);\n#42=EDGE_CURVE('',#62,#63,#32,.T.);\n"
         "#50=ORIENTED_EDGE('',*,*,#41,.T.);\n#51=ORIENTED_EDGE('',*,*,#42,.T.);\n"
         "#70=EDGE_LOOP('',(#50,#51));\n#71=FACE_BOUND('',#70,.T.);\n#100=FACE_SURFACE('',(#12,#71),#22,.T.);\n",
         0, "Face #100: edge loop #70 does not close after its edge #51"},
        {"unknown loop kind", "#70=LOOP('');\n#71=FACE_BOUND('',#70,.T.);\n#100=FACE_SURFACE('',(#71),#22,.T.);\n", 0,
         "KestMeshShell::addFaceBound: unknown bound type: loop"},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The face under test sits between two good faces, which stay in the mesh.
        const std::string data = kSquare + c.faces + "#101=FACE_SURFACE('',(#12),#22,.T.);\n" +
                                 "#102=FACE_SURFACE('',(#12),#22,.F.);\n" +
                                 "#110=OPEN_SHELL('',(#101,#100,#102));\n" + kContext +
                                 "#120=SHAPE_REPRESENTATION('',(#110),#90);\n";
        KestDesign d(data, "kest_shell_faces");
        ASSERT_TRUE(d.design) << d.messages;
        BuiltShell built(d.at(110), d.at(120));
        // The shell's result is 1 in each case: leaving out a face is reported in the messages,
        // not as a failure of the build.
        EXPECT_EQ(built.result, 1);
        EXPECT_EQ(static_cast<int>(built.mesh->faces.count()), 2 + c.inMesh) << built.messages;
        // An empty message skips the search. The build may then have said anything, as the text is
        // not checked to be empty.
        if (*c.message) {
            EXPECT_NE(built.messages.find(c.message), std::string::npos) << built.messages;
        }
        // The faces that failed left no builder behind.
        EXPECT_EQ(built.mesh->getBuilderCount(), built.mesh->faces.count());
    }
}

TEST(KestShell, VertexLoopsAndSubfaces)
{
    // #100 has the square and a vertex loop; #101 is a subface of #100 with its own bound (#73).
    const std::string data =
        kSquare + "#70=VERTEX_LOOP('',#60);\n#71=FACE_BOUND('',#70,.T.);\n" +
        "#100=FACE_SURFACE('',(#12,#71),#22,.T.);\n" +
        "#80=CARTESIAN_POINT('',(0.5,0.,0.));\n#81=CARTESIAN_POINT('',(0.5,0.5,0.));\n"
        "#72=POLY_LOOP('',(#1,#80,#81));\n#73=FACE_BOUND('',#72,.T.);\n#101=SUBFACE('',(#73),#100);\n" +
        "#110=OPEN_SHELL('',(#100,#101));\n" + kContext + "#120=SHAPE_REPRESENTATION('',(#110),#90);\n";
    KestDesign d(data, "kest_shell_vertex_loop");
    ASSERT_TRUE(d.design) << d.messages;
    BuiltShell built(d.at(110), d.at(120));
    // Stops the test on a mismatch, because both faces are indexed below.
    ASSERT_EQ(built.mesh->faces.count(), 2u) << built.messages;
    const VornMeshFaceInfo* info = built.mesh->faces[0]->builder->info;
    // The face was written with two bounds, but a vertex loop has no edges: it goes to the extra
    // vertices, and only the square counts as a bound.
    EXPECT_EQ(info->bounds.count(), 1u);
    ASSERT_EQ(info->extraVertices.count(), 1u);
    // #60 stands on #1, the square's first vertex.
    EXPECT_EQ(info->extraVertices[0], 0u);
    const VornMeshFaceInfo* sub = built.mesh->faces[1]->builder->info;
    // The subface takes its own bound, the triangle #1 #80 #81 with three edges, and not the
    // four-edged square of its parent.
    ASSERT_EQ(sub->bounds.count(), 1u);
    EXPECT_EQ(sub->bounds[0]->edgeIds.count(), 3u);
    // Faceting refuses the subface: its surface is not made.
    VornSurface* surface = nullptr;
    int sameSense = 1, sense = 1;
    const std::string messages = capture_messages([&] {
        // Entering the mesh does not mean a face can be faceted: the subface was accepted above
        // with its bound, and only asking for its surface fails.
        EXPECT_EQ(built.mesh->makeFaceSurface(&surface, &sameSense, &sense, built.mesh->faces[1]->builder), 0);
    });
    // On failure the pointer stays null, so there is nothing to release here.
    EXPECT_EQ(surface, nullptr);
    // Two messages are expected: one gives the reason, the unexpected subtype, and the other names
    // the face, #101.
    EXPECT_NE(messages.find("fill_trim_surface: unexpected subtype of face: #subface"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Failed to create surface: #101"), std::string::npos) << messages;
}

TEST(KestShell, ItemKinds)
{
    // The face #100 is present in each variant, but it is meshed only where the item #110 leads to
    // it. The geometric set, the point and the coordinates list do not, so they expect no faces.
    const std::string faces = kSquare + "#100=FACE_SURFACE('',(#12),#22,.T.);\n";
    struct Case {
        const char* name;
        std::string item;  // the item is #110
        // Not a sign that faces were made: the point gives 1 with no faces, while the geometric
        // set and the coordinates list give 0 with a message.
        int result;
        int faces;
        // Compared directly with the masked flag, so the 1 in the table relies on kKestMeshOpen
        // having the value 1.
        int open;
        const char* message;
    };
    // The open mark follows the kind of shell, not its geometry. A single square encloses nothing,
    // yet as a CLOSED_SHELL it leaves the mesh unmarked, and the same square in an OPEN_SHELL
    // marks it. A face given directly as the item, with no shell, leaves it unmarked too.
    const Case cases[] = {
        {"closed shells of a surface model", "#109=CLOSED_SHELL('',(#100));\n#110=SHELL_BASED_SURFACE_MODEL('',(#109));\n",
         1, 1, 0, ""},
        {"open shell of a surface model", "#109=OPEN_SHELL('',(#100));\n#110=SHELL_BASED_SURFACE_MODEL('',(#109));\n", 1,
         1, 1, ""},
        {"single face", "#110=ORIENTED_FACE('',*,#100,.F.);\n", 1, 1, 0, ""},
        {"geometric set without bounded surface", "#110=GEOMETRIC_SET('',(#1));\n", 0, 0, 0, "Failed to create shell"},
        {"point", "#110=CARTESIAN_POINT('',(0.,0.,0.));\n", 1, 0, 0, ""},
        {"other tessellated item", "#110=COORDINATES_LIST('',1,((0.,0.,0.)));\n", 0, 0, 0,
         "Unimplemented tessellated item: #110 coordinates_list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestDesign d(faces + c.item + kContext + "#120=SHAPE_REPRESENTATION('',(#110),#90);\n", "kest_item_kinds");
        ASSERT_TRUE(d.design) << d.messages;
        BuiltShell built(d.at(110), d.at(120));
        // Checked without stopping, so a variant with the wrong result still shows its face count,
        // open flag and messages.
        EXPECT_EQ(built.result, c.result) << built.messages;
        EXPECT_EQ(static_cast<int>(built.mesh->faces.count()), c.faces);
        EXPECT_EQ(built.mesh->flags & kKestMeshOpen, c.open);
        if (*c.message) {
            EXPECT_NE(built.messages.find(c.message), std::string::npos) << built.messages;
        }
    }
}

TEST(KestShell, OrientationFlagsOfFaceSurfaces)
{
    struct Case {
        const char* name;
        const char* face;  // the face of the shell is #102
        // The flag written on the face surface itself; wrapping it in oriented faces does not
        // change it.
        int sameSense;
        // The flag of the face surface turned over once for each ORIENTED_FACE with .F. around it.
        int sense;
    };
    // Worked through: .T. with one reversal gives sameSense 1 and sense 0, .F. with one reversal
    // gives 0 and 1, and .T. with two reversals is back at 1 and 1. The first two rows have no
    // wrapper, so there the two flags agree.
    const Case cases[] = {
        {"face along its surface", "#102=FACE_SURFACE('',(#12),#22,.T.);\n", 1, 1},
        {"face against its surface", "#102=FACE_SURFACE('',(#12),#22,.F.);\n", 0, 0},
        {"reversed face along its surface",
         "#101=FACE_SURFACE('',(#12),#22,.T.);\n#102=ORIENTED_FACE('',*,#101,.F.);\n", 1, 0},
        {"reversed face against its surface",
         "#101=FACE_SURFACE('',(#12),#22,.F.);\n#102=ORIENTED_FACE('',*,#101,.F.);\n", 0, 1},
        {"twice reversed face", "#101=FACE_SURFACE('',(#12),#22,.T.);\n#100=ORIENTED_FACE('',*,#101,.F.);\n"
                                "#102=ORIENTED_FACE('',*,#100,.F.);\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell lists #102 alone, so the inner faces #100 and #101 come into play only through
        // the oriented faces that refer to them.
        KestDesign d(kSquare + c.face + "#110=OPEN_SHELL('',(#102));\n" + kContext +
                         "#120=SHAPE_REPRESENTATION('',(#110),#90);\n",
                     "kest_face_flags");
        ASSERT_TRUE(d.design) << d.messages;
        BuiltShell built(d.at(110), d.at(120));
        ASSERT_EQ(built.mesh->faces.count(), 1u) << built.messages;
        VornSurface* surface = nullptr;
        // Both start at 1, so an expected 0 can only come from the call having written it.
        int sameSense = 1, sense = 1;
        const int made = built.mesh->makeFaceSurface(&surface, &sameSense, &sense, built.mesh->faces[0]->builder);
        // The surface made is the caller's to delete. It is taken over before the checks, so it is
        // released at the end of each round whatever they find.
        std::unique_ptr<VornSurface> owned(surface);
        EXPECT_EQ(made, 1);
        EXPECT_NE(surface, nullptr);
        EXPECT_EQ(sameSense, c.sameSense);
        EXPECT_EQ(sense, c.sense);
    }
}

}  // namespace
