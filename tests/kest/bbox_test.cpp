// Tests of the boxes of STEP edges, loops, faces and curve-bounded surfaces.
#include <gtest/gtest.h>

#include "kest/kest_bbox.h"
#include "merlo/classes/core/stp_curve_bounded_surface.h"
#include "merlo/classes/e-i/stp_edge.h"
#include "merlo/classes/core/stp_edge_loop.h"
#include "merlo/classes/core/stp_face.h"
#include "merlo/classes/j-o/stp_loop.h"
#include "support/kest_meshing.h"

namespace {

const std::string kBoxes =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,2.,3.));\n"
    "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\n"
    // The line's own point lies far from the edge: only the vertices count.
    "#5=CARTESIAN_POINT('',(-7.,8.,9.));\n#6=DIRECTION('',(1.,0.,0.));\n#7=VECTOR('',#6,1.);\n#8=LINE('',#5,#7);\n"
    "#9=EDGE_CURVE('',#3,#4,#8,.T.);\n#10=ORIENTED_EDGE('',*,*,#9,.T.);\n"
    "#11=ORIENTED_EDGE('',*,*,#999,.T.);\n#12=SUBEDGE('',#3,#4,#9);\n"
    "#13=EDGE_LOOP('',(#10));\n#15=CARTESIAN_POINT('',(-1.,5.,0.5));\n#14=POLY_LOOP('',(#1,#2,#15));\n"
    "#16=FACE_OUTER_BOUND('',#13,.T.);\n#17=AXIS2_PLACEMENT_3D('',#1,$,$);\n#18=PLANE('',#17);\n"
    "#19=ADVANCED_FACE('',(#16),#18,.T.);\n#20=ORIENTED_FACE('',*,#19,.F.);\n#21=ORIENTED_FACE('',*,#20,.T.);\n"
    // A sphere of radius 2 about (1,1,1) bounded by one vertex.
    "#22=CARTESIAN_POINT('',(1.,1.,1.));\n#23=AXIS2_PLACEMENT_3D('',#22,$,$);\n#24=SPHERICAL_SURFACE('',#23,2.);\n"
    "#25=VERTEX_LOOP('',#3);\n#26=FACE_OUTER_BOUND('',#25,.T.);\n#27=ADVANCED_FACE('',(#26),#24,.T.);\n"
    // Edge over a unit circle about the origin in the xy plane.
    "#30=CARTESIAN_POINT('',(1.,0.,0.));\n#31=VERTEX_POINT('',#30);\n#32=CIRCLE('',#17,1.);\n"
    "#33=EDGE_CURVE('',#31,#31,#32,.T.);\n"
    // Curve-bounded planes: a boundary with extent, and one whose points coincide.
    "#40=POLYLINE('',(#1,#2));\n#41=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#40);\n"
    "#42=BOUNDARY_CURVE('',(#41),.F.);\n#43=CURVE_BOUNDED_SURFACE('',#18,(#42),.F.);\n"
    "#44=POLYLINE('',(#2,#2));\n#45=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#44);\n"
    "#46=BOUNDARY_CURVE('',(#45),.F.);\n#47=CURVE_BOUNDED_SURFACE('',#18,(#46),.F.);\n";

// Faces without bounds on offsets of a non-zero distance: of a sphere of radius 12 by -2, and of a
// biquadratic bump over [0, 2] x [0, 2] by 0.5.
const std::string kUnboundedOffsets =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n#3=SPHERICAL_SURFACE('',#2,12.);\n"
    "#4=OFFSET_SURFACE('',#3,-2.,.F.);\n#5=ADVANCED_FACE('',(),#4,.T.);\n"
    "#100=CARTESIAN_POINT('',(0.,0.,0.));\n#101=CARTESIAN_POINT('',(0.,1.,0.));\n#102=CARTESIAN_POINT('',(0.,2.,0.));\n"
    "#110=CARTESIAN_POINT('',(1.,0.,0.));\n#111=CARTESIAN_POINT('',(1.,1.,1.));\n#112=CARTESIAN_POINT('',(1.,2.,0.));\n"
    "#120=CARTESIAN_POINT('',(2.,0.,0.));\n#121=CARTESIAN_POINT('',(2.,1.,0.));\n#122=CARTESIAN_POINT('',(2.,2.,0.));\n"
    "#140=B_SPLINE_SURFACE_WITH_KNOTS('',2,2,((#100,#101,#102),(#110,#111,#112),(#120,#121,#122)),"
    ".UNSPECIFIED.,.F.,.F.,.F.,(3,3),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
    "#141=OFFSET_SURFACE('',#140,0.5,.F.);\n#142=ADVANCED_FACE('',(),#141,.T.);\n"
    "#200=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
    "#201=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#200)) REPRESENTATION_CONTEXT('','3D') );\n"
    "#202=SHAPE_REPRESENTATION('',(#5,#142),#201);\n";

// The design, read once for the whole program.
KestDesign& design()
{
    static KestDesign* read = new KestDesign(kBoxes, "kest_boxes");
    return *read;
}
VornObject* at(uint32_t id) { return design().at(id); }

void expect_box(const VornBox3* box, const VornBox3& expected, const char* what)
{
    ASSERT_TRUE(box) << what;
    const double got[6] = {box->xmin, box->ymin, box->zmin, box->xmax, box->ymax, box->zmax};
    const double want[6] = {expected.xmin, expected.ymin, expected.zmin, expected.xmax, expected.ymax, expected.zmax};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << what << " " << k;
}

VornBox3 make_box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    VornBox3 b;
    b.xmin = x0, b.ymin = y0, b.zmin = z0, b.xmax = x1, b.ymax = y1, b.zmax = z1;
    return b;
}

TEST(Boxes, EdgesAndLoops)
{
    ASSERT_TRUE(design().design) << design().messages;
    const VornBox3 segment = make_box(0, 0, 0, 1, 2, 3);
    expect_box(get_bounding_box(kest_as<stp_edge>(at(9)), nullptr), segment, "line edge");
    expect_box(get_bounding_box(kest_as<stp_edge>(at(10)), nullptr), segment, "oriented edge");
    // A curved edge is bounded by its spline's control points.
    expect_box(get_bounding_box(kest_as<stp_edge>(at(33)), nullptr), make_box(-1, -1, 0, 1, 1, 0), "circle edge");

    // An element that cannot be had gives an empty box, not a failure.
    const VornBox3* lost = get_bounding_box(kest_as<stp_edge>(at(11)), nullptr);
    ASSERT_TRUE(lost);
    EXPECT_FALSE(vorn_box3_is_set(*lost));

    std::string text = capture_messages([&] { EXPECT_EQ(get_bounding_box(kest_as<stp_edge>(at(12)), nullptr), nullptr); });
    EXPECT_NE(text.find("get_bounding_box(edge): unexpected case, type=subedge"), std::string::npos) << text;

    // A loop is computed once and answers the same box afterwards.
    auto* loop = kest_as<stp_loop>(at(13));
    const VornBox3* first = get_loop_bounding_box(loop, nullptr);
    expect_box(first, segment, "edge loop");
    EXPECT_TRUE(kest_bbox_mgr_make(at(13))->computed);
    EXPECT_EQ(get_loop_bounding_box(loop, nullptr), first);

    expect_box(get_loop_bounding_box(kest_as<stp_loop>(at(14)), nullptr), make_box(-1, 0, 0, 1, 5, 3), "poly loop");
    expect_box(get_loop_bounding_box(kest_as<stp_loop>(at(25)), nullptr), make_box(0, 0, 0, 0, 0, 0), "vertex loop");
    EXPECT_EQ(kest_bbox_mgr_make(nullptr), nullptr);
}

TEST(Boxes, FacesAndCurveBoundedSurfaces)
{
    const VornBox3 segment = make_box(0, 0, 0, 1, 2, 3);
    // Oriented faces are unwrapped down to the advanced face.
    expect_box(get_trim_bouning_box(kest_as<stp_face>(at(21)), nullptr), segment, "wrapped face");
    VornBox3 out;
    EXPECT_EQ(get_face_estimated_bbox(&out, kest_as<stp_face>(at(21)), nullptr), 1);
    expect_box(&out, segment, "estimated face box");

    // A face bounded by a single vertex takes the control-point box of its sphere.
    EXPECT_EQ(get_face_estimated_bbox(&out, kest_as<stp_face>(at(27)), nullptr), 1);
    expect_box(&out, make_box(-1, -1, -1, 3, 3, 3), "sphere face");

    auto* bounded = kest_as<stp_curve_bounded_surface>(at(43));
    expect_box(kest_mesh_get_trim_bounding_box(bounded, nullptr), segment, "boundaries");
    EXPECT_EQ(get_estimated_bbox(&out, bounded, nullptr), 1);
    expect_box(&out, segment, "estimated boundaries");

    std::string text = capture_messages([&] {
        EXPECT_EQ(get_estimated_bbox(&out, kest_as<stp_curve_bounded_surface>(at(47)), nullptr), 0);
    });
    EXPECT_NE(text.find("get_estimated_bbox: not yet implemented for degenerate cases"), std::string::npos) << text;
    EXPECT_FALSE(vorn_box3_is_set(out));
}

// A face without bounds on an offset is boxed by its basis's box widened by the distance: every point
// of its mesh lies in that box. (It was taken for an unsupported surface, and the sphere's face lost.)
TEST(Boxes, UnboundedFacesOnOffsetsHoldTheirMeshes)
{
    const KestDesign read(kUnboundedOffsets, "kest_unbounded_offsets");
    ASSERT_TRUE(read.design) << read.messages;
    struct Case {
        uint32_t face;
        VornBox3 box;  // the basis's control points widened by the distance
    };
    const Case cases[] = {
        {5, make_box(-14, -14, -14, 14, 14, 14)},
        {142, make_box(-0.5, -0.5, -0.5, 2.5, 2.5, 1.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        VornBox3 box;
        std::unique_ptr<KestMesh> mesh;
        const std::string messages = capture_messages([&] {
            EXPECT_EQ(get_face_estimated_bbox(&box, kest_as<stp_face>(read.at(c.face)), nullptr), 1);
            mesh.reset(kest_mesh_make(read.at(c.face), read.at(202), nullptr, nullptr));
        });
        EXPECT_EQ(messages, "");
        expect_box(&box, c.box, "offset face");
        ASSERT_TRUE(mesh);
        ASSERT_EQ(kest_face_facets(*mesh).size(), 1u);
        EXPECT_GT(kest_face_facets(*mesh)[0], 0);
        const double tol = 1e-9;
        for (uint32_t v = 0; v < mesh->getVertexCount(); ++v) {
            double p[3];
            mesh->getVertex(p, static_cast<int32_t>(v));
            EXPECT_TRUE(vorn_box3_contains(&box, p, tol)) << v << ": " << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

}  // namespace
