// Tests of points, placements and edge vertices read from STEP geometry.
#include <gtest/gtest.h>

#include <cfloat>

#include "kest/kest_placement.h"
#include "merlo/classes/a-b/stp_axis1_placement.h"
#include "merlo/classes/a-b/stp_axis2_placement_2d.h"
#include "merlo/classes/c/stp_conic.h"
#include "merlo/classes/core/stp_axis2_placement_3d.h"
#include "merlo/classes/core/stp_cartesian_transformation_operator_3d.h"
#include "merlo/classes/core/stp_cartesian_point.h"
#include "merlo/classes/core/stp_oriented_edge.h"
#include "merlo/classes/core/stp_vertex_point.h"
#include "merlo/classes/select/stp_axis2_placement.h"
#include "merlo/classes/st-z/stp_vector.h"
#include "support/kest_meshing.h"

namespace {

// Elements are stored column by column, four to a column: column 1 sits in t.e[4..6], and column
// 3, the origin, in t.e[12..14]. The fourth element of a column is not looked at here. The
// tolerance of 1e-12 leaves room for the rounding of normalised directions.
void expect_column(const VornTransform& t, int column, const double (&expected)[3], const char* what)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.e[4 * column + i], expected[i], 1e-12) << what << " column " << column;
}

// x, y and z are the expected columns 0 to 2 of the transform and origin is column 3; id is the
// instance number of the placement in the test's data.
struct PlacementCase {
    uint32_t id;
    double x[3], y[3], z[3], origin[3];
    const char* what;
};

TEST(KestPlacement, Axis2Placement3dColumns)
{
    // In #11 both directions need work: the axis (0,0,2) is normalised to (0,0,1), and the
    // reference (3,0,1) loses its part along the axis, leaving (3,0,0), which becomes x = (1,0,0).
    // In #13 the reference equals the axis, so that projection leaves nothing and the default x
    // has to step in.
    KestDesign d("#1=CARTESIAN_POINT('',(1.,2.,3.));\n"
                 "#2=DIRECTION('',(0.,0.,2.));\n#3=DIRECTION('',(3.,0.,1.));\n"
                 "#4=DIRECTION('',(-1.,0.,0.));\n#5=DIRECTION('',(0.,0.,1.));\n#6=DIRECTION('',(0.,0.,0.));\n"
                 "#10=AXIS2_PLACEMENT_3D('',#1,$,$);\n#11=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
                 "#12=AXIS2_PLACEMENT_3D('',#1,#4,$);\n#13=AXIS2_PLACEMENT_3D('',#1,#5,#5);\n"
                 "#14=AXIS2_PLACEMENT_3D('',$,#6,#6);\n",
                 "kest_placement_3d");
    ASSERT_TRUE(d.design) << d.messages;
    // For #12 the axis lies along the default x, so x cannot be taken from there and the expected
    // x is (0,1,0). The y column is z cross x: (-1,0,0) x (0,1,0) = (0,0,-1), which keeps the
    // system right-handed. #14 shows that zero directions and a missing location still succeed and
    // give the identity.
    const PlacementCase cases[] = {
        {10, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, "no axis, no reference"},
        {11, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, "reference projected off the axis"},
        {12, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {1, 2, 3}, "axis along -x"},
        {13, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, "reference parallel to the axis"},
        {14, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, "zero directions, no location"},
    };
    for (const PlacementCase& c : cases) {
        VornTransform t;
        ASSERT_EQ(kest_axis2_placement_3d_transform(&t, kest_as<stp_axis2_placement_3d>(d.at(c.id))), 1) << c.what;
        expect_column(t, 0, c.x, c.what);
        expect_column(t, 1, c.y, c.what);
        expect_column(t, 2, c.z, c.what);
        expect_column(t, 3, c.origin, c.what);
        EXPECT_EQ(t.e[15], 1.0) << c.what;
    }
    // Without a transform to write to the call reports 0, whereas missing or unusable parts of a
    // placement, as in #10 and #14, still give 1.
    EXPECT_EQ(kest_axis2_placement_3d_transform(nullptr, nullptr), 0);
}

// Transformation operators as the schema derives their axes (defaults, axis1 made perpendicular to
// axis3, axis2 to both, keeping its side: a mirror image), and which of them place rigidly.
TEST(KestPlacement, TransformationOperatorsPlaceRigidlyOrSayWhy)
{
    // After the three leading attributes an operator lists axis1, axis2, the origin, the scale
    // and, last, axis3. So #22 sets axis2 alone to (0,-1,0), #23 pairs axis1 (1,0,0) with the
    // slanted axis2 (1,1,0), and #25 has a zero vector as axis1.
    KestDesign d("#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION('',(0.,2.,0.));\n#3=DIRECTION('',(-1.,0.,0.));\n"
                 "#4=DIRECTION('',(0.,0.,1.));\n#5=DIRECTION('',(1.,0.,0.));\n#6=DIRECTION('',(0.,-1.,0.));\n"
                 "#7=DIRECTION('',(1.,1.,0.));\n#8=DIRECTION('',(0.,0.,0.));\n"
                 "#20=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,$,#1,$,$);\n"
                 "#21=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#2,#3,#1,1.,#4);\n"
                 "#22=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,#6,#1,$,$);\n"
                 "#23=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#5,#7,#1,$,#4);\n"
                 "#24=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#5,#6,#1,2.,#4);\n"
                 "#25=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#8,$,#1,$,$);\n"
                 "#26=AXIS2_PLACEMENT_3D('',#1,#5,$);\n",
                 "kest_placement_operator");
    ASSERT_TRUE(d.design) << d.messages;
    // The columns include the scale: #24 at scale 2 has x = (2,0,0) and y = (0,-2,0). A mirror
    // image counts as rigid, since #22 has y = (0,-1,0) beside the default x and z and is still
    // accepted.
    const struct {
        uint32_t id;
        double x[3], y[3], z[3];  // the operator's columns
        // The answer expected from kest_rigid_placement_transform only; the plain operator
        // transform is expected to give None for all five rows.
        KestPlacementFault rigid;
        const char* what;
    } cases[] = {
        {20, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, KestPlacementFault::None, "no axes"},
        {21, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, KestPlacementFault::None, "a quarter turn"},
        {22, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, KestPlacementFault::None, "a mirror image by axis2 alone"},
        {23, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, KestPlacementFault::Skewed, "axis2 not at right angles to axis1"},
        {24, {2, 0, 0}, {0, -2, 0}, {0, 0, 2}, KestPlacementFault::Scaled, "at scale 2"},
    };
    for (const auto& c : cases) {
        auto* op = kest_as<stp_cartesian_transformation_operator_3d>(d.at(c.id));
        VornTransform t;
        // The plain transform squares up a slanted axis2 and applies a scale without complaint.
        // For #23 it takes (1,0,0) out of (1,1,0), leaving y = (0,1,0); that the file's axes were
        // not at right angles shows only in the rigid check below.
        ASSERT_EQ(kest_transformation_operator_3d_transform(&t, op), KestPlacementFault::None) << c.what;
        expect_column(t, 0, c.x, c.what);
        expect_column(t, 1, c.y, c.what);
        expect_column(t, 2, c.z, c.what);
        // The origin stays (1,2,3) in the scaled row too: the scale multiplies the axes, not the
        // origin.
        expect_column(t, 3, {1, 2, 3}, c.what);
        VornTransform rigid;
        EXPECT_EQ(kest_rigid_placement_transform(&rigid, d.at(c.id)), c.rigid) << c.what;
        if (c.rigid == KestPlacementFault::None) {
            // Compared exactly, not within a tolerance: an accepted operator must give the same
            // sixteen numbers by both routes.
            for (int i = 0; i < 16; ++i) EXPECT_EQ(rigid.e[i], t.e[i]) << c.what << " " << i;
        }
    }
    VornTransform t;
    // A zero axis1 is refused by the plain transform itself, unlike a zero direction in an axis
    // placement, which falls back to a default.
    EXPECT_EQ(kest_transformation_operator_3d_transform(
                  &t, kest_as<stp_cartesian_transformation_operator_3d>(d.at(25))),
              KestPlacementFault::Skewed);
    // The rigid check also takes an ordinary axis placement: #26 has its axis along x, so column 2
    // is (1,0,0). An entity of another kind, such as the point #1, and a null object both give
    // NotAPlacement.
    EXPECT_EQ(kest_rigid_placement_transform(&t, d.at(26)), KestPlacementFault::None);
    expect_column(t, 2, {1, 0, 0}, "axis placement");
    EXPECT_EQ(kest_rigid_placement_transform(&t, d.at(1)), KestPlacementFault::NotAPlacement);
    EXPECT_EQ(kest_rigid_placement_transform(&t, nullptr), KestPlacementFault::NotAPlacement);
}

TEST(KestPlacement, OtherPlacementsAndTheSelect)
{
    // #7 and #9 are circles used only to reach a placement through the select type of their
    // position: #7 holds the 2D placement #3 and #9 the 3D placement #8.
    KestDesign d("#1=CARTESIAN_POINT('',(5.,6.));\n#2=DIRECTION('',(0.,2.));\n"
                 "#3=AXIS2_PLACEMENT_2D('',#1,#2);\n"
                 "#4=CARTESIAN_POINT('',(1.,2.,3.));\n#5=DIRECTION('',(1.,0.,0.));\n"
                 "#6=AXIS1_PLACEMENT('',#4,#5);\n"
                 "#7=CIRCLE('',#3,1.);\n#8=AXIS2_PLACEMENT_3D('',#4,#5,$);\n#9=CIRCLE('',#8,1.);\n",
                 "kest_placement_other");
    ASSERT_TRUE(d.design) << d.messages;

    VornTransform2 t2;
    ASSERT_EQ(kest_placement_2d_transform2(&t2, kest_as<stp_axis2_placement_2d>(d.at(3))), 1);
    // A 2D transform has three elements to a column. The reference (0,2) is normalised to x =
    // (0,1), y is x turned a quarter to the left, (-1,0), and the origin (5,6) stands in elements
    // 6 and 7.
    const double expected2[9] = {0, 1, 0, -1, 0, 0, 5, 6, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(t2.e[i], expected2[i], 1e-12) << i;

    // The 2D placement through the select of a circle, embedded in z = 0.
    VornTransform t;
    ASSERT_EQ(kest_placement_transform(&t, kest_as<stp_conic>(d.at(7))->position), 1);
    expect_column(t, 0, {0, 1, 0}, "2d x");
    expect_column(t, 1, {-1, 0, 0}, "2d y");
    expect_column(t, 2, {0, 0, 1}, "2d z");
    expect_column(t, 3, {5, 6, 0}, "2d origin");

    // The axis is (1,0,0) with no reference, so x again moves to (0,1,0), as it does for an axis
    // along -x.
    ASSERT_EQ(kest_placement_transform(&t, kest_as<stp_conic>(d.at(9))->position), 1);
    expect_column(t, 0, {0, 1, 0}, "3d select x");
    expect_column(t, 2, {1, 0, 0}, "3d select z");

    // An axis1 placement fixes only its z direction. The x and y expected here are the ones an
    // axis2 placement with the same axis and no reference gets.
    ASSERT_EQ(kest_axis1_placement_transform(&t, kest_as<stp_axis1_placement>(d.at(6))), 1);
    expect_column(t, 0, {0, 1, 0}, "axis1 x");
    expect_column(t, 1, {0, 0, 1}, "axis1 y");
    expect_column(t, 3, {1, 2, 3}, "axis1 origin");

    // A null select counts as success and gives the identity, in contrast to the empty select
    // below. t still holds the axis1 result, where x was (0,1,0), so the check proves that t was
    // rewritten.
    ASSERT_EQ(kest_placement_transform(&t, nullptr), 1);
    expect_column(t, 0, {1, 0, 0}, "null select");
    // A select holding nothing: the identity, and 0 (with a warning).
    stp_axis2_placement empty;
    // Spoils the identity left by the call before, so that the check after the failing call shows
    // it wrote t and did not merely leave it alone.
    t.e[0] = 5.0;
    capture_messages([&] { EXPECT_EQ(kest_placement_transform(&t, &empty), 0); });
    expect_column(t, 0, {1, 0, 0}, "empty select");
    EXPECT_EQ(kest_placement_transform(nullptr, nullptr), 0);
}

TEST(KestPlacement, PointsDirectionsAndEdgeVertices)
{
    // #1 has two coordinates and #2 four, to test reading into three. #11 is a vertex whose
    // geometry is a direction. #13 and #14 name each other as edge element and so form a loop.
    KestDesign d("#1=CARTESIAN_POINT('',(1.,2.));\n#2=CARTESIAN_POINT('',(4.,5.,6.,7.));\n"
                 "#3=VERTEX_POINT('',#1);\n#4=VERTEX_POINT('',#2);\n"
                 "#5=DIRECTION('',(0.,3.,4.));\n#6=VECTOR('',#5,10.);\n#7=LINE('',#1,#6);\n"
                 "#8=EDGE_CURVE('',#3,#4,#7,.T.);\n#9=ORIENTED_EDGE('',*,*,#8,.F.);\n"
                 "#10=ORIENTED_EDGE('',*,*,#9,.T.);\n#11=VERTEX_POINT('',#5);\n"
                 "#12=ORIENTED_EDGE('',*,*,#9,.F.);\n#13=ORIENTED_EDGE('',*,*,#14,.T.);\n"
                 "#14=ORIENTED_EDGE('',*,*,#13,.F.);\n",
                 "kest_placement_points");
    ASSERT_TRUE(d.design) << d.messages;
    double p[3];
    // A missing third coordinate reads as 0; for #2, (4,5,6,7), the fourth is dropped.
    ASSERT_EQ(kest_point(p, kest_as<stp_cartesian_point>(d.at(1))), 1);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(p[2], 0.0);
    ASSERT_EQ(kest_point(p, kest_as<stp_cartesian_point>(d.at(2))), 1);
    EXPECT_EQ(p[2], 6.0);
    EXPECT_EQ(kest_point(nullptr, nullptr), 0);

    // Direction ratios as stored: neither normalised nor scaled by the magnitude.
    ASSERT_EQ(kest_vector_direction(p, kest_as<stp_vector>(d.at(6))), 1);
    // #5 is (0,3,4), of length 5, and #6 has magnitude 10. Normalising would give 0.6 and 0.8,
    // scaling 6 and 8.
    EXPECT_EQ(p[1], 3.0);
    EXPECT_EQ(p[2], 4.0);

    // An oriented edge reaches its edge curve; its orientation plays no part.
    auto* once = kest_as<stp_edge>(d.at(9));
    // #9 is written with .F., yet its start is still #3, the start of the edge curve #8. A caller
    // that wants the direction of travel must apply the orientation itself.
    EXPECT_EQ(static_cast<VornObject*>(kest_edge_start_vertex(once)), d.at(3));
    EXPECT_EQ(static_cast<VornObject*>(kest_edge_end_vertex(once)), d.at(4));
    // The start #3 stands on (1,2), so y is 2; the end #4 would give 5.
    ASSERT_EQ(kest_edge_start_point(p, once), 1);
    EXPECT_EQ(p[1], 2.0);
    // An oriented edge of an oriented edge (written by some exporters) reaches the edge curve too, its
    // orientations composed; a chain that loops back on itself is refused.
    auto* twice = kest_as<stp_edge>(d.at(10));
    EXPECT_EQ(static_cast<VornObject*>(kest_edge_start_vertex(twice)), d.at(3));
    EXPECT_EQ(static_cast<VornObject*>(kest_edge_end_vertex(twice)), d.at(4));
    // Orientations combine along the chain, and two reversals cancel: #9 is .F. and gives false,
    // #10 is .T. over #9 and stays false, #12 is .F. over #9 and gives true.
    const struct {
        int id;
        bool forward;
    } chains[] = {{9, false}, {10, false}, {12, true}};
    for (const auto& c : chains) {
        // Starts as the opposite of the expected answer, so a call that left it untouched would
        // fail.
        bool forward = !c.forward;
        EXPECT_EQ(static_cast<VornObject*>(kest_oriented_edge_element(kest_as<stp_oriented_edge>(d.at(c.id)), &forward)),
                  d.at(8))
            << c.id;
        EXPECT_EQ(forward, c.forward) << c.id;
    }
    // Both ways into the looping chain must return null and not run for ever. The second call also
    // shows that the orientation output can be left out.
    const std::string said = capture_messages([&] {
        EXPECT_EQ(kest_edge_start_vertex(kest_as<stp_edge>(d.at(13))), nullptr);
        EXPECT_EQ(kest_oriented_edge_element(kest_as<stp_oriented_edge>(d.at(13))), nullptr);
    });
    EXPECT_NE(said.find("#13: oriented_edge whose edge_element #14 is itself an oriented_edge"), std::string::npos)
        << said;

    // A vertex whose geometry is no cartesian point, and a missing vertex, read as the origin.
    p[0] = 9;
    // The 9 put in p[0] must be overwritten: on failure the call returns 0 but still leaves a
    // defined point.
    EXPECT_EQ(kest_vertex_point(p, kest_as<stp_vertex>(d.at(11))), 0);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(kest_vertex_point(p, nullptr), 0);

    EXPECT_EQ(kest_object_colour(d.at(1)), 0xff000000u);
    // DBL_MIN is the smallest positive normal double, not the most negative value, so this
    // fallback is just above zero.
    EXPECT_EQ(kest_object_edge_real(nullptr), DBL_MIN);
}

}  // namespace
