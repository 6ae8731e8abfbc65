// Tests of the curve classes: point-to-parameter round trips on grids, boxes holding sampled points,
// chord tolerance of samples, bounded searches, and the curve-slot functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../support/message_capture.h"
#include "vorn/geom/VornCurveCircle.h"
#include "vorn/geom/VornHyperbolaCurve.h"
#include "vorn/geom/VornNurbsCurve.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/nurbs_create.h"
#include "vorn/geom/points.h"

namespace {

// The unset value plays two parts here: stored in a hyperbola's start or end it means that end is
// open, and returned by closestParam it means no parameter was found within the tolerance. A
// search result therefore has to be compared with it before being passed to eval.
const double kU = kVornUnset;

// The z given here has squared length 1.0069 and a dot product of 0.3 with x, so the inputs are
// not an orthonormal frame themselves. Curves placed with it lie off the coordinate planes, which
// keeps box and projection errors from hiding behind zero coordinates.
VornTransform tilted() {
  VornTransform m;
  const double origin[3] = {1, -2, 3}, z[3] = {0.3, 0.4, 0.87}, x[3] = {1, 0, 0};
  vorn_transform_from_axes(&m, origin, z, x);
  return m;
}

// The caller owns the returned curve and releases it with vorn_curve_free or delete. The checks in
// this helper are EXPECT, since gtest's ASSERT macros return void and do not compile in a function
// that returns a value.
VornHyperbolaCurve* hyperbola(double start, double end) {
  VornCurveImpl* c = nullptr;
  VornTransform m = tilted();
  // The same dummy point is passed for both trim ends; whatever ends come of it are overwritten
  // below.
  const double none[3] = {0, 0, 0};
  EXPECT_TRUE(vorn_curve_new_hyperbola(&c, 2, 1, &m, 1e-9, none, none));
  auto* h = static_cast<VornHyperbolaCurve*>(c);
  h->start = start;
  h->end = end;
  return h;
}

// The creator hands back two pointers, the curve and the spline inside it, so filling *spline
// fills the curve that is returned. The 15 numbers are five xyz points; at degree 3 that leaves 5
// - 3 - 1 = 1 inner knot.
VornCurveImpl* spline_curve() {
  VornCurveImpl* c = nullptr;
  VornNurbs* spline = nullptr;
  EXPECT_TRUE(vorn_curve_new_nurbs(&c, &spline));
  const double pts[] = {0, 0, 0, 1, 2, 0, 3, -1, 1, 4, 1, 0, 6, 0, 2};
  VornVec<double> list;
  for (double x : pts) list.append(x);
  EXPECT_TRUE(vorn_mesh_create_quasi_uniform_curve(*spline, 3, list, nullptr));
  return c;
}

// The cast is unchecked, so these two helpers may be given curves from spline_curve() and no other
// kind.
double spline_lo(const VornCurveImpl* c) { return static_cast<const VornNurbsCurve*>(c)->spline.minU(); }
double spline_hi(const VornCurveImpl* c) { return static_cast<const VornNurbsCurve*>(c)->spline.maxU(); }

TEST(EdgeCurves, ClosestParameterRoundTripsOnGrids) {
  struct Row { const char* name; VornCurveImpl* curve; double lo, hi; } rows[] = {
      {"hyperbola", hyperbola(-1.5, 2.0), -1.5, 2.0},
      {"hyperbola, parameters falling", hyperbola(1.0, -0.5), 1.0, -0.5},
      {"spline", spline_curve(), 0, 0},
  };
  // The spline's range comes from its knots, so it is filled in once the curve exists. The index 2
  // is tied to the row order above.
  rows[2].lo = spline_lo(rows[2].curve);
  rows[2].hi = spline_hi(rows[2].curve);
  for (Row& r : rows) {
    for (int i = 0; i <= 16; ++i) {
      // In the falling row lo is above hi, so t steps down from 1.0 to -0.5 with the same formula.
      const double t = r.lo + (r.hi - r.lo) * i / 16;
      double p[3], q[3];
      ASSERT_TRUE(r.curve->eval(p, t));
      const double back = r.curve->closestParam(p, 1e-8);
      ASSERT_NE(back, kU) << r.name << " at " << t;
      ASSERT_TRUE(r.curve->eval(q, back));
      EXPECT_LT(vorn_pt3_distance(p, q), 1e-8) << r.name << " at " << t;
      // The position check alone would accept another parameter that lands on the same point; this
      // one demands the original parameter back.
      EXPECT_NEAR(back, t, 1e-6) << r.name;
    }
    vorn_curve_free(&r.curve);
  }
}

TEST(EdgeCurves, CircleParameterRoundTripsOnGrids) {
  for (VornUnitId unit : {kVornUnitRadian, static_cast<VornUnitId>(21)}) {
    VornCurveCircle c(tilted(), 2.5, unit);
    // The end is asked of the circle because a full turn depends on the unit, and the tolerance
    // below scales with it for the same reason.
    const double end = c.endParam();
    for (int i = 0; i < 24; ++i) {  // the end itself is the start again
      const double t = end * i / 24;
      double p[3];
      ASSERT_TRUE(c.eval(p, nullptr, nullptr, t));
      EXPECT_NEAR(c.paramOf(p, kU, kU, 1e-9), t, 1e-9 * end) << unit << " " << t;
    }
  }
}

// Every sampled point of a curve lies in the box the curve reports.
TEST(EdgeCurves, BoxesContainSampledPoints) {
  // The first two hyperbolas cover the same stretch in opposite directions, and the third lies
  // wholly at negative parameters.
  VornCurveImpl* curves[] = {hyperbola(-0.5, 2.0), hyperbola(2.0, -0.5), hyperbola(-2.5, -1.0), spline_curve()};
  for (VornCurveImpl*& c : curves) {
    VornBox3 box;
    ASSERT_EQ(vorn_curve_add_to_box(&c, &box), 1);
    VornVec<double> params;
    ASSERT_GT(vorn_curve_sample(&c, &params, 1e-4, 4), 0);
    // Nine points are probed across each sample interval, so a box that merely enclosed the
    // samples would fail where the curve bulges between them. The i + 1 form also keeps the loop
    // empty when there are no samples.
    for (uint32_t i = 0; i + 1 < params.count(); ++i)
      for (int k = 0; k <= 8; ++k) {
        const double t = params[i] + (params[i + 1] - params[i]) * k / 8;
        double p[3];
        ASSERT_TRUE(c->eval(p, t));
        // Since c is a reference into the array, the address difference gives the curve's index.
        EXPECT_TRUE(vorn_box3_contains(&box, p, 1e-9)) << "curve " << (&c - curves) << " t = " << t;
      }
    vorn_curve_free(&c);
  }
  VornCurveCircle circle(tilted(), 3, kVornUnitRadian);
  VornBox3 box;
  // The arc spans 3.7 radians, more than half a turn, so a coordinate that varies along it has an
  // extreme inside the arc; boxing the two end points would not be enough.
  ASSERT_TRUE(circle.addToBox(&box, 0.3, 4.0));
  VornVec<double> params;
  ASSERT_TRUE(circle.sampleParams(&params, nullptr, 0.3, 4.0, 1e-4));
  for (double t : params) {
    double p[3];
    circle.eval(p, nullptr, nullptr, t);
    EXPECT_TRUE(vorn_box3_contains(&box, p, 1e-9)) << t;
  }
}

TEST(EdgeCurves, HyperbolaSamplesKeepTheChordTolerance) {
  VornHyperbolaCurve* h = hyperbola(-2, 2.5);
  VornVec<double> params;
  const int n = h->sampleParams(&params, 1e-3, 4);
  ASSERT_EQ(n, static_cast<int>(params.count()));
  // Both ends are compared exactly, so the last sample has to be the stored end and not a sum of
  // rounded steps.
  EXPECT_EQ(params[0], -2);
  EXPECT_EQ(params[params.count() - 1], 2.5);
  for (uint32_t i = 0; i + 1 < params.count(); ++i) {
    // Strictly rising parameters also rule out duplicates, which would leave the chord below
    // without a direction.
    ASSERT_LT(params[i], params[i + 1]);
    double a[3], b[3], m[3], f[3];
    h->eval(a, params[i]);
    h->eval(b, params[i + 1]);
    h->eval(m, (params[i] + params[i + 1]) / 2);
    // The curve point at the middle parameter is projected onto the chord's line; its distance
    // from the foot is the measured chord error.
    vorn_pt3_project_on_line(f, nullptr, a, b, m);
    EXPECT_LT(vorn_pt3_distance(m, f), 1e-3);
  }
  delete h;
}

TEST(EdgeCurves, HyperbolaWithAnOpenEndIsNotBoundedOrSampled) {
  // One open end is enough for refusal, although the other is set to 1.0. The refusal must also
  // leave the box unset and the list empty.
  VornHyperbolaCurve* h = hyperbola(kU, 1.0);
  VornBox3 box;
  EXPECT_FALSE(h->addToBox(&box));
  EXPECT_FALSE(vorn_box3_is_set(box));
  VornVec<double> params;
  EXPECT_EQ(h->sampleParams(&params, 1e-3, 4), 0);
  EXPECT_EQ(params.count(), 0u);
  delete h;
}

// Searches that can never meet their tolerance stop and say so instead of halving for ever.
TEST(EdgeCurves, HyperbolaSearchesEndForUnreachableTolerances) {
  VornHyperbolaCurve* h = hyperbola(-1, 1);
  const double far[3] = {100, 100, 100};
  EXPECT_EQ(h->closestParam(far, 1e-6), kU);
  double p[3];
  h->eval(p, 0.3);
  // At zero tolerance even a point evaluated from the curve itself gets the unset answer.
  EXPECT_EQ(h->closestParam(p, 0.0), kU);
  // No chord can satisfy these tolerances, so something other than the tolerance has to end the
  // subdivision, and the list must still reach the curve's end.
  for (double tol : {0.0, -1.0}) {
    VornVec<double> params;
    const int n = h->sampleParams(&params, tol, 4);
    EXPECT_GT(n, 2);
    EXPECT_EQ(params[params.count() - 1], 1.0);
  }
  delete h;
}

TEST(EdgeCurves, NewHyperbolaIsTrimmedByItsPoints) {
  VornTransform m = tilted();
  VornHyperbolaCurve probe;
  probe.a = 2;
  probe.b = 1;
  // The matrix holds its axes and origin in groups of four: x from e[0], y from e[4], z from e[8],
  // origin from e[12]. The probe thus lies where the creator will put its own curve, and its
  // points have known parameters.
  for (int k = 0; k < 3; ++k) probe.centre[k] = m.e[12 + k], probe.xAxis[k] = m.e[k], probe.yAxis[k] = m.e[4 + k];
  double p1[3], p2[3];
  probe.eval(p1, -0.7);
  probe.eval(p2, 1.9);
  VornCurveImpl* c = nullptr;
  ASSERT_TRUE(vorn_curve_new_hyperbola(&c, 2, 1, &m, 1e-9, p1, p2));
  auto* h = static_cast<VornHyperbolaCurve*>(c);
  EXPECT_NEAR(h->start, -0.7, 1e-6);
  EXPECT_NEAR(h->end, 1.9, 1e-6);
  EXPECT_FALSE(h->sense);
  // Reversing a hyperbola toggles the sense only.
  EXPECT_TRUE(vorn_curve_reverse(&c));
  EXPECT_TRUE(h->sense);
  EXPECT_NEAR(h->start, -0.7, 1e-6);
  // Freeing through the slot also nulls it, which lets the same variable take the next curve.
  vorn_curve_free(&c);
  EXPECT_EQ(c, nullptr);
  // A trim point off the curve leaves its end open.
  const double off[3] = {50, 50, 50};
  ASSERT_TRUE(vorn_curve_new_hyperbola(&c, 2, 1, &m, 1e-9, p1, off));
  EXPECT_EQ(static_cast<VornHyperbolaCurve*>(c)->end, kU);
  vorn_curve_free(&c);
  // Asked for, an end whose point lies off the curve (here off its plane) takes the parameter nearest it.
  double nearby[3];
  probe.eval(nearby, 1.9);
  // The shift runs along the plane's normal, so the nearest parameter stays 1.9, while 1e-3 is a
  // million times the 1e-9 tolerance that would otherwise leave the end open.
  for (int k = 0; k < 3; ++k) nearby[k] += 1e-3 * m.e[8 + k];
  ASSERT_TRUE(vorn_curve_new_hyperbola(&c, 2, 1, &m, 1e-9, p1, nearby, true));
  EXPECT_NEAR(static_cast<VornHyperbolaCurve*>(c)->start, -0.7, 1e-6);
  EXPECT_NEAR(static_cast<VornHyperbolaCurve*>(c)->end, 1.9, 1e-6);
  vorn_curve_free(&c);
}

TEST(EdgeCurves, SplineCurveReversesItsDirection) {
  VornCurveImpl* c = spline_curve();
  const double lo = spline_lo(c), hi = spline_hi(c);
  double before[3], after[3];
  ASSERT_TRUE(c->eval(before, lo + 0.3 * (hi - lo)));
  ASSERT_TRUE(vorn_curve_reverse(&c));
  EXPECT_TRUE(c->sense);
  // Reversal keeps the range and mirrors the parameter within it, so the point at 30% from the
  // start is now found at 30% from the end. The range was read before the reversal.
  ASSERT_EQ(vorn_curve_eval(&c, after, hi - 0.3 * (hi - lo)), 1);
  EXPECT_LT(vorn_pt3_distance(before, after), 1e-12);
  vorn_curve_free(&c);
}

TEST(EdgeCurves, EmptySlotAnswersZero) {
  // The slot's address is valid and the pointer in it is null; the slot functions must answer
  // false or 0 without touching a curve.
  VornCurveImpl* none = nullptr;
  double p[3];
  VornBox3 box;
  VornVec<double> params;
  EXPECT_FALSE(vorn_curve_reverse(&none));
  EXPECT_EQ(vorn_curve_eval(&none, p, 0), 0);
  EXPECT_EQ(vorn_curve_add_to_box(&none, &box), 0);
  EXPECT_EQ(vorn_curve_sample(&none, &params, 1e-3, 4), 0);
}

}  // namespace
