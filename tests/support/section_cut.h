// The cut of a mesh by a plane z = const and the graph of its links, for tests of the section steps.
#pragma once

#include "app/VornMeshSection.h"
#include "app/VornMeshTopology.h"
#include "app/slice_chains.h"
#include "vorn/geom/VornTransform.h"
#include "vorn/mesh/store/VornMesh.h"

struct TestSectionCut {
    VornMeshTopology topology;
    VornTransform frame;  // the model frame moved to height z
    VornMeshSection section;
    VornChainGraph graph;  // links found nearby
    int cut = 0;           // result of cutting every edge

    TestSectionCut(const VornMesh& mesh, double z, double tol = 1e-8)
    {
        topology.build(mesh, 0, mesh.facets.count());
        vorn_transform_set_origin(&frame, 0, 0, z);
        section.setPlane(&frame, tol);
        cut = section.cutEdges(topology, &frame, tol);
        section.placeVertices(topology, &frame);
        section.linkNearby(graph, Z(), topology);
    }
    const double* Z() const { return frame.e + 8; }
};
