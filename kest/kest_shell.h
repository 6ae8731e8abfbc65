// Shells, faces and bounds: the free functions that resolve faces and make the surface of a face for the faceter.
#pragma once

#include <string>

class VornObject;
class VornSurface;
class stp_curve_bounded_surface;
class stp_face_surface;
class stp_representation;

// The bounds set (a VornAggregate of face_bound) of the face_surface that defines a face, through
// oriented faces and subfaces (a subface gives its own bounds); null after a warning when the face
// is missing, of another kind, or nested deeper than 100 levels (a loop); `why` (may be null) then
// says which, for the line that names the face as not meshed.
VornObject* kest_resolve_face(VornObject* face, int depth, std::string* why = nullptr);

// The surface of a face through its oriented faces: sense is inverted for every reversing
// oriented_face, then fill_face_surface; 0 (reported) for a face of another kind.
int fill_trim_surface(VornSurface** surface, int* sameSense, int* sense, VornObject* face,
                      stp_representation* representation);
// sameSense := the face_surface's same_sense (inverting sense when false); the surface sized by the
// face's trim box. 1 when a surface was made.
int fill_face_surface(VornSurface** surface, int* sameSense, int* sense, stp_face_surface* face,
                      stp_representation* representation);
// The basis surface of a curve-bounded surface within its boundaries' box; both flags 1.
int kest_mesh_make_bounded_surface(VornSurface** surface, int* sameSense, int* sense,
                                   stp_curve_bounded_surface* bounded, stp_representation* representation);
