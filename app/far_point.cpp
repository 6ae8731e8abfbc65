#include "app/far_point.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CliParams.h"
#include "app/number_text.h"
#include "kest/KestMesh.h"
#include "kest/kest_access.h"
#include "merlo/classes/c/stp_curve.h"
#include "merlo/classes/core/stp_edge_curve.h"

bool name_far_point(const KestMesh& mesh, double to_mm)
{
    // The part's own points (its vertices and poly-loop points), not the samples of edges that run
    // out to a stray, which are as far as it.
    std::vector<const double*> points;
    std::vector<const VornObject*> owners;
    const uint32_t vertexCount = mesh.vertices.count() / 3;
    for (uint32_t j = 0; j < mesh.vertexIndices.count() && j < mesh.vertexPoints.count(); ++j) {
        const int32_t v = mesh.vertexIndices[j];
        if (v < 0 || static_cast<uint32_t>(v) >= vertexCount) continue;
        points.push_back(&mesh.vertices[3 * static_cast<uint32_t>(v)]);
        owners.push_back(mesh.vertexPoints[j]);
    }
    const size_t count = points.size();
    if (count < 2 || !(to_mm > 0.0)) return false;
    // The median stands among the part's points however far a few strays lie.
    double middle[3];
    std::vector<double> axis(count);
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < count; ++i) axis[i] = points[i][k];
        std::nth_element(axis.begin(), axis.begin() + count / 2, axis.end());
        middle[k] = axis[count / 2];
    }
    size_t farthest = 0;
    double reach = -1.0;
    for (size_t i = 0; i < count; ++i) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(points[i][k] - middle[k]));
        if (d > reach) reach = d, farthest = i;
    }
    if (!(reach * to_mm > kMaxPartExtentMm)) return false;
    // A stray is alone: a part too large without it (a needle a hundred kilometres tall) is not one
    // point's fault.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < count; ++i) {
        if (i == farthest) continue;
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], points[i][k]), hi[k] = std::max(hi[k], points[i][k]);
    }
    for (int k = 0; k < 3; ++k)
        if ((hi[k] - lo[k]) * to_mm > kMaxPartExtentMm) return false;
    const double* p = points[farthest];
    std::printf("Point #%lu lies at (%g, %g, %g), %g mm from the rest of the part: beyond any build\n",
                kest_id(owners[farthest]), p[0], p[1], p[2], reach * to_mm);
    return true;
}

void report_part_too_wide(const KestMesh& mesh, double to_mm)
{
    const VornBox3& box = mesh.partBox;
    const double extent = std::max({box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin}) * to_mm;
    std::string edge;
    if (VornObject* widest = mesh.widestEdge) {
        auto* curve = kest_as<stp_edge_curve>(widest);
        const VornObject* geometry = curve ? kest_ref(curve, curve->edge_geometry) : nullptr;
        edge = "; edge #" + std::to_string(kest_id(widest));
        if (geometry) edge += std::string(" on ") + kest_type_name(geometry) + " #" + std::to_string(kest_id(geometry));
        edge += " reaches farthest out";
    }
    std::printf("The part measures at least %s mm across: larger than any build (%g mm at most)%s\n",
                number_apart(extent, kMaxPartExtentMm).c_str(), kMaxPartExtentMm, edge.c_str());
}
