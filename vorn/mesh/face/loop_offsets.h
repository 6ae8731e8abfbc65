// loop_offsets: how far a face's loop points lie off its surface. A loop point is the vertex of
// the edge the neighbour faces share, and real files put edges a little off the surfaces they bound.
// No refinement moves a loop point, so a facet beside one strays at least by the offsets of its
// corners, blended as the facet blends its corners; that share is measured against what the
// refinement can still reach rather than against the tolerance alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class VornSurface;

class VornLoopOffsets {
public:
  // Forgets the points of the face before.
  void clear();
  // The vertex position p of triangulation point `point` against the surface at uv: kept where it
  // lies more than least off, as its distance signed along the surface normal there (unsigned where
  // the surface has no normal). Points nearer, whether to the surface point at uv or to their nearest
  // one found from there, or where the surface cannot be evaluated, count as on it.
  void add(const VornSurface* surface, uint32_t point, const double* p, const double* uv, double least);
  // Sorts the points added for offsetOf.
  void finish();
  // The signed offset of a point kept, 0 for any other point.
  double offsetOf(uint32_t point) const;
  // The largest offset of any point kept, unsigned (0 when none was).
  double largest() const { return most; }
  // Whether every point kept has its offset signed along the surface normal: only then may offsets
  // of points on either side be blended as directions.
  bool allSigned() const { return signs; }

private:
  std::vector<std::pair<uint32_t, double>> offsets;
  double most = 0.0;
  bool signs = true;
};

// What a measured facet point may stray where the loop points' offsets blended there come to
// `reach`, known only as a distance (the offsets unsigned): reach and a tolerance above it, as the loop's segments beside it are themselves chords of
// their curves within the tolerance, and a facet leaning on one follows its chord however finely
// the face is split.
inline double vorn_reachable_allowance(double tol, double reach) { return reach + tol; }

// Beside a loop side whose middle sags `sag` off the surface, beyond the tolerance, no split inside
// moves that side: a triangle's centre stays about two thirds of the sag out and an inner side's
// middle up to three quarters. They are held to those shares, never to less than the tolerance.
inline double vorn_sagging_side_centre_allowance(double tol, double sag) { return std::max(tol, (2.0 * sag + tol) / 3.0); }
inline double vorn_sagging_side_middle_allowance(double tol, double sag) { return std::max(tol, 0.75 * sag); }

// What is left of a measured point's stray from the surface point s once the loop points' signed
// offset `expected` blended there is taken off along the normal at s (of any length): the facet's
// own bend, which refinement can bring within the tolerance whichever way it leans against the
// offset. Held to the tolerance alone: reach + tol let a side bend by the offset and the tolerance
// where the two lean opposite ways.
double vorn_stray_beyond_offset(const double* point, const double* s, const double* normal, double expected);
