// Offsets of closed loops: mitred and rounded corners, both sides, narrow loops and areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

#include "app/loop_offset.h"
#include "app/segment2d.h"
#include "support/loop_shapes.h"
#include "vorn/geom/polygon2.h"

using namespace loop_shapes;

namespace {

constexpr double kTol = 0.0001;  // the writer's chord tolerance

std::vector<double> offset_one(const VornVec<double>& loop, double d, int* loops = nullptr)
{
    VornVec<double> out;
    const int n = vorn_loop_offset(out, loop, d, kTol);
    if (loops) *loops = n;
    return std::vector<double>(out.begin(), out.end());
}

// Rotates every point of a list about the origin.
VornVec<double> rotated(const VornVec<double>& list, double degrees)
{
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    VornVec<double> out;
    for (uint32_t i = 0; i + 1 < list.count(); i += 2) {
        out.append(c * list[i] - s * list[i + 1]);
        out.append(s * list[i] + c * list[i + 1]);
    }
    return out;
}

void expect_points(const std::vector<double>& got, const std::vector<double>& want, double tol)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "value " << i;
}

}  // namespace

TEST(LoopOffset, CounterClockwiseSquareIsMitredInward)
{
    // Corners from the second input point on, the first input point's corner last.
    expect_points(offset_one(rect(0, 0, 10, 10), 0.08), {9.92, 0.08, 9.92, 9.92, 0.08, 9.92, 0.08, 0.08}, 1e-12);
}

TEST(LoopOffset, ClockwiseSquareGetsArcsOutside)
{
    const std::vector<double> got = offset_one(rect(0, 0, 10, 10, false), 0.08);
    // Corners (0,10), (10,10), (10,0), (0,0) in that order, each a clockwise quarter arc of
    // radius 0.08 from the normal of the edge in to the normal of the edge out, 18 points.
    struct Corner {
        double x, y, fromDeg, firstX, firstY, lastX, lastY;
    };
    const Corner corners[] = {{0, 10, 180, -0.08, 10, 0, 10.08},
                              {10, 10, 90, 10, 10.08, 10.08, 10},
                              {10, 0, 0, 10.08, 0, 10, -0.08},
                              {0, 0, 270, 0, -0.08, -0.08, 0}};
    ASSERT_EQ(got.size(), 4u * 18 * 2);
    for (int c = 0; c < 4; ++c) {
        const Corner& k = corners[c];
        const double* arc = &got[c * 36];
        EXPECT_NEAR(arc[0], k.firstX, 1e-4);
        EXPECT_NEAR(arc[1], k.firstY, 1e-4);
        EXPECT_NEAR(arc[34], k.lastX, 1e-4);
        EXPECT_NEAR(arc[35], k.lastY, 1e-4);
        for (int i = 0; i < 18; ++i) {
            const double a = (k.fromDeg - 90.0 * i / 17) * M_PI / 180;
            EXPECT_NEAR(arc[2 * i], k.x + 0.08 * std::cos(a), 1e-4) << "corner " << c << " point " << i;
            EXPECT_NEAR(arc[2 * i + 1], k.y + 0.08 * std::sin(a), 1e-4) << "corner " << c << " point " << i;
        }
    }
}

TEST(LoopOffset, ZeroOffsetIsTheLoopItself)
{
    expect_points(offset_one(rect(1, 2, 4, 6), 0.0), {1, 2, 4, 2, 4, 6, 1, 6}, 0.0);
    expect_points(offset_one(rect(1, 2, 4, 6, false), 0.0), {1, 2, 1, 6, 4, 6, 4, 2}, 0.0);
}

TEST(LoopOffset, NegativeOffsetGoesToTheOtherSide)
{
    // Outward from an outer boundary: the same shape as the hole offset into the material, run
    // the other way round, and nothing of the square's corners or outline lost.
    const std::vector<double> out = offset_one(rect(0, 0, 10, 10), -0.08);
    ASSERT_EQ(out.size(), 4u * 18 * 2);
    EXPECT_GT(area(out), 100.0);
    for (size_t i = 0; i < out.size(); i += 2)
        EXPECT_NEAR(distance_to_boundary({0, 0, 10, 0, 10, 10, 0, 10}, out[i], out[i + 1]), 0.08, 1e-9);
    // Into a hole by a negative distance shrinks the hole, mitred.
    expect_points(offset_one(rect(0, 0, 10, 10, false), -0.08), {0.08, 9.92, 9.92, 9.92, 9.92, 0.08, 0.08, 0.08},
                  1e-12);
}

TEST(LoopOffset, AreasMatchTheAnalyticValues)
{
    // A regular n-gon offset keeps its mitred corners: inradius r cos(pi/n) moves by d.
    auto ngon_area = [](double r, int n, double d) {
        const double in = r * std::cos(M_PI / n) + d;
        return n * in * in * std::tan(M_PI / n);
    };
    // Four quarter arcs make a circle; their chords stay within the chord tolerance of it.
    const double arcs = M_PI * 0.25 * 0.25;
    struct Row {
        const char* caption;
        VornVec<double> loop;
        double d;
        double area;  // signed, of the result
        double tol;
    };
    const Row rows[] = {
        {"square inward", rect(0, 0, 10, 10), 0.25, 9.5 * 9.5, 1e-9},
        {"square outward", rect(0, 0, 10, 10), -0.25, 100 + 4 * 10 * 0.25 + arcs, 2 * M_PI * 0.25 * kTol},
        {"hole grows", rect(0, 0, 10, 10, false), 0.25, -(100 + 4 * 10 * 0.25 + arcs), 2 * M_PI * 0.25 * kTol},
        {"hole shrinks", rect(0, 0, 10, 10, false), -0.25, -(9.5 * 9.5), 1e-9},
        {"circle inward", ngon(3, -2, 5, 720), 0.5, ngon_area(5, 720, -0.5), 1e-8},
        {"circle outward", ngon(3, -2, 5, 720), -0.5, ngon_area(5, 720, 0.5), 1e-8},
        {"circular hole grows", ngon(3, -2, 5, 720, false), 0.5, -ngon_area(5, 720, 0.5), 1e-8},
        {"circle far from origin", ngon(5000, 7000, 5, 360, true, 0.1), 0.08, ngon_area(5, 360, -0.08), 1e-6},
        // Points 0.0016 apart: dropping near-straight points one after another must not flatten it.
        {"finely sampled circle", ngon(0, 0, 5, 20000), 0.08, ngon_area(5, 20000, -0.08), 1e-6},
    };
    for (const Row& row : rows) {
        int loops = 0;
        const std::vector<double> out = offset_one(row.loop, row.d, &loops);
        EXPECT_EQ(loops, 1) << row.caption;
        EXPECT_NEAR(area(out), row.area, row.tol) << row.caption;
    }
}

TEST(LoopOffset, SquareCornersDoNotDependOnTheLayerAngle)
{
    // The rotated coordinates of a right angle are rounded differently at each angle; the corner
    // must stay an arc (hole) or a mitre (outer boundary) all the same.
    const std::vector<double> hole = offset_one(rect(0, 0, 10, 10, false), 0.08);
    const std::vector<double> outer = offset_one(rect(0, 0, 10, 10), 0.08);
    for (double angle : {0.0, 0.1, 7.3, 30.0, 45.0, 67.5, 90.0, 123.4, 180.0, 271.0, 359.9}) {
        for (const auto* base : {&hole, &outer}) {
            const bool isHole = base == &hole;
            VornVec<double> out;
            ASSERT_EQ(vorn_loop_offset(out, rotated(rect(0, 0, 10, 10, !isHole), angle), 0.08, kTol), 1);
            const VornVec<double> back = rotated(out, -angle);
            expect_points(std::vector<double>(back.begin(), back.end()), *base, 1e-9);
        }
    }
}

TEST(LoopOffset, UTurnsLeaveNoSpike)
{
    // The bottom edge carries a spike of no width out of the square and a slit of no width into
    // it; the right edge has a straight-through point. Neither changes the offset square.
    const VornVec<double> loop = closed({0, 0, 3, 0, 3, -2, 3, 0, 6, 0, 6, 4, 6, 0, 10, 0, 10, 5, 10, 10, 0, 10});
    int loops = 0;
    const std::vector<double> out = offset_one(loop, 0.08, &loops);
    EXPECT_EQ(loops, 1);
    std::vector<double> sorted = out, want = {9.92, 0.08, 9.92, 9.92, 0.08, 9.92, 0.08, 0.08};
    ASSERT_EQ(out.size(), want.size());
    EXPECT_NEAR(area(out), 9.84 * 9.84, 1e-9);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(out[i] == 0.08 || out[i] == 9.92) << out[i];

    // A single U-turn corner is rounded around its tip.
    VornVec<double> arc;
    const double a[2] = {0, 0}, b[2] = {5, 0}, c[2] = {2, 0};
    vorn_offset_corner(arc, a, b, c, 0.5, kTol);
    ASSERT_GE(arc.count(), 4u);
    for (uint32_t i = 0; i < arc.count(); i += 2) {
        EXPECT_NEAR(std::hypot(arc[i] - 5, arc[i + 1]), 0.5, 1e-12);
        EXPECT_GE(arc[i], 5 - 1e-12);  // never back along the edges
    }
    EXPECT_NEAR(arc[1], 0.5, 1e-12);
    EXPECT_NEAR(arc[arc.count() - 1], -0.5, 1e-12);
}

TEST(LoopOffset, LoopsNarrowerThanTwiceTheOffset)
{
    struct Row {
        const char* caption;
        VornVec<double> loop;
        double d;
        int loops;
        double eachArea;
    };
    const Row rows[] = {
        {"strip thinner than 2d vanishes", rect(0, 0, 10, 0.1), 0.08, 0, 0},
        {"hole thinner than 2d closes", rect(0, 0, 10, 0.1, false), -0.08, 0, 0},
        {"small triangle vanishes", closed({0, 0, 0.2, 0, 0.1, 0.15}), 0.08, 0, 0},
        // Two 4 x 4 squares joined by a bridge 0.1 wide: the bridge goes, each square stays.
        {"dumbbell falls apart",
         closed({0, 0, 4, 0, 4, 1.95, 6, 1.95, 6, 0, 10, 0, 10, 4, 6, 4, 6, 2.05, 4, 2.05, 4, 4, 0, 4}), 0.08, 2,
         3.84 * 3.84},
        {"strip wider than 2d stays", rect(0, 0, 10, 0.2), 0.08, 1, 9.84 * 0.04},
        // A disc of 1,024 points moved past its middle, as a contour wider than a pin: nothing is left
        // (its raw offset crosses itself about half a million times); short of the middle, a small disc.
        {"disc moved past its middle vanishes", ngon(0, 0, 1, 1024), 4.0, 0, 0},
        {"disc moved just past its radius vanishes", ngon(0, 0, 1, 1024), 1.001, 0, 0},
        {"disc moved short of its middle shrinks", ngon(0, 0, 1, 1024), 0.9, 1, M_PI * 0.01},
        {"hole moved past its middle closes", ngon(0, 0, 1, 1024, false), -4.0, 0, 0},
        {"hole moved away from its middle grows", ngon(0, 0, 1, 1024, false), 0.5, 1, M_PI * 2.25},
        // Growing a U by 1.5 shuts its slot 2 wide: one loop, no leftover of the slot. Its area is the
        // 13 x 13 box less its rounded corners, less the notch the arcs round the arms' ends leave.
        {"slot narrower than 2|d| grows shut", closed({0, 0, 10, 0, 10, 10, 6, 10, 6, 2, 4, 2, 4, 10, 0, 10}), -1.5,
         1, 169 - 4 * 2.25 * (1 - M_PI / 4) - (3 - 2 * (0.5 * std::sqrt(1.25) + 1.125 * std::asin(2.0 / 3)))},
    };
    for (const Row& row : rows) {
        VornVec<double> out;
        out.append(42.0);  // what was there before stays, nothing is appended on failure
        const int loops = vorn_loop_offset(out, row.loop, row.d, kTol);
        EXPECT_EQ(loops, row.loops) << row.caption;
        EXPECT_EQ(out[0], 42.0) << row.caption;
        if (loops == 0) {
            EXPECT_EQ(out.count(), 1u) << row.caption;
            continue;
        }
        VornVec<double> appended;
        for (uint32_t i = 1; i < out.count(); ++i) appended.append(out[i]);
        const auto pieces = split(appended);
        ASSERT_EQ(pieces.size(), static_cast<size_t>(row.loops)) << row.caption;
        for (const auto& piece : pieces) EXPECT_NEAR(std::fabs(area(piece)), row.eachArea, 0.01) << row.caption;
    }
}

TEST(LoopOffset, NeedlesVanishAndSlitsDent)
{
    // A needle of material 3 long hangs from the bottom edge of a 10 x 10 square, or a slit 3 deep
    // cuts into it, at widths from next to nothing up to a bit below 2d. Inward by 0.08 a needle
    // thinner than 2d leaves nothing of itself (the far meeting point of its sides must not end up
    // anywhere) but a shallow dip between the arcs round its feet; a slit leaves a dent. Either way
    // every point stays inside at the distance.
    for (double w : {1e-6, 1e-3, 0.01, 0.1}) {
        for (double tip : {-3.0, 3.0}) {
            const std::vector<double> outline = {0, 0, 5 - w / 2, 0, 5, tip, 5 + w / 2, 0, 10, 0, 10, 10, 0, 10};
            int loops = 0;
            const std::vector<double> out = offset_one(closed(outline), 0.08, &loops);
            ASSERT_EQ(loops, 1) << w << " " << tip;
            if (tip < 0) {
                // The dip between the feet's arcs, circles of radius d round (5 -+ w/2, 0).
                const double c = w / 2, d = 0.08;
                const double dip = 2 * (d * c - 0.5 * c * std::sqrt(d * d - c * c) - 0.5 * d * d * std::asin(c / d));
                EXPECT_NEAR(area(out), 9.84 * 9.84 + dip, 2e-5 + 1e-9) << w;
            } else {
                EXPECT_LT(area(out), 9.84 * 9.84 - 0.3) << w;
            }
            const VornVec<double> square = to_list({0, 0, 10, 0, 10, 10, 0, 10});
            for (size_t i = 0; i < out.size(); i += 2) {
                const double p[2] = {out[i], out[i + 1]};
                EXPECT_TRUE(vorn_polygon2_contains(square, p)) << w << " " << tip;
                EXPECT_GE(distance_to_boundary(outline, p[0], p[1]), 0.08 - kTol) << w << " " << tip;
            }
        }
    }
}

TEST(LoopOffset, InwardOffsetOfASpikyStarStaysInsideAtTheDistance)
{
    // Sharp inner and outer corners and edges shorter than the offset: every point of the result
    // lies inside the star at the offset distance or more from its boundary (less the chord
    // tolerance of the arcs), and no piece crosses itself.
    std::vector<double> star;
    const int tips = 9;
    for (int i = 0; i < 2 * tips; ++i) {
        const double r = i % 2 ? 1.2 : 6.0 + (i % 4);
        const double a = M_PI * i / tips;
        star.push_back(r * std::cos(a));
        star.push_back(r * std::sin(a));
    }
    for (double d : {0.08, 0.3, 0.7}) {
        int loops = 0;
        const std::vector<double> out = offset_one(closed(star), d, &loops);
        ASSERT_GE(loops, 1) << d;
        VornVec<double> starList = to_list(star);
        for (const auto& piece : split(to_list(out))) {
            EXPECT_GT(area(piece), 0.0) << d;
            for (size_t i = 0; i < piece.size(); i += 2) {
                const double p[2] = {piece[i], piece[i + 1]};
                EXPECT_TRUE(vorn_polygon2_contains(starList, p)) << d << " at " << p[0] << "," << p[1];
                EXPECT_GE(distance_to_boundary(star, p[0], p[1]), d - kTol) << d;
            }
            const size_t n = piece.size() / 2;
            for (size_t i = 0; i < n; ++i) {
                for (size_t j = i + 2; j < n; ++j) {
                    if ((j + 1) % n == i) continue;
                    double t, u;
                    EXPECT_FALSE(vorn_segment_intersect2d(&t, &u, &piece[2 * i], &piece[2 * ((i + 1) % n)],
                                                          &piece[2 * j], &piece[2 * ((j + 1) % n)]) &&
                                 t > 1e-9 && t < 1 - 1e-9 && u > 1e-9 && u < 1 - 1e-9)
                        << d << " edges " << i << ", " << j;
                }
            }
        }
    }
}

TEST(LoopOffset, RandomStarsKeepTheDistanceEverywhere)
{
    // Star-shaped loops with random radii, offset both ways: every point of the result lies at the
    // offset distance from the loop (on the moved edges or the arcs, within the chord tolerance; no
    // corner the moved edges part at is mitred beyond it); inside the loop going in and outside going
    // out; and no piece crosses itself.
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> radius(0.3, 6.0);
    for (int shape = 0; shape < 24; ++shape) {
        std::vector<double> star;
        const int n = 5 + 3 * shape;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n, r = radius(random);
            star.push_back(r * std::cos(a));
            star.push_back(r * std::sin(a));
        }
        const VornVec<double> starList = to_list(star);
        for (double d : {0.05, 0.3, 0.8, 1.5, -0.3, -0.8, -2.0}) {
            int loops = 0;
            const std::vector<double> out = offset_one(closed(star), d, &loops);
            if (d < 0) {
                EXPECT_EQ(loops, 1) << shape << " " << d;  // growing never loses the loop
            }
            for (const auto& piece : split(to_list(out))) {
                EXPECT_GT(area(piece), 0.0) << shape << " " << d;
                for (size_t i = 0; i < piece.size(); i += 2) {
                    const double p[2] = {piece[i], piece[i + 1]};
                    const double away = distance_to_boundary(star, p[0], p[1]);
                    EXPECT_GE(away, std::fabs(d) - kTol) << shape << " " << d << " at " << p[0] << "," << p[1];
                    EXPECT_LE(away, std::fabs(d) + kTol) << shape << " " << d;
                    EXPECT_EQ(vorn_polygon2_contains(starList, p), d > 0) << shape << " " << d;
                }
                const size_t m = piece.size() / 2;
                for (size_t i = 0; i < m; ++i) {
                    for (size_t j = i + 2; j < m; ++j) {
                        if ((j + 1) % m == i) continue;
                        double t, u;
                        EXPECT_FALSE(vorn_segment_intersect2d(&t, &u, &piece[2 * i], &piece[2 * ((i + 1) % m)],
                                                              &piece[2 * j], &piece[2 * ((j + 1) % m)]) &&
                                     t > 1e-9 && t < 1 - 1e-9 && u > 1e-9 && u < 1 - 1e-9)
                            << shape << " " << d << " edges " << i << ", " << j;
                    }
                }
            }
        }
    }
}

TEST(LoopOffset, DegenerateLoopsGiveNothing)
{
    struct Row {
        const char* caption;
        std::vector<double> xy;
    };
    const Row rows[] = {
        {"no point", {}},
        {"two points", {0, 0, 1, 0}},
        {"all within tolerance of the first", {0, 0, 1e-6, 0, 1e-6, 1e-6, 0, 1e-6, 0, 0}},
        {"all on one line", {0, 0, 1, 0, 2, 0, 3, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        VornVec<double> out;
        EXPECT_EQ(vorn_loop_offset(out, to_list(row.xy), 0.08, kTol), 0) << row.caption;
        EXPECT_EQ(out.count(), 0u) << row.caption;
    }
    VornVec<double> out;
    EXPECT_EQ(vorn_loop_offset(out, rect(0, 0, 1, 1), NAN, kTol), 0);
}

TEST(SegmentIntersect, CrossingsAndParallels)
{
    struct Row {
        double p1[2], p2[2], p3[2], p4[2];
        int crosses;
        double t, u;
    };
    const Row rows[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, 1, 0.5, 0.5},
        {{0, 0}, {2, 0}, {3, -1}, {3, 1}, 0, 1.5, 0.5},
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, 0, DBL_MIN, DBL_MIN},
        // Short segments at a right angle are not parallel.
        {{0, 0}, {1e-5, 0}, {0.5e-5, -1e-5}, {0.5e-5, 1e-5}, 1, 0.5, 0.5},
    };
    for (const Row& row : rows) {
        double t, u;
        EXPECT_EQ(vorn_segment_intersect2d(&t, &u, row.p1, row.p2, row.p3, row.p4), row.crosses);
        EXPECT_DOUBLE_EQ(t, row.t);
        EXPECT_DOUBLE_EQ(u, row.u);
    }
    // Segments crossing at about the parallel limit (a sine of 1e-12), at lengths from 1e-100 to 1e100:
    // parallel exactly where their lengths taken by hypot say so.
    for (double length : {1e-100, 1e-30, 1e-3, 1.0, 7.0, 1e30, 1e100}) {
        for (double sine = 0.9e-12; sine < 1.1e-12; sine += 0.0125e-12) {
            for (double nudge : {-1e-15, 0.0, 1e-15}) {
                const double s = sine * (1.0 + nudge);
                const double p1[2] = {-length, 0}, p2[2] = {length, 0};
                const double p3[2] = {-length * std::sqrt(1 - s * s), -length * s}, p4[2] = {-p3[0], -p3[1]};
                const double det = (p4[0] - p3[0]) * (p2[1] - p1[1]) - (p4[1] - p3[1]) * (p2[0] - p1[0]);
                const bool apart = std::fabs(det) > 1e-12 * (std::hypot(p2[0] - p1[0], p2[1] - p1[1]) *
                                                             std::hypot(p4[0] - p3[0], p4[1] - p3[1]));
                double t, u;
                EXPECT_EQ(vorn_segment_intersect2d(&t, &u, p1, p2, p3, p4), apart ? 1 : 0) << length << " " << s;
                EXPECT_EQ(t == DBL_MIN, !apart) << length << " " << s;
            }
        }
    }
}

namespace {

// Area of a convex polygon moved inward by d while every edge keeps some length: the polygon less a
// strip of width d along each edge, plus the kite at each corner the strips overlap in.
double inner_parallel_area(const std::vector<double>& xy, double d)
{
    const size_t n = xy.size() / 2;
    double perimeter = 0.0, corners = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n, k = (i + 2) % n;
        const double ux = xy[2 * j] - xy[2 * i], uy = xy[2 * j + 1] - xy[2 * i + 1];
        const double vx = xy[2 * k] - xy[2 * j], vy = xy[2 * k + 1] - xy[2 * j + 1];
        perimeter += std::hypot(ux, uy);
        corners += std::tan(0.5 * std::atan2(ux * vy - uy * vx, ux * vx + uy * vy));
    }
    return area(xy) - perimeter * d + corners * d * d;
}

// Points round an ellipse with semi-axes a and b, counter-clockwise.
std::vector<double> ellipse_points(double a, double b, int n)
{
    std::vector<double> xy;
    for (int i = 0; i < n; ++i) {
        xy.push_back(a * std::cos(2 * M_PI * i / n));
        xy.push_back(b * std::sin(2 * M_PI * i / n));
    }
    return xy;
}

// The polygon folded back at every `every`-th corner as a faceted surface cut near its apex or
// across its neck is: on to the corner, then back and forth to each of `backs` (fractions of the edge
// back from the corner), just outside and inside the edge by turns, then on again. The folds add
// slivers and cut a corner by far less than the chord tolerance; they leave the offset as it was.
std::vector<double> folded(const std::vector<double>& xy, int every, std::initializer_list<double> backs)
{
    std::vector<double> out;
    const size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double x = xy[2 * i], y = xy[2 * i + 1];
        out.insert(out.end(), {x, y});
        if (i == 0 || i % every) continue;
        const double px = xy[2 * i - 2], py = xy[2 * i - 1];
        double side = 1.0;
        for (double back : backs) {
            const double bx = x + (px - x) * back, by = y + (py - y) * back;
            const double beside = 1 + side * 1e-6 / std::hypot(bx, by);
            out.insert(out.end(), {bx * beside, by * beside});
            side = -side;
        }
    }
    return out;
}

}  // namespace

TEST(LoopOffset, SmallFinelyFacetedLoopsMoveByTheExactDistance)
{
    // Loops only a few times wider than the distance, with many points: every edge of the moved
    // loop lies near every other, and a neck folded back on itself at its facets piles the arcs
    // round the fold tips over one another. The moved loop must still be the one exact loop.
    const std::vector<double> neck = ellipse_points(0.25, 0.25, 1200);
    struct Row {
        const char* caption;
        std::vector<double> loop, exact;  // exact: the polygon whose offset the loop's must be
        double d;
    } const rows[] = {
        {"circle of radius 2", ellipse_points(2, 2, 2000), ellipse_points(2, 2, 2000), 0.16},
        {"circle of radius 5", ellipse_points(5, 5, 3000), ellipse_points(5, 5, 3000), 0.08},
        {"thin ellipse", ellipse_points(2, 0.5, 2000), ellipse_points(2, 0.5, 2000), 0.08},
        {"neck folded at its facets", folded(neck, 5, {1.0 / 3}), neck, 0.08},
        {"neck folded at its facets, moved far", folded(neck, 5, {1.0 / 3}), neck, 0.16},
        {"neck zigzagging at its facets", folded(neck, 4, {2.0 / 3, 1.0 / 3, 0.5}), neck, 0.08},
        {"neck zigzagging at its facets, moved far", folded(neck, 3, {2.0 / 3, 1.0 / 3, 0.5}), neck, 0.16},
    };
    for (const Row& row : rows) {
        int loops = 0;
        const std::vector<double> out = offset_one(to_list(row.loop), row.d, &loops);
        ASSERT_EQ(loops, 1) << row.caption;
        const double want = inner_parallel_area(row.exact, row.d);
        double perimeter = 0.0;
        for (size_t i = 0; i + 3 < out.size(); i += 2) perimeter += std::hypot(out[i + 2] - out[i], out[i + 3] - out[i + 1]);
        // Within the chord tolerance everywhere along the moved loop.
        EXPECT_NEAR(area(out), want, kTol * perimeter) << row.caption;
        double nearest = INFINITY;
        for (size_t i = 0; i + 1 < out.size(); i += 14)  // every 7th point: all would cost a quadratic test
            nearest = std::min(nearest, distance_to_boundary(row.exact, out[i], out[i + 1]));
        EXPECT_NEAR(nearest, row.d, kTol) << row.caption;
    }
}

TEST(LoopOffset, AKnotOfMicroEdgesKeepsTheLoop)
{
    // A polygon round a circle of radius 8.39 whose points run 0.1 to 0.5 micrometres back and forth at
    // one place (-8.379, -0.357), as finely faceted faces cut across leave them. Across distances
    // near the hatch offset, the moved loop's knot there closes at a fine merge of its points and
    // runs into a dead end at the tolerance's: the loop must still move whole, never vanish.
    const std::vector<double> xy = {
        0.3343920, 8.3800639, -4.9211936, 6.7867003, -6.7975704, 4.9122817, -7.5148145, 3.7235688,
        -8.0385255, 2.3915580, -8.2531536, 1.4909320, -8.3193401, 1.0611418, -8.3628582, 0.6324961,
        -8.3852920, 0.1554179, -8.3791565, -0.3565198, -8.3790509, -0.3565753, -8.3793012, -0.3570258,
        -8.3558531, -0.7189506, -8.2988922, -1.2106724, -8.2218093, -1.6549862, -8.1313215, -2.0540355,
        -8.0060506, -2.4980922, -7.8407053, -2.9766882, -7.6592296, -3.4166542, -7.4548514, -3.8421926,
        -7.2137854, -4.2776944, -7.0106141, -4.6031232, -6.7829911, -4.9323755, -6.4779630, -5.3266697,
        -6.1227129, -5.7314712, -5.7958280, -6.0618292, -5.5453739, -6.2917598, -5.1579433, -6.6130787,
        -4.7798524, -6.8913162, -4.4515100, -7.1078297, -3.9820263, -7.3811167, -3.6334851, -7.5572199,
        -3.2346226, -7.7378605, -2.6974983, -7.9410854, -2.2596179, -8.0765967, -1.7949546, -8.1933482,
        -1.3995763, -8.2690723, -1.0186361, -8.3249933, -0.5362945, -8.3695630, -0.1023901, -8.3861148,
        0.3931243, -8.3775253, 0.8751927, -8.3409526, 1.2596544, -8.2915986, 1.7347300, -8.2053651,
        2.1988223, -8.0933496, 2.6716359, -7.9498314, 3.0397652, -7.8164626, 3.4552060, -7.6419098,
        3.9225899, -7.4126916, 4.3463750, -7.1729643, 4.6814026, -6.9585768, 5.0591184, -6.6890042,
        5.4652558, -6.3614724, 5.7811573, -6.0762568, 6.0648588, -5.7926395, 6.3681095, -5.4575124,
        6.6577349, -5.1001907, 6.9402025, -4.7085788, 7.2307604, -4.2489241, 7.4012008, -3.9412389,
        7.6503639, -3.4364662, 7.8295794, -3.0058427, 7.9407086, -2.6985911, 8.0947422, -2.1937342,
        8.2102845, -1.7113378, 8.2900408, -1.2698826, 8.3393004, -0.8906186, 8.3791060, -0.3577285,
    };
    const VornVec<double> loop = to_list(xy);
    const double before = area(xy);
    for (int k = 0; k <= 400; ++k) {
        const double d = 0.12 + 0.0001 * k;
        int loops = 0;
        const std::vector<double> out = offset_one(loop, d, &loops);
        ASSERT_EQ(loops, 1) << "d " << d;
        // The circle less a ring of width d, within the tolerance along its length.
        const double want = before - d * 2 * M_PI * 8.386;
        EXPECT_NEAR(area(out), want, 0.02 * before) << "d " << d;
    }
}

TEST(LoopOffset, AShortZigzagInAHoleKeepsTheHole)
{
    // A hole (clockwise) with a zigzag of edges 1.5 to 5 micrometres long at the origin, each corner
    // turning by up to 0.16 rad, as a section of a slightly misfitting model leaves it. Moved out by
    // about the second contour's distance, the zigzag's corners send spikes back to the loop that
    // cross one another in slivers thinner than the untangling's usual look: at 0.16 both merges of
    // its points ran into a dead end and the whole hole vanished. It must grow by the distance.
    const std::vector<double> xy = {
        28.7414152, 51.4622336, 0.0343875,  -0.0341731, 0.0017411, -0.0080884,  0.0003571,
        -0.0073967, -0.0032719, -0.0047830, -0.0078116, -0.0020937, -36.2125271, 36.5884204,
    };
    const VornVec<double> loop = to_list(xy);
    const double before = area(xy);
    double perimeter = 0.0;
    for (size_t i = 0; i < xy.size(); i += 2)
        perimeter += std::hypot(xy[(i + 2) % xy.size()] - xy[i], xy[(i + 3) % xy.size()] - xy[i + 1]);
    for (const double d : {0.08, 0.14, 0.15, 0.16, 0.17, 0.2}) {
        int loops = 0;
        const std::vector<double> out = offset_one(loop, d, &loops);
        ASSERT_EQ(loops, 1) << "d " << d;
        // A strip of width d along the edges, and at most a disc of radius d round the corners.
        EXPECT_NEAR(area(out), before - perimeter * d, M_PI * d * d) << "d " << d;
    }
}

namespace {

// A regular polygon of `corners` corners whose sides lie `apothem` from the centre, each corner
// rounded by an arc of radius rho sampled at `samples` points (a fan of thin facets cut near its tip
// gives such a tiny copy of a finely sampled rim at every corner of a coarse section).
std::vector<double> rounded_polygon(int corners, double apothem, double rho, int samples)
{
    std::vector<double> xy;
    const double half = M_PI / corners;
    const double centre = (apothem - rho) / std::cos(half);
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * half * i;
        for (int j = 0; j < samples; ++j) {
            const double t = a - half + 2 * half * j / (samples - 1);
            xy.insert(xy.end(), {centre * std::cos(a) + rho * std::cos(t), centre * std::sin(a) + rho * std::sin(t)});
        }
    }
    return xy;
}

// The corners of the regular polygon whose sides lie `apothem` from the centre.
std::vector<double> sharp_polygon(int corners, double apothem)
{
    std::vector<double> xy;
    const double r = apothem / std::cos(M_PI / corners);
    for (int i = 0; i < corners; ++i)
        xy.insert(xy.end(), {r * std::cos(2 * M_PI * i / corners), r * std::sin(2 * M_PI * i / corners)});
    return xy;
}

}  // namespace

TEST(LoopOffset, CornersBunchedAlongBendsSharperThanTheDistanceMoveToTheExactMitres)
{
    // Moved inwards farther than the corners' radius, the rounded polygon's offset is the mitred
    // polygon of its sides moved by the distance. Each bunched point's offset would be a spike back
    // to the loop: the moved loop must be that polygon within the tolerance, one point per corner.
    struct Row {
        const char* caption;
        int corners;
        double apothem, rho;
        int samples;
        double d;
    } const rows[] = {
        {"50 corners of radius 0.025 in 15 points, moved 0.08", 50, 5.0, 0.025, 15, 0.08},
        {"50 corners of radius 0.025 in 15 points, moved 0.16", 50, 5.0, 0.025, 15, 0.16},
        {"square with corners of radius 0.01 in 40 points, moved 0.14", 4, 2.0, 0.01, 40, 0.14},
        {"12 corners of radius 0.05 in 200 points, moved 0.08", 12, 3.0, 0.05, 200, 0.08},
    };
    for (const Row& row : rows) {
        int loops = 0;
        const std::vector<double> out =
            offset_one(to_list(rounded_polygon(row.corners, row.apothem, row.rho, row.samples)), row.d, &loops);
        ASSERT_EQ(loops, 1) << row.caption;
        const std::vector<double> exact = sharp_polygon(row.corners, row.apothem - row.d);
        EXPECT_EQ(out.size(), exact.size()) << row.caption;
        double off = 0.0, missed = 0.0;
        for (size_t i = 0; i + 1 < out.size(); i += 2)
            off = std::max(off, distance_to_boundary(exact, out[i], out[i + 1]));
        for (size_t i = 0; i + 1 < exact.size(); i += 2)
            missed = std::max(missed, distance_to_boundary(out, exact[i], exact[i + 1]));
        EXPECT_LE(off, kTol) << row.caption;
        EXPECT_LE(missed, kTol) << row.caption;
        EXPECT_NEAR(area(out), area(exact), kTol * 2 * M_PI * row.apothem) << row.caption;
    }
}

// Where the material wraps more than half a turn round a corner and the outline turns there by less
// than a right angle (the sharp ends of a diamond hole, the bottom of a wide V-notch), the moved
// edges part: the corner is rounded like any other such, not mitred, and every point of the moved
// loop lies at the distance from the loop within the chord tolerance. A mitre there stood 1.25 d off
// the diamond's corners (0.100 for 0.08), 1.155 d off the notch's.
TEST(LoopOffset, CornersTheMovedEdgesPartAtAreRoundedAtEveryTurn)
{
    const std::vector<double> diamond = {4, 0, 0, 3, -4, 0, 0, -3};        // turns of 74 and 106 degrees
    const std::vector<double> diamondHole = {4, 0, 0, -3, -4, 0, 0, 3};    // the same, clockwise
    const std::vector<double> notched = {0, 0, 10, 0, 10, 5, 5 + 3 * std::sqrt(3.0), 5, 5, 2, 5 - 3 * std::sqrt(3.0), 5, 0, 5};
    const std::vector<double> fine = [] {                                    // a hole of 7.5 degree facets
        std::vector<double> xy;
        for (int i = 0; i < 48; ++i) xy.insert(xy.end(), {3 * std::cos(-i * M_PI / 24), 3 * std::sin(-i * M_PI / 24)});
        return xy;
    }();
    const struct {
        const char* caption;
        std::vector<double> loop;
        double d;  // into the material
    } rows[] = {
        {"diamond hole", diamondHole, 0.08},
        {"diamond hole, second contour", diamondHole, 0.16},
        {"diamond grown", diamond, -0.08},
        {"V-notch of 120 degrees", notched, 0.08},
        {"V-notch of 120 degrees, second contour", notched, 0.16},
        {"finely faceted round hole", fine, 0.08},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        int loops = 0;
        const std::vector<double> out = offset_one(closed(row.loop), row.d, &loops);
        ASSERT_EQ(loops, 1);
        double nearest = INFINITY, farthest = 0.0;
        for (size_t i = 0; i < out.size(); i += 2) {
            const double away = distance_to_boundary(row.loop, out[i], out[i + 1]);
            nearest = std::min(nearest, away);
            farthest = std::max(farthest, away);
        }
        EXPECT_GE(nearest, std::fabs(row.d) - kTol);
        EXPECT_LE(farthest, std::fabs(row.d) + kTol);
    }
}

// The points an offset puts on its corners' arcs, foreseen from the corners alone: never fewer than
// the offset makes, and no more than each corner's two ends of an arc beyond them (the ends are
// points the offset makes anyway). Arcs that run into each other are cut away, so a star moved
// outwards makes far fewer than foreseen, never more.
TEST(LoopOffset, ArcPointsForeseenBoundThePointsMade)
{
    struct Row {
        const char* caption;
        VornVec<double> loop;
        double d;
        bool exact;  // no arc is cut away: the points made are all foreseen, less two a corner at most
    };
    const Row rows[] = {
        {"square moved outwards", rect(0, 0, 10, 10), -2.0, true},
        {"square moved 500 mm outwards", rect(0, 0, 10, 10), -500.0, true},
        {"hole moved into the material", rect(0, 0, 10, 10, false), 1.0, true},
        {"hexagon moved outwards", ngon(0, 0, 5, 6), -3.0, true},
        {"L moved inwards: its inner corner rounded", closed({0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10}), 0.5, true},
        {"L moved outwards: five corners rounded", closed({0, 0, 10, 0, 10, 4, 4, 4, 4, 10, 0, 10}), -0.5, true},
        {"square moved inwards: mitred, no arc", rect(0, 0, 10, 10), 1.0, true},
        {"diamond hole: its corners turning 74 degrees rounded too", closed({4, 0, 0, -3, -4, 0, 0, 3}), 0.08, true},
        {"star of 40 spikes moved 50 mm outwards", star(0, 0, 10, 5, 40), -50.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        const double foreseen = vorn_offset_arc_points(row.loop, row.d, kTol);
        const double made = static_cast<double>(offset_one(row.loop, row.d).size() / 2);
        const double corners = static_cast<double>(row.loop.count() / 2 - 1);
        EXPECT_GE(foreseen + corners, made);
        if (row.exact) {
            EXPECT_LE(foreseen, made + 2.0 * corners);
        }
    }
    // Moving a region moves each of its loops: their arcs add up.
    const VornVec<double> holed = region({rect(0, 0, 10, 10), rect(2, 2, 4, 4, false)});
    EXPECT_EQ(vorn_offset_arc_points(holed, 1.0, kTol), vorn_offset_arc_points(rect(2, 2, 4, 4, false), 1.0, kTol));
    EXPECT_EQ(vorn_offset_arc_points(holed, 0.0, kTol), 0.0);
}
