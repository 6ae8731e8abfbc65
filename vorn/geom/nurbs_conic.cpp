// Open conics as rational quadratic Bezier pieces: each piece's middle control point is where the end
// tangents meet, its weight the cosine (cosh for a hyperbola) of half the piece's span.
#include "vorn/geom/nurbs_conic.h"

#include <cmath>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/geom/nurbs_create.h"

namespace {

// A hyperbola piece wider than this gets middle weights far from 1, which loses digits in evaluation.
constexpr double kMaxHyperbolaSpan = 2.0;

void placed(double* out, const VornTransform* t, double x, double y)
{
    for (int i = 0; i < 3; ++i) out[i] = t->e[12 + i] + x * t->e[i] + y * t->e[4 + i];
}

int quadratic_piece(VornNurbs& out, const double (&p)[3][3], double middleWeight)
{
    VornVec<double> points, weights;
    for (const auto& q : p)
        for (double c : q) points.append(c);
    weights.append(1.0);
    weights.append(middleWeight);
    weights.append(1.0);
    return vorn_mesh_create_bezier_curve(out, 2, points, middleWeight == 1.0 ? nullptr : &weights);
}

bool usable(double t0, double t1) { return std::isfinite(t0) && std::isfinite(t1) && t0 != t1; }

}  // namespace

int vorn_mesh_create_parabola_arc(VornNurbs& out, double focal, const VornTransform* placement, double t0, double t1)
{
    if (!placement || !usable(t0, t1) || !(focal > 0.0)) {
        vorn_error(vorn_errors(), "vorn_mesh_create_parabola_arc: bad parameters");
        return 0;
    }
    // A parabola is a polynomial quadratic: one plain Bezier piece is exact over any span.
    const double tm = 0.5 * (t0 + t1);
    double p[3][3];
    placed(p[0], placement, focal * t0 * t0, 2.0 * focal * t0);
    placed(p[1], placement, focal * t0 * t1, 2.0 * focal * tm);
    placed(p[2], placement, focal * t1 * t1, 2.0 * focal * t1);
    return quadratic_piece(out, p, 1.0);
}

int vorn_mesh_create_hyperbola_arc(VornNurbs& out, double a, double b, const VornTransform* placement, double t0,
                                   double t1)
{
    if (!placement || !usable(t0, t1) || !(a > 0.0) || !(b > 0.0) || std::fabs(t1 - t0) > 1e3) {
        vorn_error(vorn_errors(), "vorn_mesh_create_hyperbola_arc: bad parameters");
        return 0;
    }
    const int pieces = static_cast<int>(std::ceil(std::fabs(t1 - t0) / kMaxHyperbolaSpan));
    out.release();
    for (int i = 0; i < pieces; ++i) {
        const double s0 = t0 + (t1 - t0) * i / pieces, s1 = i + 1 == pieces ? t1 : t0 + (t1 - t0) * (i + 1) / pieces;
        const double half = 0.5 * (s1 - s0), m = 0.5 * (s0 + s1), w = std::cosh(half);
        double p[3][3];
        placed(p[0], placement, a * std::cosh(s0), b * std::sinh(s0));
        placed(p[1], placement, a * std::cosh(m) / w, b * std::sinh(m) / w);
        placed(p[2], placement, a * std::cosh(s1), b * std::sinh(s1));
        VornNurbs piece;
        if (!quadratic_piece(piece, p, w)) return 0;
        if (i == 0)
            out.assign(piece);
        else if (!out.appendInPlace(piece))
            return 0;
    }
    return 1;
}

namespace {

double along_y(const double* point, const VornTransform* placement)
{
    double y = 0.0;
    for (int i = 0; i < 3; ++i) y += (point[i] - placement->e[12 + i]) * placement->e[4 + i];
    return y;
}

}  // namespace

double vorn_parabola_param(const double* point, double focal, const VornTransform* placement)
{
    return along_y(point, placement) / (2.0 * focal);
}

double vorn_hyperbola_param(const double* point, double b, const VornTransform* placement)
{
    return std::asinh(along_y(point, placement) / b);
}
