// Faceting by parameter-patch subdivision: a patch tree over the surface's parameters and an
// advancing front that closes the face's loops with front nodes and the tree's grid points.
#pragma once

class VornMesh;
class VornMeshFaceBuilder;
struct VornMeshFace;
class VornSurface;

// Facets one face of mesh; 1 when its facets were written, 0 when this algorithm gave up (then the
// mesh is untouched, and the automatic mode falls back to parameter-space triangulation). A face
// that yields no triangle is a failure. sense is 1 for the face's own sense, 0 for the base sense.
// retry is set to 0, or to 1 where the face's loops run against its sense (all holes on a surface
// with an open side): the base sense may then facet it.
int vorn_facet_face_patches(VornMesh* mesh, VornMeshFaceBuilder* builder, int sense, int* retry);

// Where a face was given up, for measuring tools: called from the faceting thread with the face
// record and its surface (either may be null) and the step that answered 0. None by default.
using VornPatchGiveUpReport = void (*)(const VornMeshFace* face, const VornSurface* surface, const char* step);
void vorn_patch_set_give_up_report(VornPatchGiveUpReport report);

// Where the front closed the band round a face's interior leaves, for measuring tools and tests:
// called from the faceting thread with the face record and whether the band came out sound; what
// it answers stands instead (0 has the face faceted again by the front alone). None by default.
using VornPatchBandVerdict = int (*)(const VornMeshFace* face, int sound);
void vorn_patch_set_band_verdict(VornPatchBandVerdict verdict);

// Installs vorn_facet_face_patches as faceting algorithm 2 (a start-up table row calls it).
int vorn_mesh_install_patches();
