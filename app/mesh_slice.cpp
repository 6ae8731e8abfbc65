// Section of a triangle mesh by a plane: the layer frame, the edges near the plane, and the loop list.
#include "app/mesh_slice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/VornMeshSection.h"
#include "app/VornMeshTopology.h"
#include "app/edge_height_index.h"
#include "app/open_chain_layers.h"
#include "app/section_messages.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

// Builds the frame twice: first with no x direction given, to obtain an x axis for this normal,
// then with that axis turned about the normal by the angle.
void section_frame(VornTransform* frame, const double* origin, const double* normal, double angle, int32_t unit)
{
    vorn_transform_from_axes(frame, origin, normal, nullptr);
    const double x[3] = {frame->e[0], frame->e[1], frame->e[2]};
    const double z[3] = {frame->e[8], frame->e[9], frame->e[10]};
    VornTransform turn;
    vorn_transform_rotation(&turn, z, angle, unit);
    double turned[3];
    vorn_transform_apply_dir(turned, &turn, x);
    vorn_transform_from_axes(frame, origin, normal, turned);
}

}  // namespace

// What a slicer keeps between planes and shares with the slicers made from it: built once, then
// only read, so slicers on several threads may use it at once.
struct VornMeshSlicerShared {
    VornMeshTopology topology;
    // Kept at unit length, so that products with it are heights in the mesh's own unit and can be
    // compared with the tolerances.
    double normal[3] = {0, 0, 1};
    double tol = 1e-8;
    // Zero means none was given; the face ranges below then stay empty.
    double imprecision = 0;
    std::vector<uint32_t> faceStart, faceEnd;  // the faces' facet ranges, by start
    EdgeHeightIndex edgesByHeight;

    void buildEdgeIndex();
};

// One slicer's own working state beside the shared tables.
class VornMeshSlicerData {
public:
    // Const, and owned jointly: the tables live until the last slicer using them is gone.
    std::shared_ptr<const VornMeshSlicerShared> shared;
    VornMeshSection section;
    // Numbers of the edges near the current plane, refilled by each slice.
    std::vector<uint32_t> candidates;
};

// Stores each edge's lowest and highest point along the normal, so that a slice can pick the edges
// near its plane without visiting them all. The topology, normal, tolerance and imprecision must
// be set before this runs, as they all enter the index.
void VornMeshSlicerShared::buildEdgeIndex()
{
    const uint32_t ne = topology.edgeCount();
    std::vector<double> edgeLo(ne), edgeHi(ne);
    double lo = 0, hi = 0;
    bool any = false;
    for (uint32_t e = 0; e < ne; ++e) {
        const double* a = topology.vertexPoint(topology.edgeVertex(e, 0));
        const double* b = topology.vertexPoint(topology.edgeVertex(e, 1));
        const double ha = a[0] * normal[0] + a[1] * normal[1] + a[2] * normal[2];
        const double hb = b[0] * normal[0] + b[1] * normal[1] + b[2] * normal[2];
        edgeLo[e] = std::min(ha, hb);
        edgeHi[e] = std::max(ha, hb);
        // One bad vertex must not spoil the overall range, from which the rounding allowance is
        // worked out.
        if (!std::isfinite(edgeLo[e]) || !std::isfinite(edgeHi[e])) continue;
        lo = any ? std::min(lo, edgeLo[e]) : edgeLo[e];
        hi = any ? std::max(hi, edgeHi[e]) : edgeHi[e];
        any = true;
    }
    // Room for the snapping (of level facets too) and in-plane tolerances and for rounding of the frame
    // products.
    const double widen = 4.0 * std::max({kVornLevelSnapFactor * tol, imprecision, 1e-8}) +
                         1e-12 * std::max({std::fabs(lo), std::fabs(hi), 1.0});
    // The allowance has a fixed part and one that grows with distance from zero, as rounding does.
    // If an imprecision of 0.001 is the largest of the three terms and heights run from 0 to 100,
    // it is 0.004 plus 1e-10.
    edgesByHeight.build(std::move(edgeLo), std::move(edgeHi), widen);
}

// Does the costly work once per mesh: settings first, then topology, face ranges and the edge
// index, which depends on them. An open or badly oriented mesh is reported but still accepted.
VornMeshSlicer::VornMeshSlicer(const VornMesh& mesh, const double* normal, double tol, double imprecision)
    : data_(new VornMeshSlicerData)
{
    auto shared = std::make_shared<VornMeshSlicerShared>();
    VornMeshSlicerShared& d = *shared;
    if (tol != kVornUnset && tol > 0) d.tol = tol;
    if (imprecision > 0 && std::isfinite(imprecision)) d.imprecision = imprecision;
    // A null or zero-length normal leaves the default, straight up.
    if (normal) {
        const double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (len > 0) {
            for (int k = 0; k < 3; ++k) d.normal[k] = normal[k] / len;
        }
    }
    d.topology.build(mesh, 0, mesh.facets.count());
    if (d.imprecision > 0) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint32_t i = 0; i < mesh.faces.count(); ++i) {
            const VornMeshFace* face = mesh.faces[i];
            if (!face || face->firstFacet < 0 || face->facetCount == 0) continue;
            // Added in 64 bits, so that a large start and count cannot wrap round and pass the
            // range check.
            const uint64_t end = static_cast<uint64_t>(face->firstFacet) + face->facetCount;
            if (end > mesh.facets.count()) continue;
            ranges.emplace_back(static_cast<uint32_t>(face->firstFacet), static_cast<uint32_t>(end));
        }
        std::sort(ranges.begin(), ranges.end());
        for (const auto& r : ranges) {
            d.faceStart.push_back(r.first);
            d.faceEnd.push_back(r.second);
        }
        // One more start than ends, closing the list at the facet count: faces of 12 and 8 facets
        // in a mesh of 20 give starts 0, 12, 20 and ends 12, 20.
        if (!d.faceStart.empty()) d.faceStart.push_back(mesh.facets.count());
    }
    d.buildEdgeIndex();
    data_->shared = shared;
    // Reads the tables through data_, so they must be handed over before this call.
    if (!meshIsClosedManifold()) {
        std::printf("Mesh is not a closed solid: %u open edges, %u edges with more than two facets, "
                    "%u edges between facets of opposite orientation\n",
                    d.topology.borderEdgeCount(), d.topology.overfullEdgeCount(),
                    d.topology.misorientedEdgeCount());
    }
}

// Shares the tables instead of rebuilding them, but has its own section and candidates, so both
// slicers can work at once. The two settings are copied as they stand now; later changes to the
// other slicer do not follow.
VornMeshSlicer::VornMeshSlicer(const VornMeshSlicer& tablesOf, SharedTables)
    : data_(new VornMeshSlicerData), gatherOpenChains_(tablesOf.gatherOpenChains_)
{
    data_->shared = tablesOf.data_->shared;
    data_->section.setSliverWidth(tablesOf.data_->section.sliverWidth());
}

void VornMeshSlicer::setSliverWidth(double width)
{
    // A negative or NaN width becomes zero.
    data_->section.setSliverWidth(width > 0 ? width : 0.0);
}

VornMeshSlicer::~VornMeshSlicer() = default;

// Closed means that no edge has a single facet, more than two, or two that run it the same way.
bool VornMeshSlicer::meshIsClosedManifold() const
{
    const VornMeshTopology& t = data_->shared->topology;
    return t.borderEdgeCount() == 0 && t.overfullEdgeCount() == 0 && t.misorientedEdgeCount() == 0;
}

// Cuts the candidate edges, places the vertices in the frame, builds loops, then writes them out
// as x, y pairs. Returns 1 on success; on 0 the points and codes keep what they held before, but
// the frame has already been overwritten.
int VornMeshSlicer::slice(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes,
                          const double* origin, double angle, int32_t angleUnit)
{
    VornMeshSlicerData& w = *data_;
    const VornMeshSlicerShared& d = *w.shared;
    result_ = VornSectionResult();
    const double zero[3] = {0, 0, 0};
    if (!origin) origin = zero;
    VornTransform local;
    if (!frame) frame = &local;
    section_frame(frame, origin, d.normal, angle, angleUnit);

    VornMeshSection& section = w.section;
    section.reset();
    section.setPlane(frame, d.tol);
    section.setFileImprecision(d.imprecision, d.faceStart.empty() ? nullptr : &d.faceStart, &d.faceEnd);
    // Edges are cut in index order, so cut points are numbered as a pass over all edges numbers them.
    d.edgesByHeight.collect(origin[0] * d.normal[0] + origin[1] * d.normal[1] + origin[2] * d.normal[2],
                            w.candidates);
    if (!section.cutEdgeList(d.topology, frame, d.tol, w.candidates.data(),
                             static_cast<uint32_t>(w.candidates.size()))) {
        // The section is released on each way out, so its working memory does not outlast the
        // slice.
        result_.ok = 0;
        result_.failure = "unexpected cut code";
        section.release();
        return 0;
    }
    section.placeVertices(d.topology, frame);
    VornVec<uint32_t> loops;
    VornVec<int32_t> loopCodes;
    if (!section.computeLoops(loops, loopCodes, frame, d.topology, 0, d.tol)) {
        result_.ok = 0;
        result_.failure = section.failure ? section.failure : "the loops could not be built";
        section.release();
        return 0;
    }
    // Copied before the section is released. A failure text may come with success too: sliceLayer
    // passes it on with the open chains.
    result_.openChains = section.openChains;
    result_.droppedLoops = section.droppedLoops;
    result_.sliverLoops = section.sliverLoops;
    result_.failure = section.failure;
    points.clear();
    points.reserve(2 * loops.count() + 2);
    for (uint32_t i = 0; i < loops.count(); ++i) {
        // kVornNone ends a loop and becomes an unset pair between loops, but not after the last: 0
        // 1 2 none 3 4 5 none yields seven pairs, the fourth unset.
        if (loops[i] == kVornNone) {
            if (i + 1 == loops.count()) break;
            points.append(kVornUnset);
            points.append(kVornUnset);
        } else {
            // + 0.0 turns a negative zero of the frame products into 0.
            points.append(section.points2[2 * loops[i]] + 0.0);
            points.append(section.points2[2 * loops[i] + 1] + 0.0);
        }
    }
    codes.clear();
    for (int32_t code : loopCodes) codes.append(code);
    section.release();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint32_t>().swap(w.candidates);
    return 1;
}

// Slices through the point (0, 0, z) and puts the outcome into words, added to messages when given
// and printed otherwise. The slice's own return value is passed on, so left-out loops or open
// chains do not make the layer fail.
int VornMeshSlicer::sliceLayer(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes, uint32_t layer,
                               double z, double angleDegrees, std::string* messages)
{
    const double origin[3] = {0, 0, z};
    const VornSectionMessageSink sink(messages);  // the section's own lines join this layer's
    const int ok = slice(points, frame, codes, origin, angleDegrees, 21);
    char line[512];
    auto say = [&](int n) {
        if (n <= 0) return;
        // snprintf returns the length it wanted, not what it wrote: for a 600-character line only
        // the 511 in the buffer are appended.
        if (messages)
            messages->append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
        else
            std::fputs(line, stdout);
    };
    if (!ok) {
        say(std::snprintf(line, sizeof line, "Layer %u z=%g: section failed (%s); the layer has no contours\n",
                          layer, z, result_.failure));
    }
    // When open chains are being gathered, no line is written here; the count stays in result_.
    if (result_.openChains && !gatherOpenChains_) {
        OpenChainLayers open;
        open.add(layer, z, result_.openChains, result_.failure);
        say(std::snprintf(line, sizeof line, "%s", open.line().c_str()));
    }
    if (result_.droppedLoops) {
        say(std::snprintf(line, sizeof line,
                          "Layer %u z=%g: %u closed loop(s) are left out of the contours: their direction "
                          "contradicts their nesting\n",
                          layer, z, result_.droppedLoops));
    }
    if (result_.sliverLoops) {
        say(std::snprintf(line, sizeof line,
                          "Layer %u z=%g: %u closed loop(s) thinner than the mesh resolves (%g) are left "
                          "out of the contours: their direction contradicts their nesting\n",
                          layer, z, result_.sliverLoops, data_->section.sliverWidth()));
    }
    return ok;
}

// Builds all tables for a single plane and drops them afterwards; for many planes of one mesh,
// keeping a VornMeshSlicer avoids repeating that work.
int vorn_mesh_slice(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes, const VornMesh& mesh,
                    const double* origin, const double* normal, double angle, int32_t angleUnit, double tol)
{
    VornMeshSlicer slicer(mesh, normal, tol);
    return slicer.slice(points, frame, codes, origin, angle, angleUnit);
}

int vorn_mesh_slice_z(VornVec<double>& points, VornTransform* frame, VornVec<int32_t>& codes, const VornMesh& mesh,
                      const double* origin, double angle, int32_t angleUnit)
{
    const double up[3] = {0, 0, 1};
    // The unset tolerance makes the slicer keep its default of 1e-8.
    return vorn_mesh_slice(points, frame, codes, mesh, origin, up, angle, angleUnit, kVornUnset);
}
