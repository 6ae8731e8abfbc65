// Tests of the VornNurbs handle: sharing and copy on write, cached sizes, control points, knots,
// evaluation at and beyond the range, reversal and reparameterisation.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "tests/vorn/geom/nurbs_test_util.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornTransform.h"

namespace {

// Order 2 on knots 0, 0, 1, 3, 3: three points along x.
VornNurbs polyline3()
{
    // The array holds five header values, then the knots, then all x, all y and all z: 5 + 5 + 9 =
    // 19 values. The header begins with the number of parameters, 1 for a curve; order 2 and three
    // points call for 2 + 3 = 5 knots. Many expected values below follow from x = 0, 1, 5 at the
    // knots 0, 1, 3.
    return nurbs_of({1, 3, 2, 3, 0, 0, 0, 1, 3, 3, 0, 1, 5, 0, 0, 0, 0, 0, 0});
}

// A rational quadratic with three points.
VornNurbs rationalQuadratic()
{
    // The -4 marks points with a weight as fourth coordinate; the weights 1, 0.5, 1 follow all the
    // z values. That makes 5 + 6 + 12 = 23 values.
    return nurbs_of({1, -4, 3, 3, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0.5, 1});
}

// Refills a's array with values where it lies; false when it had to move.
bool refilled_in_place(VornNurbs& a, const std::vector<double>& values)
{
    // The address is taken before allocate, which may move the array. On false the array has
    // already been resized but holds none of the new values, so callers assert the result before
    // they evaluate.
    const double* before = a.data();
    a.allocate(static_cast<uint32_t>(values.size()));
    if (a.data() != before) return false;
    for (size_t i = 0; i < values.size(); ++i) a.data()[i] = values[i];
    return true;
}

}  // namespace

TEST(VornNurbs, EmptyHandle)
{
    // A handle without an array answers 0 for its counts, not the -1 of a damaged array, and can
    // be released and copied like any other.
    VornNurbs empty;
    EXPECT_EQ(empty.controlPointCount(), 0);
    EXPECT_EQ(empty.controlPointCountU(), 0);
    EXPECT_EQ(empty.controlPointCountV(), 0);
    EXPECT_EQ(empty.data(), nullptr);
    empty.release();
    VornNurbs copy(empty);
    EXPECT_TRUE(copy.isEmpty());
}

TEST(VornNurbs, CopiesShareUntilOneChanges)
{
    VornNurbs a = polyline3();
    VornBox3 boxBefore;
    // Read before b is made and changed: were b to go on using a box worked out earlier, its zmax
    // would still be 0 below instead of 9.
    ASSERT_TRUE(a.getControlPointBox(&boxBefore));
    VornNurbs b(a);
    EXPECT_TRUE(b.sharesRecordWith(a));
    const double p[4] = {7, 8, 9, 1};
    // The write is what separates the two: b gets a record of its own first, so point 1 of a must
    // still read (1, 0, 0).
    ASSERT_TRUE(b.putControlPointRaw(p, 1));
    EXPECT_FALSE(b.sharesRecordWith(a));
    double q[4];
    ASSERT_TRUE(a.getControlPointRaw(q, 1));
    EXPECT_EQ(std::vector<double>(q, q + 4), (std::vector<double>{1, 0, 0, 1}));
    VornBox3 boxAfter, boxB;
    ASSERT_TRUE(a.getControlPointBox(&boxAfter));
    EXPECT_EQ(boxAfter.xmax, boxBefore.xmax);
    EXPECT_EQ(boxAfter.zmax, 0.0);
    ASSERT_TRUE(b.getControlPointBox(&boxB));
    EXPECT_EQ(boxB.zmax, 9.0);
    VornVec<double> knots = vec_of<double>({0, 0, 2, 3, 3});
    VornNurbs c(a);
    // Writing knots must separate the copies just as writing a point does, so a keeps its middle
    // knot at 1.
    ASSERT_TRUE(c.putKnotsU(knots));
    VornVec<double> ka;
    ASSERT_TRUE(a.getKnotsU(ka));
    EXPECT_EQ(std_of(ka), (std::vector<double>{0, 0, 1, 3, 3}));
}

TEST(VornNurbs, AllocateReusesAPrivateArray)
{
    VornNurbs a = polyline3();
    EXPECT_EQ(a.controlPointCount(), 3);
    const double* before = a.data();
    // Ten values fit where 19 were, so the array stays put with its old contents. Its header still
    // describes three points, which need all 19, and the count below must therefore fail rather
    // than trust the header.
    a.allocate(10);
    EXPECT_EQ(a.data(), before);
    EXPECT_EQ(a.data()[0], 1.0);
    // The sizes are read again: the array now claims more than its size holds.
    std::string text = capture_messages([&] { EXPECT_EQ(a.controlPointCount(), -1); });
    EXPECT_NE(text.find("internal getting sizes from NURBS"), std::string::npos);
}

TEST(VornNurbs, AnArrayRefilledInPlaceIsEvaluatedAsItsNewSpline)
{
    // Evaluation keeps what it read of the array's layout; refilling the array must drop that.
    // polyline3 in an array with room to spare.
    VornNurbs a = nurbs_of({1, 3, 2, 3, 0, 0, 0, 1, 3, 3, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    double p[3], du[3], dv[3];
    // This first evaluation makes the handle read the curve's layout, which the refill must then
    // invalidate. u = 2 is halfway between the knots 1 and 3, so x is halfway from 1 to 5.
    ASSERT_TRUE(a.eval(p, 2.0, 0));
    EXPECT_DOUBLE_EQ(p[0], 3.0);
    // A bilinear patch over the unit square: eight header values, four knots for u, four for v,
    // then x, y and z of four points, with u running fastest. It maps (u, v) to (u, v, 0), so each
    // expected point is simply its parameters.
    const std::vector<double> plane = {2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1,
                                       0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
    // Had the array moved, the checks below would no longer be about an array refilled in place,
    // so the test stops here.
    ASSERT_TRUE(refilled_in_place(a, plane));
    ASSERT_TRUE(a.eval(p, 0.25, 0.5));
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0.25, 0.5, 0}));
    ASSERT_TRUE(a.evalDerivs(p, du, dv, 0.75, 0.5));
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0.75, 0.5, 0}));
    EXPECT_EQ(std::vector<double>(dv, dv + 3), (std::vector<double>{0, 1, 0}));
    double line[6];
    const double uv[4] = {0.25, 0.5, 0.5, 0.5};
    // Parameters go in as u, v pairs and points come out as x, y, z triples; the result is the
    // number of points. The last argument is 1 here, where both pairs share v, and 0 in the next
    // test, where they share u.
    ASSERT_EQ(a.evalLine(line, uv, 2, 1), 2);
    EXPECT_EQ(std::vector<double>(line, line + 6), (std::vector<double>{0.25, 0.5, 0, 0.5, 0.5, 0}));
}

TEST(VornNurbs, AnArrayRefilledInPlaceWithOtherKnotsIsEvaluatedWithThem)
{
    // Spans and basis values found at a parameter are kept for the array's knots; refilled in place
    // with the same sizes but other knots (the plane x = u over [0, 1], then x = u / 2 over [0, 2]),
    // the array must be evaluated with its new knots at the parameters met before.
    const std::vector<double> unit = {2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1,
                                      0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0};
    std::vector<double> wide = unit;
    // Elements 8 to 11 are the u knots, so they change from 0, 0, 1, 1 to 0, 0, 2, 2. The sizes
    // stay the same, which means that comparing sizes alone could not reveal the change.
    wide[10] = wide[11] = 2;
    VornNurbs a = nurbs_of(unit);
    double p[3], line[6];
    const double uv[4] = {0.5, 0.25, 0.5, 0.75};
    // Single points and lines are both evaluated before the refill, at the very parameters used
    // after it. A span or basis value left over would give x = 0.5 again instead of 0.5 / 2 =
    // 0.25.
    ASSERT_TRUE(a.eval(p, 0.5, 0.25));
    EXPECT_EQ(p[0], 0.5);
    ASSERT_EQ(a.evalLine(line, uv, 2, 0), 2);
    EXPECT_EQ(line[3], 0.5);
    ASSERT_TRUE(refilled_in_place(a, wide));
    ASSERT_TRUE(a.eval(p, 0.5, 0.25));
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0.25, 0.25, 0}));
    ASSERT_EQ(a.evalLine(line, uv, 2, 0), 2);
    EXPECT_EQ(std::vector<double>(line, line + 6), (std::vector<double>{0.25, 0.25, 0, 0.25, 0.75, 0}));
}

TEST(VornNurbs, ControlPointsTravelAsCartesianAndWeight)
{
    VornNurbs r = rationalQuadratic();
    const double in[4] = {1, 2, 3, 0.5};
    // The raw calls carry x, y, z and the weight apart, while getCP returns the coordinates
    // multiplied by the weight: (1, 2, 3) with 0.5 becomes (0.5, 1, 1.5).
    ASSERT_TRUE(r.putControlPointRaw(in, 1));
    double raw[4], cp[4];
    ASSERT_TRUE(r.getControlPointRaw(raw, 1));
    ASSERT_TRUE(r.getCP(cp, 1));
    EXPECT_EQ(std::vector<double>(raw, raw + 4), (std::vector<double>{1, 2, 3, 0.5}));
    EXPECT_EQ(std::vector<double>(cp, cp + 4), (std::vector<double>{0.5, 1, 1.5, 0.5}));
    double uv[4];
    // On a curve the second index is 0, and the pair (1, 0) names the same point as index 1.
    ASSERT_TRUE(r.getControlPointRawUV(uv, 1, 0));
    EXPECT_EQ(uv[0], 1.0);

    VornNurbs plain = polyline3();
    const double zero[4] = {1, 1, 1, 0};
    // A zero weight is refused even on a curve that stores no weights.
    std::string text = capture_messages([&] { EXPECT_EQ(plain.putControlPointRaw(zero, 0), 0); });
    EXPECT_NE(text.find("VornNurbs::putControlPointRaw: weight == 0"), std::string::npos);
    // The points are numbered 0 to 2, so 3 is the first index past the end.
    text = capture_messages([&] { EXPECT_EQ(plain.getControlPointRaw(raw, 3), 0); });
    EXPECT_NE(text.find("Have error getCP raw: idx=3"), std::string::npos);
}

TEST(VornNurbs, KnotsOfTheWrongLengthAreRefused)
{
    VornNurbs a = polyline3();
    // Three points of order 2 need exactly five knots. One too many and one too few must both
    // fail, and the old knots must remain, as checked after the loop.
    for (auto list : {vec_of<double>({0, 0, 1, 3, 3, 3}), vec_of<double>({0, 0, 3, 3})}) {
        std::string text = capture_messages([&] { EXPECT_EQ(a.putKnotsU(list), 0); });
        EXPECT_NE(text.find("putKnotsU: bad size"), std::string::npos);
    }
    VornVec<double> k;
    ASSERT_TRUE(a.getKnotsU(k));
    EXPECT_EQ(std_of(k), (std::vector<double>{0, 0, 1, 3, 3}));
    // New end knots move the range at once.
    ASSERT_TRUE(a.putKnotsU(vec_of<double>({0, 0, 1, 4, 4})));
    EXPECT_EQ(a.maxU(), 4.0);
}

TEST(VornNurbs, EvaluationClampsToTheRange)
{
    VornNurbs a = polyline3();
    double p[3], q[3];
    // Beyond the range the curve is not extended: 3.5 gives the same point as the end 3, and -1
    // the same as the start.
    ASSERT_TRUE(a.eval(p, 3.5, 0));
    ASSERT_TRUE(a.eval(q, 3.0, 0));
    EXPECT_EQ(std::vector<double>(p, p + 3), std::vector<double>(q, q + 3));
    ASSERT_TRUE(a.eval(p, 2.0, 0));
    EXPECT_DOUBLE_EQ(p[0], 3.0);
    ASSERT_TRUE(a.eval(p, -1.0, 0));
    EXPECT_EQ(p[0], 0.0);
    // A surface clamps u and v separately.
    VornNurbs s = nurbs_of({2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0});
    // Only u is pulled back, from 2 to 1; v = 0.25 lies within its range and is kept.
    ASSERT_TRUE(s.eval(p, 2.0, 0.25));
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{1, 0.25, 0}));
    ASSERT_TRUE(s.eval(p, 0.5, -3));
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{0.5, 0, 0}));
    // A parameter that is not a number is an error, not a point.
    const std::string text = capture_messages([&] { EXPECT_EQ(s.eval(p, NAN, 0.5), 0); });
    EXPECT_NE(text.find("VornNurbs::eval error at (nan,0.5)"), std::string::npos);
}

TEST(VornNurbs, ReverseAndReparameterize)
{
    VornNurbs a = polyline3();
    // Shares its record with a until the reversal, so it also shows that reversing leaves other
    // handles alone.
    VornNurbs keep(a);
    ASSERT_TRUE(a.reverse());
    VornVec<double> k;
    ASSERT_TRUE(a.getKnotsU(k));
    // Each knot k becomes 0 + 3 - k and the order is turned round, so the inner knot 1 moves to 2
    // while the range stays 0 to 3.
    EXPECT_EQ(std_of(k), (std::vector<double>{0, 0, 2, 3, 3}));
    EXPECT_EQ(a.minU(), 0.0);
    EXPECT_EQ(a.maxU(), 3.0);
    double p[4];
    a.getControlPointRaw(p, 0);
    EXPECT_EQ(p[0], 5.0);
    for (double t : {0.0, 0.5, 1.7, 3.0}) {
        double x[3], y[3];
        a.eval(x, t, 0);
        // The reversed curve at t is the original at 3 - t: for t = 0.5 both give the point at
        // 2.5, where x = 1 + 4 * 0.75 = 4. The small tolerance covers rounding in the two
        // parameters.
        keep.eval(y, 3.0 - t, 0);
        EXPECT_NEAR(x[0], y[0], 1e-14);
    }
    VornNurbs b = nurbs_of({1, 3, 2, 3, 0, 2, 2, 4, 6, 6, 0, 1, 5, 0, 0, 0, 0, 0, 0});
    // Maps the range 2 to 6 linearly onto 0 to 1, so the inner knot 4 becomes (4 - 2) / (6 - 2) =
    // 0.5.
    b.reparameterize(0, 0, 1);
    ASSERT_TRUE(b.getKnotsU(k));
    EXPECT_EQ(std_of(k), (std::vector<double>{0, 0, 0.5, 1, 1}));
    EXPECT_EQ(b.maxU(), 1.0);
}

TEST(VornNurbs, RequiredSizeAndTransform)
{
    // Order 4 with seven weighted points: 5 header values, 4 + 7 = 11 knots and 7 * 4 = 28
    // coordinates make the 44 expected.
    std::vector<double> arr = {1, -4, 4, 7, 0};
    for (double t : {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}) arr.push_back(t);
    arr.resize(44, 1.0);
    VornNurbs cubic = nurbs_of(arr);
    EXPECT_EQ(cubic.requiredSize(), 44);

    VornNurbs r = rationalQuadratic();
    VornTransform m;
    m.e[12] = 10;  // translation by x + 10
    double before[3], after[3];
    r.eval(before, 0.3, 0);
    // The weights matter here: adding 10 to coordinates already multiplied by the middle weight
    // 0.5 would shift that point by 20, and the curve would not move by exactly 10.
    ASSERT_TRUE(r.transform(&m));
    r.eval(after, 0.3, 0);
    EXPECT_NEAR(after[0], before[0] + 10, 1e-14);
    EXPECT_NEAR(after[1], before[1], 1e-14);
}

// The array is well formed up to its knots, so making the handle succeeds and only the size query
// ends the process. The reporter is pointed at stderr inside the child, because that is the stream
// EXPECT_EXIT matches the message against.
TEST(VornNurbsDeathTest, MoreThanTwoParametersIsFatal)
{
    VornNurbs three = nurbs_of({3, 3, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1});
    EXPECT_EXIT(
        {
            vorn_error_reporter()->output = stderr;
            three.requiredSize();
        },
        ::testing::ExitedWithCode(1),
                "VornNurbs::requiredSize: unimplemented case parameters > 2");
}
