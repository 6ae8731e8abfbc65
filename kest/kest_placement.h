// Points, directions, placement transforms and edge vertices read from STEP geometry, and the
// display defaults of STEP objects. Nothing here converts units or reports, except the placement
// select's warning for a placement kind it cannot read.
#pragma once

#include <cmath>
#include <cstdint>

#include "vorn/geom/VornTransform.h"

class VornObject;
class stp_axis1_placement;
class stp_axis2_placement;
class stp_axis2_placement_2d;
class stp_axis2_placement_3d;
class stp_cartesian_point;
class stp_cartesian_transformation_operator_3d;
class stp_direction;
class stp_edge;
class stp_oriented_edge;
class stp_vector;
class stp_vertex;

// First three coordinates (missing ones 0; a null point gives the origin); 0 only for a null out.
int kest_point(double* out, stp_cartesian_point* point);
// First three direction ratios as stored (not normalised); a null direction gives 0, 0, 0.
int kest_direction(double* out, stp_direction* direction);
// Direction ratios of the vector's orientation, magnitude ignored; a null vector leaves out as it
// is; 0 only for a null out.
int kest_vector_direction(double* out, stp_vector* vector);
// The point of a vertex_point whose geometry is a cartesian_point, or a point on a curve or surface
// placed for the mesh (kest_point_place): 1; otherwise out = origin, 0.
int kest_vertex_point(double* out, stp_vertex* vertex);
// Whether a point's coordinates are a place a part can have: finite and within kKestFarthestCoordinate
// of the origin (in the file's length unit) each. A damaged number beyond that would swamp every size
// and tolerance taken from the part's extent; there doubles are 0.1 apart, coarser than any part
// (a whole part farther than about 1e11 is refused later as too far for its points).
constexpr double kKestFarthestCoordinate = 1e15;
// Inline: tessellated items ask it for every triangle corner.
inline bool kest_coordinates_usable(const double* point)
{
    return std::fabs(point[0]) <= kKestFarthestCoordinate && std::fabs(point[1]) <= kKestFarthestCoordinate &&
           std::fabs(point[2]) <= kKestFarthestCoordinate;
}
int kest_edge_start_point(double* out, stp_edge* edge);

// Placement transforms: columns x axis, y axis, z axis, origin. A null placement gives the identity
// and 1; a null out gives 0. Zero or parallel axis inputs fall back to default axes.
int kest_axis2_placement_3d_transform(VornTransform* out, stp_axis2_placement_3d* placement);
int kest_axis1_placement_transform(VornTransform* out, stp_axis1_placement* placement);
int kest_placement_2d_transform2(VornTransform2* out, stp_axis2_placement_2d* placement);
// The 2D placement embedded in the plane z = 0.
int kest_axis2_placement_2d_transform(VornTransform* out, stp_axis2_placement_2d* placement);
// The placement an `axis2_placement` select holds (2D or 3D); any other content: the identity, the
// warning "#%lu: Placement type %s not implemented" and 0.
int kest_placement_transform(VornTransform* out, stp_axis2_placement* placement);

// Why an item that places one representation in another (a map's origin, a mapped item's target) gives
// no rigid motion.
enum class KestPlacementFault {
    None,
    NotAPlacement,  // neither an axis2_placement_3d nor a 3D transformation operator (or missing)
    Scaled,         // a transformation operator of a scale other than 1
    Skewed,         // a transformation operator whose axes are not at right angles (or of zero length)
};

// The transform of a cartesian_transformation_operator_3d: its axes as the schema derives them (axis3,
// axis1 made perpendicular to it, axis2 to both; the defaults where one is not given), times its scale,
// at its local origin. Skewed for axes that give no frame; the scale is not looked at.
KestPlacementFault kest_transformation_operator_3d_transform(VornTransform* out,
                                                             stp_cartesian_transformation_operator_3d* op);

// The transform of a placing item when it is a rigid motion: an axis2_placement_3d, or a 3D
// transformation operator of scale 1 (or none) whose given axes are already at right angles (a turn,
// a move, a mirror image). Otherwise the fault, with `out` the identity.
KestPlacementFault kest_rigid_placement_transform(VornTransform* out, VornObject* item);

// Oriented edges of oriented edges followed to an edge: writers nest them two or three deep, so a
// longer chain is a cycle.
constexpr int kKestOrientedEdgeNesting = 16;

// The edge an oriented edge stands for, through oriented edges that wrap others (not valid in a B-rep,
// but written); `forward` (may be null) is whether the edge is run along its own direction, every
// orientation of the chain composed. A chain that reaches no edge is refused with an error naming the
// instance, answering null.
stp_edge* kest_oriented_edge_element(stp_oriented_edge* edge, bool* forward = nullptr);

// Start / end vertex of the edge reached through an oriented edge (its orientation is ignored);
// null when a link cannot be resolved.
stp_vertex* kest_edge_start_vertex(stp_edge* edge);
stp_vertex* kest_edge_end_vertex(stp_edge* edge);

// Display lookups: no object carries display data of its own.
constexpr uint32_t kKestUnsetColour = 0xff000000u;
uint32_t kest_object_colour(const VornObject* object);
double kest_object_face_real(const VornObject* object);
double kest_object_edge_real(const VornObject* object);
