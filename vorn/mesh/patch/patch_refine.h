// Bringing the advancing front's triangles within the chord tolerance: each triangle is measured
// against its surface, and one that strays has its longest inner side split at the surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vorn/mesh/patch/VornPatchFaceter.h"

class TriangleSides;

// What the face's loops allow the triangles beside them (loop points off the surface, sagging loop
// sides), measured from the loops once: refining and the soundness check after it share it (each
// measure evaluates the surface at every loop node).
struct PatchLoopReach;
std::shared_ptr<const PatchLoopReach> patch_loop_reach(const VornPatchFaceter* f);

// The parameters of the given nodes unrolled towards the first set one: a closed direction takes
// the period nearest it, and an undetermined (pole) coordinate the mean of the others' (a pole
// corner of a triangle sits, in the parameters, between its other corners). False when a
// coordinate has no set value at all.
bool patch_unrolled_uv(const VornPatchFaceter* f, const uint32_t* nodes, int count, double (*uv)[2]);
// A triangle's centre as the soundness check measures it: the corners measured (in stored order),
// how far their mean lies from the surface point at the centre parameters along the surface normal
// there (signed, positive where the mean lies on the normal's side), and whether the triangle
// turns that normal's way (for the face's orientation). One per triangle: kept small.
struct PatchCentreMeasure {
  uint32_t corner[3] = {0, 0, 0};
  bool facing = false;
  bool measured = false;
  double offset = 0.0;
};
// Measures the centre of the triangle with the given corners (stored order) and their unrolled
// parameters, at the mean parameters brought into the domain; false when the surface gives no
// point or no normal there.
bool patch_centre_measure(const VornPatchFaceter* f, const uint32_t* corner, const double (*uv)[2],
                          PatchCentreMeasure* out);
// How far triangle t strays from the surface: at its centre and the middles of its sides, the
// distance to the surface point at the middle parameters (where that seems too far, to the surface
// itself near it), and at its centre also along the surface normal. 0 when a corner's parameters
// are undetermined in both coordinates' references (a pole without a neighbour's value).
double patch_triangle_deviation(const VornPatchFaceter* f, size_t t);
// The largest of them over all triangles, each measure held to what refining allows it (beyond
// loop points off the surface, beside sagging loop sides) and scaled to the tolerance, and loop
// sides' middles left out: at most the tolerance exactly when every triangle keeps what refining
// would have kept. besideSagsOnly: only over the triangles with a corner at an end of a loop side
// that sags beyond the tolerance (the others' measure is single_triangle_stray's).
double worst_triangle_stray_allowed(const VornPatchFaceter* f, bool besideSagsOnly = false);
// That measure of one triangle (corners in stored order) as far as the triangle's corners alone fix
// it. whole: set when that is all of it; when a loop side sags off the surface beyond the tolerance
// it is not, and the middles of sides from a sagging side's ends are left out (beside one, a
// triangle is allowed what the triangle across allows too): the measure is then no more than
// worst_triangle_stray_allowed's of the triangle, and the same for a triangle with no corner at such
// an end. The loops are measured once, here.
std::function<double(const uint32_t*)> single_triangle_stray(const VornPatchFaceter* f, bool* whole);
// Splits inner sides (never a loop edge, which neighbouring faces share) at their surface middles
// until every triangle keeps the tolerance, or, on loop points that lie off the surface beyond it,
// the tolerance beyond their offsets blended over the triangle along the normal (no split moves
// them; where an offset is known only as a distance, the blend plus the tolerance), and beside a
// loop side whose middle sags beyond it, the share of that sag splitting cannot take away; 0 when a
// triangle then faces more than 60 degrees away from the surface normal, or a straying triangle
// has no inner side with a triangle across it, or the splits run past a bound proportional to the
// triangle count. With centres: the centre measure of each triangle the front made (by number)
// that refining's own measuring gave at the same parameters anyway, for the soundness check to
// take instead of measuring it again (the few triangles that splitting adds are left to the check).
// sides: the triangles' sides as filed for the closed check, taken over and kept up to date here
// (null: filed afresh). ranOut: set when the splits ran past their bound (the front's triangles
// are then far coarser than the tolerance asks, not merely a few folded ones). normals: each
// refined triangle's normal, (b - a) x (c - a) of its corners (three per triangle), taken where
// refining measures the triangle anyway, for the fold check. loops: patch_loop_reach of the face
// (null: measured here).
int refine_straying_triangles(VornPatchFaceter* f, std::vector<PatchCentreMeasure>* centres = nullptr,
                              TriangleSides* sides = nullptr, bool* ranOut = nullptr,
                              std::vector<double>* normals = nullptr, const PatchLoopReach* loops = nullptr);
// A new interior node at the surface point nearest the middle of the side a-b (found from the
// middle parameters, which near a pole or on an uneven parameterisation lie well aside); -1 when
// the surface gives no point.
int32_t middle_node(VornPatchFaceter* f, uint32_t a, uint32_t b);
// The soundness check after refining: each triangle's middle lies within the tolerance of the
// surface (beyond its loop corners' offsets blended, as refining allows), facing the way of its
// normal (the middle's parameters are the corners' mean taken the short way round a seam, a pole
// corner between the others, and the deviation is measured along the normal there; centres: the
// measures refining kept). That the triangles close the loops is not checked again: refining
// keeps it, splitting and flipping only inner sides with a triangle across and linking the sides
// across anew. loops: as refining took them (null: measured here).
bool refined_triangles_sound(const VornPatchFaceter* f, const std::vector<PatchCentreMeasure>* centres,
                             const PatchLoopReach* loops = nullptr);
// Whether two triangles across a side from each other turn more than a right angle against each
// other, the lower of them over a hundredth of the tolerance high (twice its area over its longest
// side): the facets double back there, however near each triangle keeps to its surface (long
// slivers laid across a tight bend do). sides: the triangles' sides, filed; normals: the
// triangles' normals as refining gives them (null: taken here).
bool triangles_fold(const VornPatchFaceter* f, const TriangleSides& sides, const std::vector<double>* normals = nullptr);
// Whether triangles t and u (the t-th and u-th of the faceter's) fold, as triangles_fold asks.
bool triangle_pair_folds(const VornPatchFaceter* f, size_t t, size_t u);
// The first side (an index into the faceter's triangles, below the side across it) whose triangle
// folds with the one across it; TriangleSides::kNone when none does.
uint32_t first_folded_side(const VornPatchFaceter* f, const TriangleSides& sides,
                           const std::vector<double>* normals = nullptr);
