// VornMeshFaceBuilder: the job that facets one face of a mesh, with the face's bounds and info.
#pragma once

#include <cstdint>

#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"
#include "vorn/mesh/jobs/VornMeshJob.h"
#include "vorn/mesh/store/VornProperty.h"

class VornMesh;
class VornSurface;
class VornSurfaceSolver;
struct VornMeshFace;

// One loop of a face, as uses of mesh edges.
struct VornMeshBound {
  // 1: the loop runs as its edges are listed; 0: the other way.
  int32_t sense = 1;
  // Indices into the mesh's edges, in loop order.
  VornVec<uint32_t> edgeIds;
  // One per edge: nonzero when the edge is run from its start to its end.
  VornVec<int32_t> edgeSenses;
};

// The faceting information of a face, kept in the face record's property list.
class VornMeshFaceInfo : public VornProperty {
public:
  VornMeshFaceInfo(VornMeshFace* face, int32_t faceIndex) : face(face), faceIndex(faceIndex) {}
  VornMeshFaceInfo(const VornMeshFaceInfo&) = delete;
  VornMeshFaceInfo& operator=(const VornMeshFaceInfo&) = delete;
  ~VornMeshFaceInfo() override;
  int propertyType() const override;
  // The type number shared by every face info.
  static int type();
  VornBox3* getBox() { return &box; }

  VornMeshFace* face;
  int32_t faceIndex;
  // Kept after faceting when the mesh options keep surfaces (and solvers); owned.
  VornSurface* surface = nullptr;
  VornSurfaceSolver* solver = nullptr;
  // The face's loops in parameters, kept with the surface; owned.
  VornVec<double>* uvPolygon = nullptr;
  // Box of the face's edges and extra vertices; set by the mesh's preparation.
  VornBox3 box;
  // The face's loops; owned.
  VornVec<VornMeshBound*> bounds;
  // Vertices of the face that lie on none of its loops (single-vertex bounds, loose seam ends).
  VornVec<uint32_t> extraVertices;
  // Edges a loop ran both ways (seams): they left the loops but still bound the face.
  VornVec<uint32_t> seamEdges;
  // Set when the loops' senses say nothing about the face's side (the boundaries of a surface
  // bounded by curves): the loop that encloses the others is the outer one, the others holes; with
  // implicitOuter also set, every loop is a hole in the surface's own bounds.
  bool loopsUnoriented = false;
  bool implicitOuter = false;
  // The largest distance of a boundary point from the surface that faceting found (see
  // mesh_face_off_surface.h).
  double boundaryGap = 0.0;
};

class VornMeshFaceBuilder : public VornMeshJob {
public:
  // Makes the face info, links it into the face record and sets the record's builder.
  VornMeshFaceBuilder(VornMesh* mesh, VornMeshFace* face, int32_t faceIndex);

  // Facets the face through the mesh's renderFace; the render result is the job result.
  void run() override;
  // True while the dependency is not done.
  bool isBlocked() override;
  int jobKind() const override;

  // Renders the face once: -1 skipped or failed before faceting, 0 cancelled, else the result of
  // the faceting; stored as the job result. A second call reports an error and answers 0.
  int _render(VornMesh* mesh);

  // Set the face record's facet range (the algorithms set first and count as they go; a subclass
  // that writes a face's facets itself sets the range); answer the record.
  VornMeshFace* setFirstFacet(int32_t first);
  VornMeshFace* setFacetCount(uint32_t count);
  VornMeshFace* setFacetRange(int32_t first, uint32_t count);

  VornMesh* mesh;
  VornMeshFace* face;
  // Owned by the face record's property list.
  VornMeshFaceInfo* info;
  // A job that must be done before this one starts; null when none.
  VornMeshJob* dependency = nullptr;
};
