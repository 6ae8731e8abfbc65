// VornMeshJobMgr: job queues, worker threads, submission, waiting and shutdown.
#include "vorn/mesh/jobs/VornMeshJobMgr.h"

#include <cstdio>
#include <new>

#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_thread_arena.h"

namespace {

const char* queue_name(const VornMeshJobQueue* q) { return q ? q->name : "null"; }

uint32_t worker_main(void* argument) {
  VornMeshWorker* worker = static_cast<VornMeshWorker*>(argument);
  VornMeshJobMgr* manager = worker->manager;
  vorn_thread_set_priority(vorn_thread_current());
  VornMeshJob* job = worker->firstJob;
  do {
    job = manager->nextJob(job);
  } while (job);
  vorn_mutex_lock(manager->threadListMutex);
  worker->next = manager->finishedWorkers;
  manager->finishedWorkers = worker;
  vorn_mutex_unlock(manager->threadListMutex);
  return 0;
}

bool is_pending(int32_t state) {
  return state == VORN_JOB_WAITING || state == VORN_JOB_RUNNING || state == VORN_JOB_CANCEL;
}

}  // namespace

// ---- queue ----

void VornMeshJobQueue::append(VornMeshJob* job) {
  if (job->queue) {
    vorn_fatal(vorn_errors(), "job added to %s queue while already in %s queue", name, job->queue->name);
    return;
  }
  job->queue = this;
  job->prev = tail;
  job->next = nullptr;
  if (tail) {
    tail->next = job;
  } else {
    head = job;
  }
  tail = job;
}

void VornMeshJobQueue::remove(VornMeshJob* job) {
  if (job->queue != this) {
    vorn_fatal(vorn_errors(), "job removed from queue %s but belongs to %s", name, queue_name(job->queue));
    return;
  }
  if (!head || !tail) {
    vorn_fatal(vorn_errors(), "job cannot remove job from empty queue %s", name);
    return;
  }
  if (!job->prev) {
    if (head != job) {
      vorn_fatal(vorn_errors(), "job with no prev not at queue %s head", name);
      return;
    }
    head = job->next;
  } else {
    job->prev->next = job->next;
  }
  if (!job->next) {
    if (tail != job) {
      vorn_fatal(vorn_errors(), "job with no next not at queue %s tail", name);
      return;
    }
    tail = job->prev;
  } else {
    job->next->prev = job->prev;
  }
  job->queue = nullptr;
  job->next = job->prev = nullptr;
}

void VornMeshJobQueue::moveToHead(VornMeshJob* job) {
  if (job->queue != this) {
    vorn_fatal(vorn_errors(), "job moved in queue %s but belongs to %s", name, queue_name(job->queue));
    return;
  }
  if (!job->prev) return;
  if (!job->next) {
    if (tail != job) {
      vorn_fatal(vorn_errors(), "job with no next not at queue %s tail", name);
      return;
    }
    tail = job->prev;
  } else {
    job->next->prev = job->prev;
  }
  job->prev->next = job->next;
  job->prev = nullptr;
  job->next = head;
  head->prev = job;
  head = job;
}

// ---- manager ----

VornMeshJobMgr::VornMeshJobMgr() { init(vorn_processor_count()); }

VornMeshJobMgr::VornMeshJobMgr(uint32_t processors) { init(processors); }

void VornMeshJobMgr::init(uint32_t processors) {
  maxWorkers = processors < 2 ? 2 : (processors > 24 ? 24 : processors);
  idleLimit = maxWorkers;
  if (vorn_mutex_init(&mutex, VORN_MUTEX_PLAIN) != VORN_THREAD_OK ||
      vorn_mutex_init(&threadListMutex, VORN_MUTEX_PLAIN) != VORN_THREAD_OK) {
    vorn_fatal(vorn_errors(), "mtx_init failed\n");
  }
  if (vorn_cond_init(&workAvailable) != VORN_THREAD_OK || vorn_cond_init(&jobFinished) != VORN_THREAD_OK) {
    vorn_fatal(vorn_errors(), "cnd_init failed\n");
  }
}

VornMeshJobMgr::~VornMeshJobMgr() {
  // Without shutdownAtExit idle workers simply end with the process.
  if (!shutdownAtExit) return;
  shutdown();
  for (;;) {
    joinFinished();
    vorn_mutex_lock(threadListMutex);
    const bool allJoined = joinedWorkers >= startedWorkers;
    vorn_mutex_unlock(threadListMutex);
    if (allJoined) break;
    vorn_mutex_lock(mutex);
    vorn_cond_signal(workAvailable);
    vorn_mutex_unlock(mutex);
  }
  vorn_mutex_destroy(&mutex);
  vorn_mutex_destroy(&threadListMutex);
  vorn_cond_destroy(&workAvailable);
  vorn_cond_destroy(&jobFinished);
}

void VornMeshJobMgr::setMaxThreads(uint32_t n) {
  vorn_mutex_lock(mutex);
  maxWorkers = n;
  // Workers started under a higher limit wake to see it: those over it leave (nextJob).
  for (uint32_t i = 0; i < idleWorkers; ++i) vorn_cond_signal(workAvailable);
  vorn_mutex_unlock(mutex);
}

void VornMeshJobMgr::submit(VornMeshJob* job) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  joinFinished();
  vorn_mutex_lock(mutex);
  ++submittedJobs;
  job->lock();
  job->state = VORN_JOB_WAITING;
  waitQueue.append(job);
  VornMeshWorker* worker = nullptr;
  if (idleWorkers > 0) {
    vorn_cond_signal(workAvailable);
  } else if (liveWorkers < maxWorkers && (worker = new (std::nothrow) VornMeshWorker())) {
    // Without the memory for one more worker the jobs wait for those running, or for the waiter.
    worker->manager = this;
    if (!job->isBlocked()) {
      job->state = VORN_JOB_RUNNING;
      waitQueue.remove(job);
      runQueue.append(job);
      worker->firstJob = job;
    }
  }
  job->unlock();
  if (worker) startWorker(worker);
  vorn_mutex_unlock(mutex);
}

void VornMeshJobMgr::startWorker(VornMeshWorker* worker) {
  // The thread starts while the manager lock is held, so its first nextJob waits for the caller.
  ++liveWorkers;
  ++startedWorkers;
  if (createThread(&worker->thread, worker_main, worker) == VORN_THREAD_OK) return;
  --liveWorkers;
  --startedWorkers;
  if (!startFailureReported) {
    vorn_error(vorn_errors(), "mesh worker thread could not be started; jobs run on the waiting thread");
    startFailureReported = 1;
  }
  // The job handed to the thread goes back to its place at the tail of "wait": a waiter runs it.
  if (VornMeshJob* first = worker->firstJob) {
    runQueue.remove(first);
    first->lock();
    first->state = VORN_JOB_WAITING;
    first->unlock();
    waitQueue.append(first);
  }
  delete worker;
}

void VornMeshJobMgr::notifyJobFinished() {
  // A signal wakes one waiter: one per thread waiting, so that none misses its job.
  for (uint32_t i = 0; i < jobWaiters; ++i) vorn_cond_signal(jobFinished);
}

void VornMeshJobMgr::waitForJobFinished() {
  ++jobWaiters;
  vorn_cond_wait(jobFinished, mutex);
  --jobWaiters;
}

bool VornMeshJobMgr::runOneHere(VornMeshJob* wanted) {
  VornMeshJob* job = nullptr;
  if (liveWorkers == 0) {
    job = takeRunnable();
  } else if (wanted && wanted->queue == &waitQueue && !wanted->isBlocked()) {
    // The job waited for that no worker has taken yet runs here: handed to a worker only to be
    // waited for, it cost a wake-up, and caches and working memory made cold again for each small
    // body of a part of many.
    job = wanted;
    job->lock();
    job->state = VORN_JOB_RUNNING;
    job->unlock();
    waitQueue.remove(job);
    runQueue.append(job);
  }
  if (!job) return false;
  vorn_mutex_unlock(mutex);
  finish(job);
  notifyJobFinished();
  return true;
}

void VornMeshJobMgr::finish(VornMeshJob* job) {
  try {
    job->run();
  } catch (...) {
    job->failure = std::current_exception();
  }
  vorn_mutex_lock(mutex);
  // Into "done" before the state says so: a thread that sees the job done (a mesh that finds all its
  // faces done needs no wait) may delete it at once, and unlinks it from the queue it names then.
  runQueue.remove(job);
  doneQueue.append(job);
  job->lock();
  job->state = VORN_JOB_DONE;
  job->unlock();
}

VornMeshJob* VornMeshJobMgr::takeRunnable() {
  for (VornMeshJob* job = waitQueue.head; job; job = job->next) {
    if (job->queue != &waitQueue) {
      vorn_fatal(vorn_errors(), "next in queue %s but current job belongs to %s", waitQueue.name,
                 queue_name(job->queue));
      return nullptr;
    }
    if (job->isBlocked()) continue;
    job->lock();
    job->state = VORN_JOB_RUNNING;
    job->unlock();
    waitQueue.remove(job);
    runQueue.append(job);
    return job;
  }
  return nullptr;
}

VornMeshJob* VornMeshJobMgr::nextJob(VornMeshJob* previous) {
  bool finished = false, trimmed = false;
  if (previous) {
    finish(previous);
    finished = true;
  } else {
    vorn_mutex_lock(mutex);
  }
  for (;;) {
    // A worker over a lowered limit leaves before taking another job, so that no more than the limit
    // run jobs side by side. Waiters are woken: one that counted on it to run their jobs runs them.
    if (liveWorkers > maxWorkers) {
      --liveWorkers;
      notifyJobFinished();
      vorn_mutex_unlock(mutex);
      return nullptr;
    }
    VornMeshJob* job = takeRunnable();
    if (job) {
      if (idleWorkers > 0 && !waitQueue.empty()) vorn_cond_signal(workAvailable);
      if (finished) notifyJobFinished();
      vorn_mutex_unlock(mutex);
      return job;
    }
    if (idleWorkers >= idleLimit) {
      if (liveWorkers > 0) --liveWorkers;
      if (finished) notifyJobFinished();
      vorn_mutex_unlock(mutex);
      return nullptr;
    }
    if (finished) {
      notifyJobFinished();
      finished = false;
    }
    // A worker about to wait gives back the free memory of its faceting arena, outside the lock.
    if (!trimmed) {
      trimmed = true;
      vorn_mutex_unlock(mutex);
      vorn_thread_arena_trim();
      vorn_mutex_lock(mutex);
      continue;
    }
    ++idleWorkers;
    vorn_cond_wait(workAvailable, mutex);
    if (idleWorkers > 0) --idleWorkers;
  }
}

void VornMeshJobMgr::wait(VornMeshJob* job) {
  if (!job) return;
  vorn_mutex_lock(mutex);
  while (is_pending(job->getState())) {
    // Without a live worker nobody else would run the waiting jobs: the waiter does; it runs the
    // job it waits for itself while that is still waiting.
    if (runOneHere(job)) continue;
    if (liveWorkers == 0 && runQueue.empty()) {
      vorn_error(vorn_errors(), "mesh job waited for can never run");
      break;
    }
    waitForJobFinished();
  }
  while (doneQueue.head) doneQueue.remove(doneQueue.head);
  vorn_mutex_unlock(mutex);
}

VornMeshJob* VornMeshJobMgr::popDone(int waitForOne) {
  joinFinished();
  vorn_mutex_lock(mutex);
  VornMeshJob* job = doneQueue.head;
  while (!job && waitForOne && (!runQueue.empty() || !waitQueue.empty())) {
    if (!runOneHere()) {
      if (liveWorkers == 0 && runQueue.empty()) break;
      waitForJobFinished();
    }
    job = doneQueue.head;
  }
  if (job) doneQueue.remove(job);
  vorn_mutex_unlock(mutex);
  if (job) job->done();
  return job;
}

void VornMeshJobMgr::joinFinished() {
  vorn_mutex_lock(threadListMutex);
  while (VornMeshWorker* worker = finishedWorkers) {
    finishedWorkers = worker->next;
    uint32_t exitCode = 0;
    if (vorn_thread_join(worker->thread, &exitCode) != VORN_THREAD_OK) {
      vorn_warning(vorn_errors(), "problem shutting down thread");
    }
    ++joinedWorkers;
    delete worker;
  }
  vorn_mutex_unlock(threadListMutex);
}

void VornMeshJobMgr::shutdown() {
  vorn_mutex_lock(mutex);
  const uint32_t savedIdleLimit = idleLimit;
  idleLimit = 0;
  while (VornMeshJob* job = waitQueue.head) {
    waitQueue.remove(job);
    job->lock();
    job->state = VORN_JOB_DONE;
    job->unlock();
  }
  for (VornMeshJob* job = runQueue.head; job; job = job->next) {
    if (job->queue != &runQueue) {
      vorn_fatal(vorn_errors(), "next in queue %s but current job belongs to %s", runQueue.name,
                 queue_name(job->queue));
      break;
    }
    job->lock();
    job->state = VORN_JOB_CANCEL;
    job->unlock();
  }
  vorn_mutex_unlock(mutex);
  while (popDone(1)) {
  }
  for (;;) {
    vorn_mutex_lock(mutex);
    if (liveWorkers == 0) {
      idleLimit = savedIdleLimit;
      vorn_mutex_unlock(mutex);
      break;
    }
    vorn_cond_signal(workAvailable);
    vorn_mutex_unlock(mutex);
    joinFinished();
  }
}

// ---- global manager ----

VornMeshJobMgr* vorn_mesh_job_mgr() {
  // Never destroyed: idle workers may still wait on its condition when the process ends.
  static VornMeshJobMgr* const manager = new VornMeshJobMgr();
  return manager;
}

void vorn_mesh_job_mgr_startup() { vorn_mesh_job_mgr(); }

void vorn_mesh_wait_job(VornMeshJob* job) {
  if (!job) return;
  VornMeshJobMgr* manager = vorn_mesh_job_mgr();
  vorn_mutex_lock(manager->mutex);
  job->lock();
  if (job->state == VORN_JOB_WAITING) manager->waitQueue.moveToHead(job);
  job->unlock();
  vorn_mutex_unlock(manager->mutex);
  manager->wait(job);
  for (;;) {
    manager->joinFinished();
    vorn_mutex_lock(manager->mutex);
    VornMeshJob* done = manager->doneQueue.head;
    if (done) manager->doneQueue.remove(done);
    vorn_mutex_unlock(manager->mutex);
    if (!done) break;
    done->done();
  }
}

void vorn_mesh_job_mgr_register(VornTypeRegistry&) { vorn_mesh_job_mgr(); }
