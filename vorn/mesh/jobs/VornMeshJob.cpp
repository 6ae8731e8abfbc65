// VornMeshJob: the job lock and the job kind counter.
#include "vorn/mesh/jobs/VornMeshJob.h"

#include <atomic>

#include "vorn/core/VornMessage.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"

VornMeshJob::VornMeshJob() {
  if (vorn_mutex_init(&mutex, VORN_MUTEX_PLAIN) != VORN_THREAD_OK) {
    vorn_fatal(vorn_errors(), "thread mutex initialization failed");
  }
}

// A finished job stays in the done queue until someone collects it, and a mesh whose faces were all
// done before it was waited for never does: the job unlinks itself, so that no queue keeps a
// deleted job.
VornMeshJob::~VornMeshJob() {
  if (queue) {
    VornMeshJobMgr* manager = queue->manager;
    if (manager) vorn_mutex_lock(manager->mutex);
    if (queue) queue->remove(this);
    if (manager) vorn_mutex_unlock(manager->mutex);
  }
  vorn_mutex_destroy(&mutex);
}

void VornMeshJob::lock() { vorn_mutex_lock(mutex); }

void VornMeshJob::unlock() { vorn_mutex_unlock(mutex); }

int32_t VornMeshJob::getState() {
  lock();
  const int32_t s = state;
  unlock();
  return s;
}

int32_t VornMeshJob::getResult() {
  lock();
  const int32_t r = result;
  unlock();
  return r;
}

void VornMeshJob::setResult(int32_t value) {
  lock();
  result = value;
  unlock();
}

int vorn_mesh_new_job_kind() {
  static std::atomic<int> counter{0};
  return ++counter;
}
