// Section of a triangle mesh by a plane: closed nested loops as a 2D point list in the layer frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vorn/core/VornVec.h"
#include "vorn/geom/reals.h"

struct VornTransform;
class VornMesh;
class VornMeshSlicerData;

// Loop codes written next to the point list, one per loop.
constexpr int32_t kVornLoopHole = 0;   // runs clockwise seen from +Z
constexpr int32_t kVornLoopOuter = 1;  // runs counter-clockwise seen from +Z
constexpr int32_t kVornLoopOpen = 2;   // did not close

// What one section found, beyond its loops.
struct VornSectionResult {
    int32_t ok = 1;                // 0: no loops could be built for this plane
    uint32_t openChains = 0;       // cut chains that did not close and are missing from the loops
    uint32_t droppedLoops = 0;     // closed loops left out: their winding contradicts their nesting (an
                                   // outer loop inside an outer loop, as where a plane meets a step face);
                                   // loops cleaned down to a line enclose nothing and are not counted
    uint32_t sliverLoops = 0;      // closed loops left out as above but thinner than the sliver width:
                                   // slivers the mesh cannot tell from a line, not a loss
    const char* failure = nullptr; // why ok is 0, or why chains stayed open (a fixed text)
};

// Sections of one mesh at many heights. The edge table, the facet buckets by height and the
// vertex links are built once here; each call only visits the edges near its plane.
// The slicer reads the mesh's vertices in place: the mesh must outlive it and must not change.
// Its constructor says on standard output when the mesh is not a closed, consistently oriented solid.
class VornMeshSlicer {
public:
    // normal: the planes' normal (null: +Z); tol: the snapping tolerance (DBL_MIN: 1e-8); imprecision:
    // how far the file's own vertices may lie off its faces (0: none said), see
    // VornMeshSection::setFileImprecision.
    explicit VornMeshSlicer(const VornMesh& mesh, const double* normal = nullptr, double tol = kVornUnset,
                            double imprecision = 0.0);
    // A slicer of the same mesh that shares the tables of `tablesOf` (which must outlive it) and has
    // its own working state: one per thread slices layers side by side.
    enum SharedTables { kSharedTables };
    VornMeshSlicer(const VornMeshSlicer& tablesOf, SharedTables);
    ~VornMeshSlicer();
    VornMeshSlicer(const VornMeshSlicer&) = delete;
    VornMeshSlicer& operator=(const VornMeshSlicer&) = delete;

    // The section by the plane through origin, in the frame turned by angle about the normal
    // (degrees when angleUnit is 21, else radians). Answers 1 and replaces points and codes
    // (loops separated by (DBL_MIN, DBL_MIN), each closed by repeating its first point; one code
    // per loop) when loops were built, else 0 with points and codes untouched. The frame (layer
    // coordinates to model coordinates) is always set.
    int slice(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes, const double* origin,
              double angle, int32_t angleUnit);

    // The writer's layer: plane z = const (the slicer's normal must be +Z), angle in degrees.
    // A layer whose loops cannot all be closed, or that leaves closed loops out, says so with its index
    // and height: on standard output, or appended to `messages` when given (for a caller that prints
    // layers in order).
    int sliceLayer(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes, uint32_t layer,
                   double z, double angleDegrees, std::string* messages = nullptr);

    // Loops left out for their nesting that are thinner than width (twice their area over their
    // perimeter) count as slivers, not as lost: the caller gives the mesh's chord tolerance (or the
    // file's imprecision where larger), as the mesh cannot tell anything thinner from a line. 0 (the
    // default): none is a sliver.
    // Slicers made later from this one's tables take it over.
    void setSliverWidth(double width);

    // Open chains are then left to the caller to report (from lastResult()), not named per layer: a
    // face lost leaves them in every layer across it, and one line for the run says so. Slicers made
    // later from this one's tables take it over.
    void gatherOpenChains() { gatherOpenChains_ = true; }

    // Details of the last slice or sliceLayer call.
    const VornSectionResult& lastResult() const { return result_; }

    // Whether the mesh is a closed, consistently oriented 2-manifold (built once).
    bool meshIsClosedManifold() const;

private:
    std::unique_ptr<VornMeshSlicerData> data_;
    VornSectionResult result_;
    bool gatherOpenChains_ = false;
};

// One-shot forms (each builds a slicer, so a layer loop should keep a VornMeshSlicer instead).
// tol DBL_MIN means 1e-8. Results as VornMeshSlicer::slice.
int vorn_mesh_slice(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes, const VornMesh& mesh,
                    const double* origin, const double* normal, double angle, int32_t angleUnit, double tol);

// The plane through origin with normal (0, 0, 1).
int vorn_mesh_slice_z(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes, const VornMesh& mesh,
                      const double* origin, double angle, int32_t angleUnit);
