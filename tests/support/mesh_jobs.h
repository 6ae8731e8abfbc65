// Test helper: a mesh whose faces render themselves, faceted by the job manager on some number of workers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/store/VornMesh.h"

// Joins the workers that leave the global manager over a lowered limit: a test that ends before the
// next submission joins them would leave finished threads behind, which the thread sanitizer reports.
inline void test_join_left_workers()
{
    VornMeshJobMgr* manager = vorn_mesh_job_mgr();
    for (;;) {
        vorn_mutex_lock(manager->mutex);
        const uint32_t live = manager->liveWorkers, limit = manager->maxWorkers, started = manager->startedWorkers;
        vorn_mutex_unlock(manager->mutex);
        manager->joinFinished();
        vorn_mutex_lock(manager->threadListMutex);
        const uint32_t joined = manager->joinedWorkers;
        vorn_mutex_unlock(manager->threadListMutex);
        // Within the limit no more leave; those that left are joined once they are all counted.
        if (live <= limit && joined + live >= started) return;
        std::this_thread::yield();
    }
}

// Prepares the mesh and runs its face jobs on at most `workers` threads; the mesh is settled after.
inline void test_facet_on_workers(VornMesh* mesh, uint32_t workers)
{
    vorn_mesh_job_mgr()->setMaxThreads(workers);
    mesh->renderPrep();
    EXPECT_EQ(vorn_mesh_submit_jobs(mesh), 1);
    vorn_mesh_wait_jobs(mesh);
    test_join_left_workers();
}
