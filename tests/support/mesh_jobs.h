// Test helper: a mesh whose faces render themselves, faceted by the job manager on some number of workers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/store/VornMesh.h"

// Prepares the mesh and runs its face jobs on at most `workers` threads; the mesh is settled after.
inline void test_facet_on_workers(VornMesh* mesh, uint32_t workers)
{
    vorn_mesh_job_mgr()->setMaxThreads(workers);
    mesh->renderPrep();
    EXPECT_EQ(vorn_mesh_submit_jobs(mesh), 1);
    vorn_mesh_wait_jobs(mesh);
}
