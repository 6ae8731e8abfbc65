#include "app/far_point.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/CliParams.h"
#include "kest/KestMesh.h"
#include "kest/kest_access.h"

bool name_far_point(const KestMesh& mesh, double to_mm)
{
    const uint32_t count = mesh.vertices.count() / 3;
    if (count == 0 || !(to_mm > 0.0)) return false;
    // The median stands among the part's own points however far a few strays lie.
    double middle[3];
    std::vector<double> axis(count);
    for (int k = 0; k < 3; ++k) {
        for (uint32_t i = 0; i < count; ++i) axis[i] = mesh.vertices[3 * i + k];
        std::nth_element(axis.begin(), axis.begin() + count / 2, axis.end());
        middle[k] = axis[count / 2];
    }
    uint32_t farthest = 0;
    double reach = -1.0;
    for (uint32_t i = 0; i < count; ++i) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::fabs(mesh.vertices[3 * i + k] - middle[k]));
        if (d > reach) reach = d, farthest = i;
    }
    if (!(reach * to_mm > kMaxPartExtentMm)) return false;
    const double* p = &mesh.vertices[3 * farthest];
    const VornObject* point = nullptr;
    for (uint32_t j = 0; j < mesh.vertexIndices.count() && !point; ++j)
        if (mesh.vertexIndices[j] == static_cast<int32_t>(farthest)) point = mesh.vertexPoints[j];
    if (point)
        std::printf("Point #%lu lies at (%g, %g, %g), %g mm from the middle of the part: beyond any build\n",
                    kest_id(point), p[0], p[1], p[2], reach * to_mm);
    else
        std::printf("A point of the mesh lies at (%g, %g, %g), %g mm from the middle of the part: beyond any build\n",
                    p[0], p[1], p[2], reach * to_mm);
    return true;
}
