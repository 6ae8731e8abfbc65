// VornMeshJob: base of the jobs run by the mesh job manager (the face builder is one).
#pragma once

#include <cstdint>
#include <exception>

#include "vorn/core/VornThread.h"

class VornMesh;
class VornMeshJobQueue;

// Job states.
enum : int32_t {
  VORN_JOB_NEW = 0,
  VORN_JOB_WAITING = 1,
  VORN_JOB_RUNNING = 2,
  VORN_JOB_CANCEL = 3,  // cancel requested; the running job polls for it
  VORN_JOB_DONE = 4,
};

class VornMeshJob {
public:
  VornMeshJob();
  VornMeshJob(const VornMeshJob&) = delete;
  VornMeshJob& operator=(const VornMeshJob&) = delete;
  virtual ~VornMeshJob();

  // The work; called on a worker thread with no lock held.
  virtual void run() = 0;
  // A blocked job is passed over until it is no longer blocked.
  virtual bool isBlocked() { return false; }
  // Run when the job is collected from the done queue.
  virtual void done() {}
  // Meshes whose jobs are submitted together with this one.
  virtual int dependentMeshCount() { return 0; }
  virtual VornMesh* dependentMesh(int) { return nullptr; }
  // Jobs submitted right after this one.
  virtual int subJobCount() { return 0; }
  virtual VornMeshJob* subJob(int) { return nullptr; }
  // Kind number of the job class (from vorn_mesh_new_job_kind).
  virtual int jobKind() const = 0;

  void lock();
  void unlock();
  // state and result read under the job lock.
  int32_t getState();
  int32_t getResult();
  void setResult(int32_t value);

  // Queue links: changed only under the manager lock.
  VornMeshJobQueue* queue = nullptr;
  VornMeshJob* next = nullptr;
  VornMeshJob* prev = nullptr;
  // Guards state and result.
  VornMutex mutex = nullptr;
  int32_t state = VORN_JOB_NEW;
  int32_t result = 0;
  // What run() threw (memory running out): kept for the thread that waits for the job, since an
  // exception may not leave a worker thread. Set before the job is done, read after.
  std::exception_ptr failure;
};

// Next number of a process-wide counter of job kinds (1, 2, ...).
int vorn_mesh_new_job_kind();
