// Bytes read as a graph of shape representations that place one another by mapped items, written out
// as a whole STEP file around the sample cube's solid: every input is a file the reader takes, so the
// fuzzer's byte mutations change the graph (nesting, sharing, cycles, the placement, scale and unit
// of each map) rather than the syntax, and reach the placing and slicing of the bodies.
//
// Layout (bytes past the end read as 0):
//   byte 0          representations R = 1 + b % 10 (the first is the one with the lowest entity id)
//   byte 1          bits 0-2: which representation the cube's product has as its shape (7: none);
//                   bits 3-4: the first layer sliced (0, 20, 100 or 199)
//   per representation, two bytes:
//     kind          bits 0-1: shape_representation, advanced_brep_shape_representation, draughting_model
//                   (a view, not a shape), manifold_surface_shape_representation; bit 2: holds the cube's
//                   solid; bit 3: holds an axis placement as well; bits 4-5: its context (millimetre,
//                   inch, metre, or one without units)
//     maps          mapped items M = b % 5
//   per mapped item, four bytes:
//     target        the representation it places (any: itself, one before it, one after)
//     place         bits 0-2: the target item (below); bits 3-4: the map's origin (the identity, moved,
//                   turned, or a point: no placement); bit 5: a map of its own rather than the one its
//                   representation shares with the other items placing the same target
//     at            a step along x, y and z (2 bits each, times 11 mm) or the operator's scale
//     turn          an axis of the turned placements, or the operator's second axis
//   Target items: 0 the identity, 1 moved, 2 moved and turned, 3 a transformation operator of the
//   scale `at` picks (1, 2, 0.5, -1, 0, unset, 1 + 1e-12, 1e300), 4 a mirror image, 5 an operator
//   whose axes need not be at right angles, 6 a reference to no instance, 7 a point (no placement).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MappedGraphFile {
    std::string text;        // the STEP file
    uint32_t firstLayer = 0; // where the run's few layers start
};

MappedGraphFile mapped_graph_file(const uint8_t* data, size_t size);
