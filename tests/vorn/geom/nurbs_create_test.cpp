// Tests of the spline creators: knot schemes, analytic curves and surfaces against their rational forms,
// refusals, and point inversion on every creator's output.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "tests/vorn/geom/nurbs_test_util.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_circle.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/nurbs_eval.h"

namespace {

// Parameter on a nine-point-circle parameterised spline of the point at angle theta from its start.
double tOf(double theta) { return dt_circle_param_of_angle(theta); }

// The points are packed as x, y, z in one flat list of 3n numbers. Their x rises steadily, so a
// spline through this control net with positive weights does not pass the same point twice, which
// the inversion test relies on for a clear answer.
VornVec<double> samplePoints(int n)
{
    VornVec<double> p;
    for (int i = 0; i < n; ++i) {
        p.append(i);
        p.append(std::sin(1.3 * i));
        p.append(0.25 * i * i);
    }
    return p;
}

// The axes are perpendicular but not of unit length, with lengths sqrt(3) and sqrt(2). Tests that
// expect a unit normal or true radii therefore also depend on the transform normalising them.
VornTransform placement()
{
    VornTransform m;
    const double origin[3] = {1, 2, 3}, z[3] = {1, 1, 1}, x[3] = {1, -1, 0};
    vorn_transform_from_axes(&m, origin, z, x);
    return m;
}

// Largest distance between the spline and an analytic surface f(theta, phi) over a grid of angles,
// the spline taken at the nine-point-circle parameters of the angles.
double gapToAnalytic(const VornNurbs& s, double thetaSpan, double phiSpan, double vScale,
                     const std::function<void(double, double, double*)>& f)
{
    double worst = 0.0;
    for (int i = 0; i <= 24; ++i)
        for (int j = 0; j <= 12; ++j) {
            const double theta = thetaSpan * i / 24, phi = phiSpan * j / 12;
            double p[3], q[3];
            // The end of a full turn in theta is passed as 1.0 outright instead of being derived
            // from the angle. For the second parameter vScale acts as a switch: zero passes phi
            // through as a linear parameter, anything else converts it as an angle.
            s.eval(p, i == 24 && thetaSpan == 2 * kVornPi ? 1.0 : tOf(theta), vScale == 0 ? phi : tOf(phi));
            f(theta, phi, q);
            worst = std::fmax(worst, dist3(p, q));
        }
    return worst;
}

}  // namespace

TEST(NurbsCreate, KnotSchemesOfTheCurveCreators)
{
    // The row list pins the knots after creation. A cubic Bezier of 7 points has (7 - 1) / 3 = 2
    // pieces, so its inner knot appears three times. The polyline of one point still gets four
    // knots, which at order 2 means two control points.
    struct Row {
        const char* caption;
        std::function<int(VornNurbs&)> make;
        std::vector<double> knots;
    } rows[] = {
        {"polyline of 3 points", [](VornNurbs& o) { return vorn_mesh_create_polyline(o, samplePoints(3)); }, {0, 0, 1, 2, 2}},
        {"polyline of 1 point", [](VornNurbs& o) { return vorn_mesh_create_polyline(o, samplePoints(1)); }, {0, 0, 1, 1}},
        {"polyline of no point", [](VornNurbs& o) { return vorn_mesh_create_polyline(o, VornVec<double>()); }, {0, 0}},
        {"Bezier cubic, 7 points",
         [](VornNurbs& o) { return vorn_mesh_create_bezier_curve(o, 3, samplePoints(7), nullptr); },
         {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}},
        {"quasi-uniform quadratic, 5 points",
         [](VornNurbs& o) { return vorn_mesh_create_quasi_uniform_curve(o, 2, samplePoints(5), nullptr); },
         {0, 0, 0, 1, 2, 3, 3, 3}},
        {"uniform cubic, 6 points",
         [](VornNurbs& o) { return vorn_mesh_create_uniform_curve(o, 3, samplePoints(6), nullptr); },
         {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}},
        {"with knots",
         [](VornNurbs& o) {
             // Distinct knots are expanded by their multiplicities: 3 + 1 + 1 + 3 = 8 knots, which
             // is what 5 points of order 3 need.
             return vorn_mesh_create_curve_with_knots(o, 2, samplePoints(5), nullptr, vec_of<double>({0, 0.5, 2, 3}),
                                                      vec_of<int32_t>({3, 1, 1, 3}));
         },
         {0, 0, 0, 0.5, 2, 3, 3, 3}},
        {"with knots, k - 1 equal at the start",
         [](VornNurbs& o) {
             // The expanded knots are 0, 0, 0, 1, 2, 3, 3, 3, 3. With order 4 the range starts at
             // the fourth knot, so clamping moves the first three from 0 to 1.
             return vorn_mesh_create_curve_with_knots(o, 3, samplePoints(5), nullptr, vec_of<double>({0, 1, 2, 3}),
                                                      vec_of<int32_t>({3, 1, 1, 4}));
         },
         {1, 1, 1, 1, 2, 3, 3, 3, 3}},
    };
    for (Row& row : rows) {
        VornNurbs out;
        ASSERT_EQ(row.make(out), 1) << row.caption;
        VornVec<double> k;
        ASSERT_TRUE(out.getKnotsU(k)) << row.caption;
        EXPECT_EQ(std_of(k), row.knots) << row.caption;
    }
}

TEST(NurbsCreate, UniformCurveKeepsTheUniformGeometry)
{
    const VornVec<double> pts = samplePoints(6);
    // This is the unclamped uniform cubic, written by hand as a reference: order 4, 6 points and
    // the ten knots -3 to 6. Its range runs from knots[3] = 0 to knots[6] = 3, the same as that of
    // the created curve.
    std::vector<double> raw = {1, 3, 4, 6, 0};
    for (int i = -3; i <= 6; ++i) raw.push_back(i);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 6; ++i) raw.push_back(pts[3 * i + j]);
    VornNurbs out;
    ASSERT_EQ(vorn_mesh_create_uniform_curve(out, 3, pts, nullptr), 1);
    // The step 0.125 is exact in binary, so the loop does reach t = 3.0, the end of the range.
    for (double t = 0; t <= 3.0; t += 0.125) {
        double p[3], q[3];
        out.eval(p, t, 0);
        // The reference is evaluated straight from the raw array, so it does not pass through the
        // creator or its clamping.
        vorn_nurbs_eval_point(raw.data(), t, 0, q);
        EXPECT_LT(dist3(p, q), 1e-12) << t;
    }
}

TEST(NurbsCreate, MismatchedInputsAreRefused)
{
    VornNurbs out;
    struct Row {
        const char* caption;
        std::function<int()> make;
        const char* message;
    } rows[] = {
        {"Bezier cubic with 6 points", [&] { return vorn_mesh_create_bezier_curve(out, 3, samplePoints(6), nullptr); },
         "vorn_mesh_create_nurbs_curve: check error"},
        {"knot count off by one",
         [&] {
             // The multiplicities add up to 6 knots, while 5 points of degree 2 need 5 + 3 = 8.
             return vorn_mesh_create_curve_with_knots(out, 2, samplePoints(5), nullptr, vec_of<double>({0, 1}),
                                                      vec_of<int32_t>({3, 3}));
         },
         "vorn_mesh_create_nurbs_curve: check error"},
        {"zero weight",
         [&] {
             // The middle weight is zero while its neighbours are valid, so the check has to look
             // past the first weight.
             VornVec<double> w = vec_of<double>({1, 0, 1});
             return vorn_mesh_create_quasi_uniform_curve(out, 2, samplePoints(3), &w);
         },
         "vorn_mesh_create_nurbs_curve: ctlp error"},
        {"surface net too small",
         [&] { return vorn_mesh_create_quasi_uniform_surface(out, 1, 1, 3, 3, samplePoints(4), nullptr); },
         "Error creating nurbs surface"},
        {"sphere of radius 0", [&] { return vorn_mesh_create_sphere(out, 0.0); }, "create_schere: "},
        {"circle axis along the radius",
         [&] {
             // The start lies on the axis line through the centre, so axis and radius span no
             // plane for the circle.
             const double c[3] = {0, 0, 0}, axis[3] = {1, 0, 0}, s[3] = {2, 0, 0};
             return vorn_mesh_create_circle(out, 2.0, c, axis, s, s, 1e-9);
         },
         "Unable to create circle - axis and radius are complanar"},
        {"circle end without a parameter",
         [&] {
             // The start is valid, so the plane can be built; the NaN shows up when the parameter
             // of the end is solved for.
             const double c[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, s[3] = {2, 0, 0}, e[3] = {NAN, 0, 0};
             return vorn_mesh_create_circle(out, 2.0, c, axis, s, e, 1e-9);
         },
         "solve1: could not solve"},
    };
    for (Row& row : rows) {
        // Starting from -1 keeps a creator that did not answer from being taken for a refusal,
        // which is 0.
        int answer = -1;
        const std::string text = capture_messages([&] { answer = row.make(); });
        EXPECT_EQ(answer, 0) << row.caption;
        EXPECT_NE(text.find(row.message), std::string::npos) << row.caption << ": " << text;
    }
}

TEST(NurbsCreate, CirclesAndArcs)
{
    // The axis has length 2 on purpose: its direction counts, its length must not affect the
    // radius.
    const double c[3] = {1, 2, 3}, axis[3] = {0, 0, 2};
    const double start[3] = {4, 2, 3};
    VornNurbs full, quarter;
    // Equal start and end points ask for the whole circle, with parameters 0 to 1.
    ASSERT_EQ(vorn_mesh_create_circle(full, 3.0, c, axis, start, start, 1e-9), 1);
    EXPECT_EQ(full.minU(), 0.0);
    EXPECT_EQ(full.maxU(), 1.0);
    const double end[3] = {1, 5, 3};
    ASSERT_EQ(vorn_mesh_create_circle(quarter, 3.0, c, axis, start, end, 1e-9), 1);
    // The end (1, 5, 3) lies a quarter turn counter-clockwise from (4, 2, 3), and a quarter turn
    // falls on parameter 0.25.
    EXPECT_NEAR(quarter.maxU(), 0.25, 1e-12);
    for (double theta = 0; theta <= 2 * kVornPi; theta += 0.1) {
        double p[3];
        full.eval(p, tOf(theta), 0);
        const double q[3] = {1 + 3 * std::cos(theta), 2 + 3 * std::sin(theta), 3};
        EXPECT_LT(dist3(p, q), 1e-12) << theta;
    }
    // A start off the plane and off the radius is moved onto the circle.
    const double tilted[3] = {7, 2, 9};
    VornNurbs moved;
    // From the centre the given start is (6, 0, 6). Dropping the part along the axis leaves (6, 0,
    // 0), and scaling that to radius 3 gives (4, 2, 3), the start used above.
    ASSERT_EQ(vorn_mesh_create_circle(moved, 3.0, c, axis, tilted, tilted, 1e-9), 1);
    double p[3];
    moved.eval(p, 0, 0);
    EXPECT_LT(dist3(p, start), 1e-12);
}

TEST(NurbsCreate, EllipsesMatchTheirRationalForm)
{
    const VornTransform m = placement();
    const double a = 5, b = 2;
    // The ellipse point is formed in the local plane and then carried into space by the placement,
    // so the comparison covers the transform as well.
    auto onEllipse = [&](double theta, double* out) {
        const double local[3] = {a * std::cos(theta), b * std::sin(theta), 0};
        vorn_transform_apply_point(out, &m, local);
    };
    VornNurbs e;
    ASSERT_EQ(vorn_mesh_create_ellipse(e, a, b, &m), 1);
    // The zero phi span turns the surface helper into a curve check: phi stays 0 and the same
    // points are visited for each j.
    EXPECT_LT(gapToAnalytic(e, 2 * kVornPi, 0, 0, [&](double t, double, double* q) { onEllipse(t, q); }), 1e-12);

    double s[3], f[3];
    onEllipse(0.5, s);
    onEllipse(2.0, f);
    // Both arcs share their end points, so the middle is what tells the two directions apart.
    for (int sense : {1, 0}) {
        VornNurbs arc;
        ASSERT_EQ(vorn_mesh_create_ellipse_arc(arc, s, f, a, b, &m, sense), 1);
        double p[3], q[3], mid[3];
        arc.eval(p, arc.minU(), 0);
        arc.eval(q, arc.maxU(), 0);
        EXPECT_LT(dist3(p, s), 1e-12);
        EXPECT_LT(dist3(q, f), 1e-12);
        // The middle parameter need not fall on the middle angle, hence the loose bound of 0.5 * b
        // = 1. It still decides the direction, because the two candidate points are opposite each
        // other and at least 2 * b = 4 apart.
        arc.eval(p, 0.5 * (arc.minU() + arc.maxU()), 0);
        // The counter-clockwise arc passes theta = 1.25 side; the other way round passes theta = 1.25 + pi.
        onEllipse(sense ? 1.25 : 1.25 + kVornPi, mid);
        EXPECT_LT(dist3(p, mid), 0.5 * b) << sense;
    }
}

TEST(NurbsCreate, SurfacesOfRevolutionAboutZ)
{
    VornNurbs cyl, sphere, torus;
    // The second size is half the height: 5 gives a cylinder from z = -5 to z = 5, as the first
    // control point shows.
    ASSERT_EQ(vorn_mesh_create_cylinder(cyl, 2.0, 5.0), 1);
    double first[4];
    cyl.getControlPointRaw(first, 0);
    EXPECT_EQ(std::vector<double>(first, first + 3), (std::vector<double>{2, 0, -5}));
    EXPECT_LT(gapToAnalytic(cyl, 2 * kVornPi, 1, 0,
                            [](double t, double v, double* q) {
                                q[0] = 2 * std::cos(t);
                                q[1] = 2 * std::sin(t);
                                q[2] = -5 + 10 * v;
                            }),
              1e-12);
    ASSERT_EQ(vorn_mesh_create_sphere(sphere, 3.0), 1);
    // The meridian is a half circle, so v ends at the parameter of a half turn. It runs from the
    // pole at z = -3 up to the one at z = 3, which is why the expected z is -3 cos(phi).
    EXPECT_EQ(sphere.maxV(), 0.5);
    EXPECT_LT(gapToAnalytic(sphere, 2 * kVornPi, kVornPi, 1,
                            [](double t, double phi, double* q) {
                                q[0] = 3 * std::sin(phi) * std::cos(t);
                                q[1] = 3 * std::sin(phi) * std::sin(t);
                                q[2] = -3 * std::cos(phi);
                            }),
              1e-12);
    ASSERT_EQ(vorn_mesh_create_torus(torus, 4.0, 1.5), 1);
    // The phi span stops 1e-9 short of a full turn because the helper special-cases the closing
    // angle for theta but not for phi.
    EXPECT_LT(gapToAnalytic(torus, 2 * kVornPi, 2 * kVornPi - 1e-9, 1,
                            [](double t, double phi, double* q) {
                                // The radius is negative, so the torus begins on the far side of
                                // the axis: theta = 0, phi = 0 gives x = -5.5.
                                const double r = -(4.0 + 1.5 * std::cos(phi));
                                q[0] = r * std::cos(t);
                                q[1] = r * std::sin(t);
                                q[2] = 1.5 * std::sin(phi);
                            }),
              1e-12);
}

TEST(NurbsCreate, PlanesAndSweptSurfaces)
{
    VornNurbs plane;
    ASSERT_EQ(vorn_mesh_create_plane(plane, nullptr, nullptr), 1);
    VornBox3 box;
    plane.getControlPointBox(&box);
    // With neither a placement nor a box the plane's control points share one x, so it stands
    // perpendicular to the x axis.
    EXPECT_EQ(box.xmax - box.xmin, 0.0);
    const VornTransform m = placement();
    VornBox3 part;
    part.xmin = part.ymin = part.zmin = 0;
    part.xmax = part.ymax = part.zmax = 2;
    ASSERT_EQ(vorn_mesh_create_plane(plane, &m, &part), 1);
    double n[3];
    ASSERT_EQ(plane.normal(n, 0.5, 0.5), 1);
    // The placement's z is (1, 1, 1), so a unit normal has the components 1 / sqrt(3).
    const double s3 = 1 / std::sqrt(3.0);
    // Central differences over 1e-8 of the range: about eight good digits.
    EXPECT_NEAR(n[0], s3, 1e-7);
    EXPECT_NEAR(n[2], s3, 1e-7);
    double centre[3];
    plane.eval(centre, 0.5, 0.5);
    // The middle of the parameter range must land on the placement's origin, even though the box
    // given is centred on (1, 1, 1).
    EXPECT_LT(dist3(centre, m.e + 12), 1e-12);

    // A rational profile swept about an axis: row 0 is the profile itself; every point keeps its distance.
    VornNurbs profile, revolved;
    VornVec<double> w = vec_of<double>({1, 2, 1});
    // The control points have y = 0 and positive x, so the profile starts at angle 0 about the z
    // axis. With three points at degree 2 its range is 0 to 1.
    ASSERT_EQ(vorn_mesh_create_quasi_uniform_curve(profile, 2, vec_of<double>({3, 0, 0, 4, 0, 1, 3, 0, 2}), &w), 1);
    const double axisPoint[3] = {0, 0, 0}, axisDir[3] = {0, 0, 1};
    ASSERT_EQ(vorn_mesh_create_surface_of_revolution(revolved, profile, axisPoint, axisDir), 1);
    for (int j = 0; j < 3; ++j) {
        double a[4], b[4];
        profile.getControlPointRaw(a, j);
        // The profile's direction runs fastest in the surface's net, so indices 0 to 2 are its
        // first row. The loop compares four values in order to cover the weight too.
        revolved.getControlPointRaw(b, j);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-15);
    }
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.4, 0.9}) {
            double p[3], q[3];
            profile.eval(p, u, 0);
            // Here v is a fraction of a turn, made an angle and then a parameter. As atan2 answers
            // between -pi and pi, the expected angle has two forms: v = 0.4 gives -0.8 pi
            // directly, while v = 0.9 gives -1.8 pi, which is read back as 0.2 pi.
            revolved.eval(q, u, tOf(v * 2 * kVornPi));
            EXPECT_NEAR(std::hypot(q[0], q[1]), std::hypot(p[0], p[1]), 1e-12);
            EXPECT_NEAR(q[2], p[2], 1e-12);
            // The turn is negative about the axis direction.
            EXPECT_NEAR(std::atan2(q[1], q[0]), v < 0.5 ? -v * 2 * kVornPi : 2 * kVornPi - v * 2 * kVornPi, 1e-12);
        }
    VornNurbs extruded;
    const double dir[3] = {0, 1, 0};
    // The length 2 is applied to both sides of the profile, so the surface spans 4 in all: v = 0
    // lies 2 behind the profile and v = 1 lies 2 ahead.
    ASSERT_EQ(vorn_mesh_create_extrusion(extruded, profile, 2.0, dir), 1);
    for (double u : {0.0, 0.5, 1.0}) {
        double p[3], lo[3], hi[3];
        profile.eval(p, u, 0);
        extruded.eval(lo, u, 0);
        extruded.eval(hi, u, 1);
        EXPECT_NEAR(lo[1], p[1] - 2, 1e-12);
        EXPECT_NEAR(hi[1], p[1] + 2, 1e-12);
        EXPECT_NEAR(hi[0], p[0], 1e-12);
    }
}

TEST(NurbsCreate, BsplineSurfacesFromNets)
{
    VornNurbs q, k;
    VornVec<double> net;
    // The net is listed with the u index running fastest, 5 points per row and 4 rows.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) {
            net.append(i);
            net.append(j);
            net.append(std::sin(i + 0.5 * j));
        }
    ASSERT_EQ(vorn_mesh_create_quasi_uniform_surface(q, 2, 1, 5, 4, net, nullptr), 1);
    // The explicit knots spell out the quasi-uniform scheme: 3 + 1 + 1 + 3 = 8 in u for 5 points
    // of order 3, and 2 + 1 + 1 + 2 = 6 in v for 4 points of order 2. Both creators must then give
    // the same surface.
    ASSERT_EQ(vorn_mesh_create_surface_with_knots(k, 2, 1, 5, 4, net, nullptr, vec_of<double>({0, 1, 2, 3}),
                                                  vec_of<int32_t>({3, 1, 1, 3}), vec_of<double>({0, 1, 2, 3}),
                                                  vec_of<int32_t>({2, 1, 1, 2})),
              1);
    EXPECT_LT(surface_gap(q, k, 0, 3, 0, 3), 1e-15);
    double corner[3];
    q.eval(corner, 3, 3);
    // Clamped ends make the surface meet its last net point exactly, i = 4 and j = 3, where z is
    // sin(4 + 1.5).
    EXPECT_EQ(std::vector<double>(corner, corner + 3), (std::vector<double>{4, 3, std::sin(5.5)}));
}

TEST(NurbsCreate, PointInversionOnEveryCreatorsOutput)
{
    const VornTransform m = placement();
    // Relative to the centre the end is (0, 3, -3), which is perpendicular to the axis and a
    // quarter turn from the start. Its distance is about 4.24 rather than the radius 3, so the
    // given end is not on the circle itself.
    const double c[3] = {1, 2, 3}, axis[3] = {0, 1, 1}, start[3] = {4, 2, 3}, end[3] = {1, 5, 0};
    std::vector<std::pair<const char*, VornNurbs>> curves(8);
    const double p1[3] = {0, 0, 0}, p2[3] = {1, 2, 3};
    vorn_mesh_create_line_segment(curves[0].second, p1, p2);
    vorn_mesh_create_polyline(curves[1].second, samplePoints(5));
    vorn_mesh_create_bezier_curve(curves[2].second, 2, samplePoints(5), nullptr);
    VornVec<double> w = vec_of<double>({1, 2, 0.5, 1, 3});
    vorn_mesh_create_quasi_uniform_curve(curves[3].second, 3, samplePoints(5), &w);
    vorn_mesh_create_uniform_curve(curves[4].second, 2, samplePoints(6), nullptr);
    vorn_mesh_create_circle(curves[5].second, 3.0, c, axis, start, end, 1e-9);
    vorn_mesh_create_ellipse(curves[6].second, 5, 2, &m);
    double s[3], f[3];
    // The arc takes its ends from the finished ellipse, so the ellipse must be created first. With
    // sense 0 the arc runs backwards from 0.1 through the ellipse's start to 0.7.
    curves[6].second.eval(s, 0.1, 0);
    curves[6].second.eval(f, 0.7, 0);
    vorn_mesh_create_ellipse_arc(curves[7].second, s, f, 5, 2, &m, 0);
    const char* names[] = {"segment", "polyline", "bezier", "quasi-uniform", "uniform", "circle arc", "ellipse", "ellipse arc"};
    for (size_t i = 0; i < curves.size(); ++i) {
        const VornNurbs& cv = curves[i].second;
        // The creators' answers are not tested one by one above; an empty spline here shows which
        // of them failed.
        ASSERT_FALSE(cv.isEmpty()) << names[i];
        for (int j = 0; j <= 16; ++j) {
            const double t = cv.minU() + (cv.maxU() - cv.minU()) * j / 16;
            double p[3], q[3], found = 0;
            cv.eval(p, t, 0);
            ASSERT_EQ(cv.solveNearest(&found, p, 1e-9), 1) << names[i] << " t " << t;
            cv.eval(q, found, 0);
            // Points are compared rather than parameters because the ellipse is closed: t = 0 and
            // t = 1 give the same point, and either is a right answer.
            EXPECT_LT(dist3(p, q), 1e-9) << names[i] << " t " << t;
        }
    }
    // Surfaces: each (u, v) is recovered through the iso curves in both directions.
    std::vector<VornNurbs> surfaces(5);
    vorn_mesh_create_cylinder(surfaces[0], 2, 5);
    vorn_mesh_create_sphere(surfaces[1], 3);
    vorn_mesh_create_torus(surfaces[2], 4, 1.5);
    vorn_mesh_create_plane(surfaces[3], &m, nullptr);
    // The profile is the weighted curve from the list above, so this line needs curves[3] to be
    // filled already.
    vorn_mesh_create_extrusion(surfaces[4], curves[3].second, 2.0, axis);
    for (size_t i = 0; i < surfaces.size(); ++i) {
        const VornNurbs& sf = surfaces[i];
        // The fractions stay inside the range, away from the seams of closed surfaces and the
        // poles of the sphere, where one point has several parameters and the checks on u and v
        // would be ambiguous.
        for (double fu : {0.1, 0.45, 0.8})
            for (double fv : {0.2, 0.6}) {
                const double u = sf.minU() + fu * (sf.maxU() - sf.minU());
                const double v = sf.minV() + fv * (sf.maxV() - sf.minV());
                double p[3];
                sf.eval(p, u, v);
                VornNurbs alongV, alongU;
                // The last argument picks the parameter held fixed: 0 holds u and leaves a curve
                // in v, 1 holds v and leaves a curve in u. Solving on the first therefore yields
                // v, and on the second u.
                ASSERT_EQ(sf.constParamCurve(alongV, u, 0), 1);
                ASSERT_EQ(sf.constParamCurve(alongU, v, 1), 1);
                double tv = 0, tu = 0;
                ASSERT_EQ(alongV.solveNearest(&tv, p, 1e-9), 1) << "surface " << i;
                ASSERT_EQ(alongU.solveNearest(&tu, p, 1e-9), 1) << "surface " << i;
                EXPECT_NEAR(tv, v, 1e-8) << "surface " << i;
                EXPECT_NEAR(tu, u, 1e-8) << "surface " << i;
            }
    }
}
