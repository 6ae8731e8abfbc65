// nurbs_creases: the parameter values inside a spline's range where it may turn without a tangent
// in common on both sides, a knot repeated as often as the degree where it turns (a polyline's
// corners, a spline joined from pieces that only meet), and the ends of a closed one that meet at a corner.
#pragma once

#include <vector>

class VornNurbs;

// Those values of parameter 1 or 2 where the tangent along it turns, increasing, into an emptied
// list; none when the spline cannot tell its knots.
void vorn_nurbs_crease_knots(std::vector<double>* out, const VornNurbs& spline, int parameter);
// Whether the spline's tangents along parameter 1 or 2 (a curve's along 1; a surface's at the least,
// middle and greatest value of the other) turn at once where the ends of its range meet: the seam of
// a closed profile with a corner there.
bool vorn_nurbs_seam_creased(const VornNurbs& spline, int parameter);
// The crease knots of parameter 1 or 2 and, where the spline is closed along it and creased at its
// seam, both ends of its range (the faces unrolled across the seam meet a corner there too).
void vorn_nurbs_crease_lines(std::vector<double>* out, const VornNurbs& spline, int parameter, bool closed);
