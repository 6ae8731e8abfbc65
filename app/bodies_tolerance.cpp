/*
 * Merges the boxes of all placed bodies and scales the diagonal of the result by the relative
 * tolerance, keeping each item's box in a map so that repeated placements reuse it.
 */
#include "app/bodies_tolerance.h"

#include <unordered_map>

#include "kest/kest_mesh_make.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/box_measures.h"
#include "vorn/mesh/store/VornMeshOptions.h"

double placed_bodies_tolerance(const std::vector<PlacedBody>& bodies, const VornMeshOptions& options)
{
    std::unordered_map<const VornObject*, VornBox3> boxes;
    VornBox3 all;
    for (const PlacedBody& body : bodies) {
        auto found = boxes.find(body.item);
        if (found == boxes.end())
            found = boxes.emplace(body.item, kest_mesh_tolerance_box(body.item, body.shape, &options)).first;
        // Without via the box is added with no placement.
        vorn_box3_add_transformed_box(&all, &found->second, body.via ? &body.place : nullptr);
    }
    return vorn_box3_is_set(all) ? vorn_box3_diagonal(all) * options.relativeTolerance : 0.0;
}
