// Test helper: the material area of a mesh's section by a plane z = const (outer loops minus holes).
#pragma once

#include "app/mesh_slice.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornTransform.h"

// Material area of a point list as the slicer writes it: loops separated by (DBL_MIN, DBL_MIN)
// pairs, each closed by repeating its first point. Outer loops run counter-clockwise and holes
// clockwise, so the signed areas add up to the material.
inline double section_list_area(const VornVec<double>& points)
{
    double twice = 0.0;
    for (uint32_t i = 0; i + 3 < points.count(); i += 2) {
        if (points[i] == kVornUnset || points[i + 2] == kVornUnset) continue;
        twice += points[i] * points[i + 3] - points[i + 2] * points[i + 1];
    }
    return 0.5 * twice;
}

// The section's material area at height z; 0 when the plane meets nothing. `result` (when given)
// receives what the slicer said about the section.
inline double section_area_at(VornMeshSlicer& slicer, double z, VornSectionResult* result = nullptr)
{
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    const double origin[3] = {0.0, 0.0, z};
    const int ok = slicer.slice(points, &frame, codes, origin, 0.0, 21);
    if (result) *result = slicer.lastResult();
    return ok ? section_list_area(points) : 0.0;
}
