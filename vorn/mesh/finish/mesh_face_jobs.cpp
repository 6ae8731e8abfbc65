// A mesh's face jobs run as one: submitted, waited for in face order, then the mesh settled.
#include "vorn/mesh/finish/mesh_face_jobs.h"

#include <exception>

#include "vorn/core/vorn_thread_arena.h"
#include "vorn/mesh/finish/mesh_settle.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/prepare/mesh_span_splits.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

int vorn_mesh_submit_job(VornMeshJob* job) {
  if (!job || job->getState() != VORN_JOB_NEW) return 0;
  vorn_mesh_job_mgr()->submit(job);
  for (int i = 0; i < job->subJobCount(); ++i) vorn_mesh_submit_job(job->subJob(i));
  for (int i = 0; i < job->dependentMeshCount(); ++i) {
    VornMesh* mesh = job->dependentMesh(i);
    if (!mesh || mesh->allFacesDone()) continue;
    for (VornMeshFaceBuilder* builder : mesh->builders) vorn_mesh_submit_job(builder);
  }
  return 1;
}

int vorn_mesh_submit_jobs(VornMesh* mesh) {
  if (!mesh || mesh->allFacesDone()) return 0;
  vorn_mesh_mark_faceting_start(mesh);
  int result = 0;
  for (VornMeshFaceBuilder* builder : mesh->builders) result |= vorn_mesh_submit_job(builder);
  return result;
}

void vorn_mesh_promote_jobs(VornMesh* mesh) {
  if (!mesh || mesh->allFacesDone()) return;
  VornMeshJobMgr* manager = vorn_mesh_job_mgr();
  // Last builder first, so that the mesh's jobs stand at the head in face order: with one worker
  // the faces are then faceted in the same order on every run.
  for (uint32_t i = mesh->builders.count(); i-- > 0;) {
    VornMeshFaceBuilder* builder = mesh->builders[i];
    vorn_mutex_lock(manager->mutex);
    builder->lock();
    if (builder->state == VORN_JOB_WAITING) manager->waitQueue.moveToHead(builder);
    builder->unlock();
    vorn_mutex_unlock(manager->mutex);
  }
}

void vorn_mesh_wait_jobs(VornMesh* mesh, void (*progress)(uint32_t done, uint32_t total)) {
  if (!mesh) return;
  // Workers may finish every face before this is called (a small part, a busy machine): the faces
  // are still reported one by one, so that progress does not depend on that race.
  const bool pending = !mesh->allFacesDone();
  if (pending) vorn_mesh_promote_jobs(mesh);
  if (pending || progress) {
    const uint32_t total = mesh->builders.count();
    uint32_t done = 0;
    for (VornMeshFaceBuilder* builder : mesh->builders) {
      if (pending) vorn_mesh_wait_job(builder);
      if (progress) progress(++done, total);
    }
  }
  // A face that failed for want of memory fails the mesh: none of its jobs is still running now.
  for (VornMeshFaceBuilder* builder : mesh->builders) {
    if (builder->failure) std::rethrow_exception(builder->failure);
  }
  // The spans the faces split while faceted go into the edges, and the other faces' facets along
  // them are split there too.
  vorn_mesh_split_facets_along_split_spans(mesh);
  // Same input, same mesh: whatever order the workers finished the faces in.
  vorn_mesh_settle(mesh);
  // The waiting thread may have faceted faces too: what its arena holds free is not needed now.
  vorn_thread_arena_trim();
}
