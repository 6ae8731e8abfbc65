// The mesh job manager: worker limits, queue order, blocked jobs, waiting, shutdown and queue faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/mesh_jobs.h"
#include "support/message_capture.h"
#include "vorn/mesh/finish/mesh_face_jobs.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// A gate that a job waits at until the test opens it, telling the test when it arrived.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool arrived = false, open = false;
  void pass() {
    std::unique_lock<std::mutex> l(m);
    arrived = true;
    cv.notify_all();
    cv.wait(l, [this] { return open; });
  }
  void awaitArrival() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [this] { return arrived; });
  }
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
};

// Records which faces were rendered, on which thread, in which order.
struct RecordingMesh : VornMesh {
  int renderFace(VornMeshFaceBuilder* builder) override {
    const int face = builder->info->faceIndex;
    if (face == 0 && gate) gate->pass();
    std::lock_guard<std::mutex> l(m);
    order.push_back(face);
    threads.push_back(std::this_thread::get_id());
    return 10 + face;
  }
  Gate* gate = nullptr;
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
};

void add_faces(VornMesh* mesh, int n) {
  for (int i = 0; i < n; ++i) mesh->newFaceBuilder(kVornColourUnset);
}

std::vector<int> queue_faces(VornMeshJobMgr* manager, const VornMeshJobQueue& q) {
  std::vector<int> faces;
  vorn_mutex_lock(manager->mutex);
  for (VornMeshJob* j = q.head; j; j = j->next) faces.push_back(static_cast<VornMeshFaceBuilder*>(j)->info->faceIndex);
  vorn_mutex_unlock(manager->mutex);
  return faces;
}

struct TestJob : VornMeshJob {
  void run() override {
    if (body) body(this);
    ran = true;
  }
  bool isBlocked() override { return blockedUntil && blockedUntil->getState() != VORN_JOB_DONE; }
  int jobKind() const override { return 99; }
  std::function<void(TestJob*)> body;
  VornMeshJob* blockedUntil = nullptr;
  std::atomic<bool> ran{false};
};

}  // namespace

TEST(JobMgr, WorkerLimitFollowsProcessorCountClamped) {
  struct Case {
    uint32_t processors, workers;
  } const cases[] = {{0, 2}, {1, 2}, {2, 2}, {8, 8}, {24, 24}, {64, 24}};
  for (const Case& c : cases) {
    VornMeshJobMgr manager(c.processors);
    manager.shutdownAtExit = 1;
    EXPECT_EQ(manager.maxWorkers, c.workers) << c.processors;
    EXPECT_EQ(manager.idleLimit, c.workers) << c.processors;
  }
}

TEST(JobMgr, OneWorkerRunsFaceJobsInSubmissionOrder) {
  VornMeshJobMgr* manager = vorn_mesh_job_mgr();
  // Four workers left idle by an earlier run under a higher limit (each job is held until the next
  // one has a worker of its own): once the limit is one, they must not run the mesh's jobs side by side.
  manager->setMaxThreads(4);
  {
    Gate gates[4];
    TestJob held[4];
    for (int i = 0; i < 4; ++i) {
      held[i].body = [&gates, i](TestJob*) { gates[i].pass(); };
      EXPECT_EQ(vorn_mesh_submit_job(&held[i]), 1);
      gates[i].awaitArrival();
    }
    for (Gate& gate : gates) gate.release();
    for (TestJob& job : held) vorn_mesh_wait_job(&job);
  }
  manager->setMaxThreads(1);
  Gate gate;
  RecordingMesh mesh;
  mesh.gate = &gate;
  add_faces(&mesh, 10);
  const uint32_t startedBefore = manager->startedWorkers;

  EXPECT_EQ(vorn_mesh_submit_jobs(&mesh), 1);
  gate.awaitArrival();
  // The first job runs, the other nine wait in submission order; at most one thread was started.
  EXPECT_EQ(queue_faces(manager, manager->runQueue), std::vector<int>{0});
  EXPECT_EQ(queue_faces(manager, manager->waitQueue), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_LE(manager->startedWorkers - startedBefore, 1u);
  EXPECT_EQ(vorn_mesh_submit_job(mesh.builders[3]), 0);  // already submitted
  EXPECT_FALSE(mesh.allFacesDone());

  // Promoting keeps the mesh's jobs in face order, so one worker facets them the same way each run.
  vorn_mesh_promote_jobs(&mesh);
  EXPECT_EQ(queue_faces(manager, manager->waitQueue), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  gate.release();
  vorn_mesh_wait_jobs(&mesh);
  EXPECT_TRUE(mesh.allFacesDone());
  EXPECT_EQ(mesh.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (size_t i = 0; i < mesh.threads.size(); ++i) {
    EXPECT_EQ(mesh.threads[i], mesh.threads[0]);
    EXPECT_NE(mesh.threads[i], std::this_thread::get_id());
  }
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(mesh.builders[i]->getResult(), static_cast<int32_t>(10 + i));
  // A finished mesh is neither submitted nor waited for again.
  EXPECT_EQ(vorn_mesh_submit_jobs(&mesh), 0);
  vorn_mesh_wait_jobs(&mesh);
  EXPECT_EQ(mesh.order.size(), 10u);
  // The three workers that left over the lowered limit are joined before the test ends.
  test_join_left_workers();
}

TEST(JobMgr, DeletedMeshLeavesNoJobInTheQueues) {
  VornMeshJobMgr* manager = vorn_mesh_job_mgr();
  manager->setMaxThreads(1);
  {
    RecordingMesh mesh;
    add_faces(&mesh, 5);
    vorn_mesh_submit_jobs(&mesh);
    // Done before anyone waits: waiting then returns at once and collects nothing.
    while (!mesh.allFacesDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vorn_mesh_wait_jobs(&mesh);
  }
  EXPECT_TRUE(queue_faces(manager, manager->doneQueue).empty());
  EXPECT_TRUE(queue_faces(manager, manager->waitQueue).empty());
}

TEST(JobMgr, BlockedJobIsTakenOnceItsDependencyIsDone) {
  vorn_mesh_job_mgr()->setMaxThreads(1);
  std::vector<char> order;
  std::mutex m;
  TestJob first, blocked;
  first.body = [&](TestJob*) {
    std::lock_guard<std::mutex> l(m);
    order.push_back('A');
  };
  blocked.body = [&](TestJob*) {
    std::lock_guard<std::mutex> l(m);
    order.push_back('B');
  };
  blocked.blockedUntil = &first;
  EXPECT_EQ(vorn_mesh_submit_job(&blocked), 1);
  EXPECT_EQ(vorn_mesh_submit_job(&first), 1);
  vorn_mesh_wait_job(&blocked);
  EXPECT_EQ(order, (std::vector<char>{'A', 'B'}));

  TestJob never;
  vorn_mesh_wait_job(&never);  // never submitted: returns at once
  EXPECT_FALSE(never.ran);
}

TEST(JobMgr, ShutdownCancelsRunningAndDropsWaitingJobs) {
  TestJob running, waiting1, waiting2;
  std::atomic<bool> started{false};
  running.body = [&](TestJob* self) {
    started = true;
    while (self->getState() != VORN_JOB_CANCEL) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  {
    VornMeshJobMgr manager(4);
    manager.shutdownAtExit = 1;
    manager.setMaxThreads(1);
    manager.submit(&running);
    manager.submit(&waiting1);
    manager.submit(&waiting2);
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.shutdown();
    EXPECT_EQ(manager.liveWorkers, 0u);
    EXPECT_TRUE(manager.runQueue.empty());
    EXPECT_TRUE(manager.waitQueue.empty());
    EXPECT_TRUE(manager.doneQueue.empty());
  }  // the destructor joins the worker
  EXPECT_TRUE(running.ran);
  EXPECT_FALSE(waiting1.ran);
  EXPECT_FALSE(waiting2.ran);
  EXPECT_EQ(running.getState(), VORN_JOB_DONE);
  EXPECT_EQ(waiting2.getState(), VORN_JOB_DONE);
}

// Jobs held at gates until all run at once, then let go in reverse order: each wait ends when its
// own job is done, whatever finished before it.
TEST(JobMgr, SeveralWorkersFinishOutOfOrder) {
  constexpr int kJobs = 4;
  std::vector<int> finished;
  std::mutex m;
  Gate gates[kJobs];
  TestJob jobs[kJobs];
  {
    VornMeshJobMgr manager(kJobs);
    manager.shutdownAtExit = 1;
    for (int i = 0; i < kJobs; ++i) {
      jobs[i].body = [&, i](TestJob* self) {
        gates[i].pass();
        std::lock_guard<std::mutex> l(m);
        finished.push_back(i);
        self->setResult(100 + i);
      };
      manager.submit(&jobs[i]);
    }
    for (Gate& gate : gates) gate.awaitArrival();  // all four run at the same time
    EXPECT_EQ(manager.startedWorkers, static_cast<uint32_t>(kJobs));
    for (int i = kJobs; i-- > 0;) {
      gates[i].release();
      manager.wait(&jobs[i]);
      EXPECT_EQ(jobs[i].getState(), VORN_JOB_DONE);
    }
    EXPECT_TRUE(manager.doneQueue.empty());
  }
  EXPECT_EQ(finished, (std::vector<int>{3, 2, 1, 0}));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(jobs[i].getResult(), 100 + i);
}

// A face job that throws (memory running out, with the mesh's lock held) ends on its thread, one
// worker or several: the other faces are faceted, the lock is free again, and the wait for the mesh
// throws once every job of it is done.
TEST(JobMgr, FaceJobThatThrowsFailsTheWaitForItsMesh) {
  struct ThrowingMesh : RecordingMesh {
    int renderFace(VornMeshFaceBuilder* builder) override {
      if (builder->info->faceIndex != 2) return RecordingMesh::renderFace(builder);
      VornMeshLockScope held(this);
      throw std::bad_alloc();
    }
  };
  VornMeshJobMgr* manager = vorn_mesh_job_mgr();
  for (uint32_t workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    manager->setMaxThreads(workers);
    ThrowingMesh mesh;
    add_faces(&mesh, 6);
    EXPECT_EQ(vorn_mesh_submit_jobs(&mesh), 1);
    EXPECT_THROW(vorn_mesh_wait_jobs(&mesh), std::bad_alloc);
    std::sort(mesh.order.begin(), mesh.order.end());
    EXPECT_EQ(mesh.order, (std::vector<int>{0, 1, 3, 4, 5}));
    for (VornMeshFaceBuilder* builder : mesh.builders) EXPECT_EQ(builder->getState(), VORN_JOB_DONE);
    // Taken from another thread: one that a worker still held would hang here.
    std::thread([&mesh] {
      mesh.lock();
      mesh.unlock();
    }).join();
  }
  manager->setMaxThreads(1);
  test_join_left_workers();
}

// Many short jobs, waited for one by one and by several threads at once: every job runs exactly
// once and every wait ends (the waits have no time limit, so a lost wake-up hangs the test).
TEST(JobMgr, WaitForAllWithoutLostWakeUps) {
  struct Case {
    uint32_t workers;
    int waiters;
  } const cases[] = {{1, 1}, {1, 4}, {3, 1}, {3, 6}, {8, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.waiters << " waiters");
    VornMeshJobMgr manager(c.workers);
    manager.shutdownAtExit = 1;
    manager.setMaxThreads(c.workers);
    for (int round = 0; round < 100; ++round) {
      std::vector<TestJob> jobs(static_cast<size_t>(3 * c.waiters));
      std::atomic<int> runs{0};
      for (TestJob& job : jobs) {
        job.body = [&](TestJob*) { ++runs; };
        manager.submit(&job);
      }
      std::vector<std::thread> waiters;
      for (int w = 0; w < c.waiters; ++w) {
        waiters.emplace_back([&, w] {
          for (size_t j = static_cast<size_t>(w); j < jobs.size(); j += static_cast<size_t>(c.waiters)) {
            manager.wait(&jobs[j]);
          }
        });
      }
      for (std::thread& t : waiters) t.join();
      for (const TestJob& job : jobs) ASSERT_TRUE(job.ran);
      ASSERT_EQ(runs.load(), static_cast<int>(jobs.size()));
      // Collect what is left in "done" before the jobs go away.
      while (manager.popDone(0)) {
      }
    }
    EXPECT_LE(manager.startedWorkers - manager.joinedWorkers, c.workers);
  }
}

// A job waited for that no worker has taken runs on the waiting thread, also while workers live: a part
// of many one-face bodies handed each to a worker only to wait for it, and ran slower on many cores
// than on one. A job some worker runs, or one blocked by another, is still left to the workers.
TEST(JobMgr, WaiterRunsTheJobItWaitsForWhenNoWorkerHasTakenIt) {
  VornMeshJobMgr manager(1);
  manager.shutdownAtExit = 1;
  manager.setMaxThreads(1);
  Gate gate;
  TestJob busy, waited, after;
  std::thread::id waitedOn, afterOn;
  busy.body = [&](TestJob*) { gate.pass(); };
  waited.body = [&](TestJob*) { waitedOn = std::this_thread::get_id(); };
  after.body = [&](TestJob*) { afterOn = std::this_thread::get_id(); };
  after.blockedUntil = &busy;
  manager.submit(&busy);
  gate.awaitArrival();  // the one worker is held
  manager.submit(&after);
  manager.submit(&waited);
  // Should the waiter leave it to the worker, the gate opens after a while and the check below fails.
  std::mutex m;
  std::condition_variable cv;
  bool waitedDone = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, std::chrono::seconds(5), [&] { return waitedDone; });
    gate.release();
  });
  manager.wait(&waited);
  EXPECT_EQ(waitedOn, std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> l(m);
    waitedDone = true;
  }
  cv.notify_all();
  manager.wait(&after);
  EXPECT_NE(afterOn, std::this_thread::get_id());
  manager.wait(&busy);
  watchdog.join();
  while (manager.popDone(0)) {
  }
}

int no_thread(VornThread*, VornThreadFunc, void*) { return !VORN_THREAD_OK; }

// A worker that cannot be started is reported once; its jobs then run on the waiting thread.
TEST(JobMgr, WorkerThatCannotStartIsReportedAndWaitingDoesNotHang) {
  VornMeshJobMgr manager(2);
  manager.shutdownAtExit = 1;
  manager.createThread = no_thread;
  TestJob jobs[3];
  std::vector<std::thread::id> ranOn;
  for (TestJob& job : jobs) job.body = [&](TestJob*) { ranOn.push_back(std::this_thread::get_id()); };
  const std::string text = capture_messages([&] {
    for (TestJob& job : jobs) manager.submit(&job);
    manager.wait(&jobs[2]);
  });
  EXPECT_NE(text.find("mesh worker thread could not be started"), std::string::npos) << text;
  EXPECT_EQ(text.find("could not be started"), text.rfind("could not be started")) << "reported once";
  ASSERT_EQ(ranOn.size(), 3u);
  for (const std::thread::id& id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(manager.liveWorkers, 0u);
  EXPECT_TRUE(manager.runQueue.empty());
  EXPECT_TRUE(manager.waitQueue.empty());

  // A job that can never run (blocked with no one to unblock it) ends the wait with an error.
  TestJob never, blocked;
  blocked.blockedUntil = &never;
  const std::string stuck = capture_messages([&] {
    manager.submit(&blocked);
    manager.wait(&blocked);
  });
  EXPECT_NE(stuck.find("can never run"), std::string::npos) << stuck;
  vorn_mutex_lock(manager.mutex);
  manager.waitQueue.remove(&blocked);
  vorn_mutex_unlock(manager.mutex);
}

TEST(JobQueue, LinksAndMoveToHead) {
  VornMeshJobQueue q("wait");
  TestJob a, b, c;
  q.append(&a);
  q.append(&b);
  q.append(&c);
  q.moveToHead(&c);
  EXPECT_EQ(q.head, &c);
  EXPECT_EQ(q.tail, &b);
  q.moveToHead(&c);  // already first
  q.remove(&a);
  EXPECT_EQ(c.next, &b);
  EXPECT_EQ(b.prev, &c);
  q.remove(&b);
  q.remove(&c);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(c.queue, nullptr);
}

// Library messages go to standard output; the death test reads standard error.
void messages_to_stderr() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

void append_twice() {
  messages_to_stderr();
  VornMeshJobQueue wait("wait");
  VornMeshJobQueue run("run");
  TestJob a;
  wait.append(&a);
  run.append(&a);
}

void remove_foreign() {
  messages_to_stderr();
  VornMeshJobQueue done("done");
  TestJob a;
  done.remove(&a);
}

TEST(JobQueueDeathTest, InconsistenciesAreFatal) {
  // A fresh child: a forked one lacks the job workers earlier meshing tests left, and the leak check
  // at its exit reports their memory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(append_twice(), testing::ExitedWithCode(1), "job added to run queue while already in wait queue");
  EXPECT_EXIT(remove_foreign(), testing::ExitedWithCode(1), "job removed from queue done but belongs to null");
}
