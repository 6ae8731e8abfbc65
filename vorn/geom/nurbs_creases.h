// nurbs_creases: the parameter values inside a spline's range where it may turn without a tangent
// in common on both sides, a knot repeated as often as the degree (a polyline's corners, a spline
// joined from pieces that only meet).
#pragma once

#include <vector>

class VornNurbs;

// Those values of parameter 1 or 2, increasing, into an emptied list; none when the spline cannot
// tell its knots.
void vorn_nurbs_crease_knots(std::vector<double>* out, const VornNurbs& spline, int parameter);
// Whether the spline's tangents along parameter 1 (a curve's, or a surface's u at its least, middle
// and greatest v) turn at once where its ends meet: the seam of a closed profile with a corner there.
bool vorn_nurbs_seam_creased(const VornNurbs& spline);
// The crease knots of parameter 1 and, where the spline is closed along it and creased at its seam,
// both ends of its range (the faces unrolled across the seam meet a corner there too).
void vorn_nurbs_crease_lines_along_u(std::vector<double>* out, const VornNurbs& spline, bool closed);
