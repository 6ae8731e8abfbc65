// VornMeshJobMgr: the global manager that runs mesh jobs on worker threads ("wait", "run" and
// "done" queues, workers started on demand at below-normal priority).
#pragma once

#include <cstdint>

#include "vorn/core/VornThread.h"
#include "vorn/mesh/jobs/VornMeshJob.h"

class VornMeshJobMgr;
class VornTypeRegistry;

// Doubly linked queue of jobs; every inconsistency is a fatal message.
class VornMeshJobQueue {
public:
  explicit VornMeshJobQueue(const char* name, VornMeshJobMgr* manager = nullptr) : name(name), manager(manager) {}
  void append(VornMeshJob* job);
  void remove(VornMeshJob* job);
  void moveToHead(VornMeshJob* job);
  bool empty() const { return head == nullptr; }

  VornMeshJob* head = nullptr;
  VornMeshJob* tail = nullptr;
  const char* name;
  // The manager whose lock guards this queue, or null for a free-standing queue.
  VornMeshJobMgr* manager;
};

class VornMeshThreadMonitor {
public:
  virtual ~VornMeshThreadMonitor() = default;
};

// One per started thread.
struct VornMeshWorker {
  VornThread thread = 0;
  VornMeshJobMgr* manager = nullptr;
  // The job handed over at start, or null.
  VornMeshJob* firstJob = nullptr;
  VornMeshWorker* next = nullptr;
};

class VornMeshJobMgr : public VornMeshThreadMonitor {
public:
  // maxWorkers (and idleLimit) = the processor count clamped to 2..24.
  VornMeshJobMgr();
  explicit VornMeshJobMgr(uint32_t processors);
  // Shuts down and joins the workers only when shutdownAtExit is set.
  ~VornMeshJobMgr() override;

  // Most worker threads alive at once (the application sets 1).
  void setMaxThreads(uint32_t n);
  // Queues a new job; may start a worker that takes it at once.
  void submit(VornMeshJob* job);
  // Worker loop step: finishes previous (runs it) and answers the next runnable job, waiting for
  // work while too few workers are idle; null when the worker should exit.
  VornMeshJob* nextJob(VornMeshJob* previous);
  // Waits until a submitted job is done, then unlinks the done queue (hooks not run).
  void wait(VornMeshJob* job);
  // Takes one done job off (waiting for one while jobs remain when wait is set) and runs its hook.
  VornMeshJob* popDone(int wait);
  // Joins the workers that have left their loop.
  void joinFinished();
  // Cancels waiting jobs, asks running ones to stop, collects them and lets every worker exit.
  void shutdown();

  VornMeshJobQueue waitQueue{"wait", this};
  VornMeshJobQueue runQueue{"run", this};
  VornMeshJobQueue doneQueue{"done", this};
  VornMutex mutex = nullptr;
  VornCond workAvailable = nullptr;
  VornCond jobFinished = nullptr;
  uint32_t maxWorkers = 2;
  uint32_t idleLimit = 2;
  uint32_t liveWorkers = 0;
  uint32_t idleWorkers = 0;
  uint32_t startedWorkers = 0;
  uint32_t joinedWorkers = 0;
  uint32_t submittedJobs = 0;
  VornMeshWorker* finishedWorkers = nullptr;
  VornMutex threadListMutex = nullptr;
  int32_t shutdownAtExit = 0;
  // Threads waiting on jobFinished.
  uint32_t jobWaiters = 0;
  // Set once a failed thread start has been reported.
  int32_t startFailureReported = 0;
  // Starts a worker thread; replaceable so that a failed start can be tried.
  int (*createThread)(VornThread* thread, VornThreadFunc function, void* argument) = vorn_thread_create;

private:
  void init(uint32_t processors);
  // Under the manager lock: takes the first unblocked waiting job into "run", or null.
  VornMeshJob* takeRunnable();
  // Runs a job and moves it to "done" (manager lock not held on entry, held on return).
  void finish(VornMeshJob* job);
  // Under the manager lock: starts a worker thread; when it cannot be started this is reported
  // and the job handed to it goes back to "wait".
  void startWorker(VornMeshWorker* worker);
  // Under the manager lock: wakes every thread waiting for a finished job.
  void notifyJobFinished();
  void waitForJobFinished();
  // Under the manager lock: with no live worker, runs one runnable waiting job on this thread
  // (the lock is released while it runs); with workers, only `wanted` when it is still waiting
  // and not blocked. False when there was none to run.
  bool runOneHere(VornMeshJob* wanted = nullptr);
};

// The global manager, made on first use (the start-up step makes it early).
VornMeshJobMgr* vorn_mesh_job_mgr();
// Start-up step: constructs the global manager.
void vorn_mesh_job_mgr_startup();
// The same as a row of the start-up table: {"mesh job manager", &vorn_mesh_job_mgr_register},
// after the schema classes' registrations.
void vorn_mesh_job_mgr_register(VornTypeRegistry& registry);

// Waits for one job (moved to the head of "wait" first) and runs the hooks of done jobs.
void vorn_mesh_wait_job(VornMeshJob* job);
