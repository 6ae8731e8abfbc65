// Spline kit: builders of segments, circular arcs, plane patches and surfaces of revolution.
#include <algorithm>
#include <cmath>

#include "vorn/geom/dt_nurbs.h"
#include "vorn/geom/nurbs_circle.h"
#include "vorn/geom/reals.h"

namespace {

// Writes ready-made splines into a caller's array in the flat layout that dt_read_header reads.
// Circular shapes share one scheme: nine control points round a square, their weights, and the
// knots in kDtCircleKnots. DTSCRC uses it for circles and arcs, and DTSREV sweeps it round each
// profile point. Rational coefficients are stored already multiplied by their weight, and each
// builder checks the room before it writes to out. cross writes its result as it goes, so out must
// not be a or b.
void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm(const double* a) { return std::sqrt(dot(a, a)); }

}  // namespace

// Order 3 with nine points needs twelve knots. The doubled inner knots split the circle into four
// quadratic quarters, each ending on a control point.
const double kDtCircleKnots[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};

double dt_circle_weight(int32_t i)
{
    static const double kHalfRoot2 = std::sqrt(2.0) * 0.5;
    // Odd points are the corners of the square, where the weight cos 45 degrees bends each quarter
    // into a true arc; even points lie on the circle.
    return (i % 2) ? kHalfRoot2 : 1.0;
}

// h and l must be perpendicular and equally long for the result to be a circle. With centre 0, h =
// (2,0) and l = (0,2), point 1 is the corner (2,2), and point 8 repeats point 0. The points come
// back unweighted, and only dim entries of the inputs are read, so planar callers may pass two.
void dt_circle_point(const double* c, const double* h, const double* l, int32_t i, int32_t dim, double* out)
{
    // Signs of h and l for the nine control points, starting at c + h and turning from h towards l.
    static const int kH[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1};
    static const int kL[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    for (int32_t j = 0; j < dim; ++j) out[j] = c[j] + kH[i] * h[j] + kL[i] * l[j];
}

// Needed because the parameter does not run evenly with the angle inside a quarter; the two agree
// at its ends and middle. For 135 degrees, q is 1 and phi 45 degrees, which gives s = 0.5 and the
// parameter 0.375.
double dt_circle_param_of_angle(double theta)
{
    const double quarter = 0.5 * kVornPi;
    if (!(theta > 0.0)) return 0.0;
    if (theta >= 2.0 * kVornPi) return 1.0;
    int32_t q = static_cast<int32_t>(std::floor(theta / quarter));
    if (q > 3) q = 3;
    const double phi = theta - q * quarter;
    // On one quarter (weights 1, w, 1) tan(phi) = (w B1 + B2) / (B0 + w B1); solved for the local s.
    const double w = dt_circle_weight(1);
    const double c = std::cos(phi), sn = std::sin(phi);
    const double A = (1.0 - 2.0 * w) * (c - sn);
    const double B = 2.0 * w * c + 2.0 * sn * (1.0 - w);
    const double disc = std::max(0.0, B * B + 4.0 * A * sn);
    // This form of the quadratic's root does not divide by A, which is 0 at phi = 45 degrees.
    const double s = 2.0 * sn / (B + std::sqrt(disc));
    return (q + s) * 0.25;
}

int32_t DTSLNE(const double* p1, const double* p2, int32_t dim, int32_t room, double* out)
{
    // Coincident end points are accepted; only non-finite ones are refused.
    if (dim < 1 || dim > 3) return kDtBadDimension;
    if (room < 9 + 2 * dim) return kDtNoRoom;
    for (int32_t j = 0; j < dim; ++j)
        if (!std::isfinite(p1[j]) || !std::isfinite(p2[j])) return kDtDegenerate;
    const double head[9] = {1, static_cast<double>(dim), 2, 2, 2, 0, 0, 1, 1};
    for (int32_t i = 0; i < 9; ++i) out[i] = head[i];
    for (int32_t j = 0; j < dim; ++j) {
        out[9 + 2 * j] = p1[j];
        out[10 + 2 * j] = p2[j];
    }
    return kDtOk;
}

// The arc turns about normal from start to end. The radius comes from start alone; end gives only
// a direction, so its distance from the centre does not matter. From (1,0) to (0,-1) about +z the
// arc is three quarters, about -z one quarter.
int32_t DTSCRC(int32_t dim, const double* centre, const double* normal, const double* start, const double* end,
               double* work, int32_t workSize, int32_t room, double* out)
{
    if (dim != 2 && dim != 3) return kDtBadDimension;
    const int32_t coords = dim + 1;
    // Room for the whole circle, 44 doubles in the plane and 53 in space, is asked for even when
    // the arc is short.
    const int32_t full = 5 + 12 + 9 * coords;
    if (room < full) return kDtNoRoom;
    double n[3] = {normal[0], normal[1], normal[2]};
    const double nl = norm(n);
    if (!(nl > 0.0)) return kDtDegenerate;
    for (double& x : n) x /= nl;
    // In the plane a circle turns about +z or -z only.
    if (dim == 2 && (n[0] != 0.0 || n[1] != 0.0)) return kDtDegenerate;
    // Dropping the part along n lets start lie off the circle's plane. As n has unit length, n x h
    // below is then perpendicular to h and just as long.
    double h[3] = {start[0] - centre[0], start[1] - centre[1], dim == 3 ? start[2] - centre[2] : 0.0};
    const double hn = dot(h, n);
    for (int32_t j = 0; j < 3; ++j) h[j] -= hn * n[j];
    const double r = norm(h);
    if (!(r > 0.0) || !std::isfinite(r)) return kDtDegenerate;
    double l[3];
    cross(n, h, l);
    double e[3] = {end[0] - centre[0], end[1] - centre[1], dim == 3 ? end[2] - centre[2] : 0.0};
    const double en = dot(e, n);
    for (int32_t j = 0; j < 3; ++j) e[j] -= en * n[j];
    if (!(norm(e) > 0.0)) return kDtDegenerate;
    // atan2 gives an angle from -pi to pi; the shift makes a negative one the long way round, so
    // -pi/2 becomes 3 pi/2.
    double theta = std::atan2(dot(e, l) / r, dot(e, h) / r);
    if (theta < 0.0) theta += 2.0 * kVornPi;

    // The full circle, built in a local array, then trimmed when the arc is shorter.
    double circle[5 + 12 + 9 * 4];
    circle[0] = 1;
    circle[1] = -coords;
    circle[2] = 3;
    circle[3] = 9;
    circle[4] = 0;
    for (int32_t i = 0; i < 12; ++i) circle[5 + i] = kDtCircleKnots[i];
    double* coef = circle + 17;
    for (int32_t i = 0; i < 9; ++i) {
        double p[3];
        dt_circle_point(centre, h, l, i, dim, p);
        const double w = dt_circle_weight(i);
        for (int32_t j = 0; j < dim; ++j) coef[j * 9 + i] = p[j] * w;
        coef[dim * 9 + i] = w;
    }
    const double t = dt_circle_param_of_angle(theta);
    // Directions within a rounding error of the start close the circle.
    const double kClosed = 1e-14;
    // An end in the same direction as start therefore gives the full circle, not an empty arc.
    if (t <= kClosed || t >= 1.0 - kClosed) {
        for (int32_t i = 0; i < full; ++i) out[i] = circle[i];
        return kDtOk;
    }
    const double bounds[2] = {0.0, t};
    return DTSTRM(circle, bounds, 1, nullptr, 0, room, out);
}

// Builds a flat patch centred on point, with side e1 along a reference direction turned by angle
// (in radians) about normal, and side e2 along normal x that direction.
int32_t DTPLNE(const double* point, const double* normal, double e1, double e2, double angle, int32_t room,
               double* out)
{
    if (room < 28) return kDtNoRoom;
    double n[3] = {normal[0], normal[1], normal[2]};
    const double nl = norm(n);
    if (!(nl > 0.0)) return kDtDegenerate;
    for (double& x : n) x /= nl;
    double a[3] = {1, 0, 0};
    // The reference is the x axis unless the normal lies close to it; y then takes its place, so
    // the part left after projection is never near zero.
    if (std::fabs(n[0]) > 0.9) a[0] = 0, a[1] = 1;
    const double an = dot(a, n);
    for (int32_t j = 0; j < 3; ++j) a[j] -= an * n[j];
    const double al = norm(a);
    for (double& x : a) x /= al;
    double na[3];
    cross(n, a, na);
    double ar[3];
    for (int32_t j = 0; j < 3; ++j) ar[j] = a[j] * std::cos(angle) + na[j] * std::sin(angle);
    double b[3];
    cross(n, ar, b);
    const double head[16] = {2, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1};
    for (int32_t i = 0; i < 16; ++i) out[i] = head[i];
    // u runs against ar and v along b. For normal +z, angle 0, e1 = 4 and e2 = 2 about the origin,
    // the points are (2,-1,0), (-2,-1,0), (2,1,0), (-2,1,0), so with positive sides the u
    // direction crossed with the v direction points against normal.
    for (int32_t jv = 0; jv < 2; ++jv)
        for (int32_t iu = 0; iu < 2; ++iu)
            for (int32_t j = 0; j < 3; ++j)
                out[16 + j * 4 + iu + 2 * jv] =
                    point[j] + ar[j] * 0.5 * e1 * (1 - 2 * iu) + b[j] * 0.5 * e2 * (2 * jv - 1);
    return kDtOk;
}

// Revolves a planar profile about the z axis: its first coordinate becomes z, its second the
// radius. The circle is the first parameter of the surface, starting at +x and turning towards +y,
// and the profile the second.
int32_t DTSREV(const double* profile, char axis, int32_t room, double* out)
{
    DtHeader h;
    const int32_t code = dt_read_header(profile, &h);
    if (code) return code;
    if (axis != 'Z' && axis != 'z') return kDtBadArgument;
    if (h.params != 1 || h.cartesian != 2) return kDtBadDimension;
    const int32_t k = h.order[0], n = h.count[0];
    if (n < k) return kDtCountBelowOrder;
    // Computed in 64 bits so that a huge n cannot wrap past the room test. A segment with n = 2
    // and k = 2 needs 8 + 12 + 4 + 72 = 96 doubles.
    const int64_t need = 8 + 12 + (n + k) + 4 * 9 * static_cast<int64_t>(n);
    if (need > room) return kDtNoRoom;
    const double head[8] = {2, -4, 3, static_cast<double>(k), 9, static_cast<double>(n), 0, 0};
    for (int32_t i = 0; i < 8; ++i) out[i] = head[i];
    for (int32_t i = 0; i < 12; ++i) out[8 + i] = kDtCircleKnots[i];
    const double* pk = profile + h.knotStart[0];
    for (int32_t i = 0; i < n + k; ++i) out[20 + i] = pk[i];
    double* coef = out + 20 + n + k;
    const int32_t total = 9 * n;
    const double* src = profile + h.coefStart;
    for (int32_t j = 0; j < n; ++j) {
        const double w = h.rational ? src[2 * n + j] : 1.0;
        // By now the header and knots are in out, so a zero weight leaves it partly written.
        if (w == 0.0) return kDtZeroWeight;
        const double axial = src[j] / w, radial = src[n + j] / w;
        const double c[3] = {0, 0, axial};
        const double hv[3] = {radial, 0, 0};
        const double lv[3] = {0, radial, 0};
        for (int32_t i = 0; i < 9; ++i) {
            double p[3];
            dt_circle_point(c, hv, lv, i, 3, p);
            // The weight is the product of the profile's and the circle's. A profile point with z
            // 5, radius 2 and weight 1 gives (2,2,5) at i = 1, stored as about 1.414, 1.414, 3.536
            // and 0.707.
            const double wi = w * dt_circle_weight(i);
            const int32_t idx = i + 9 * j;
            for (int32_t d = 0; d < 3; ++d) coef[d * total + idx] = p[d] * wi;
            coef[3 * total + idx] = wi;
        }
    }
    return kDtOk;
}
