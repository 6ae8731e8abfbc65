// Tests of the thread layer: locking across threads, condition hand-off, joins and the processor count.
#include "vorn/core/VornThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace {

// Runs a second thread against mutexes and conditions and watches how far it gets. Both threads
// work on one Shared, passed as a raw pointer, so it must live until the join. stage is atomic
// because the main thread polls it without the lock, whereas value is a plain int, touched under
// the mutex or after the join. The lock tests let the worker announce stage 1 before it locks and
// stage 2 once it is through.
struct Shared {
    VornMutex mutex = nullptr;
    VornCond cond = nullptr;
    std::atomic<int> stage{0};
    int value = 0;
};

// Wait (polling) until a flag set by another thread reaches a value; false after ~5 s.
bool waitFor(const std::atomic<int>& flag, int value)
{
    for (int i = 0; i < 5000; ++i) {
        // A stage that has already gone past the awaited value counts as reached.
        if (flag.load() >= value) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

TEST(VornThread, InitTypeSelectsRecursion)
{
    struct Case {
        int type;
        bool recursive;
    } cases[] = {{0, false}, {1, false}, {8, true}, {9, true}};
    // The pairs show that 8 selects recursion, with or without the 1 added.
    for (const Case& c : cases) {
        VornMutex m = nullptr;
        ASSERT_EQ(vorn_mutex_init(&m, c.type), VORN_THREAD_OK);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(vorn_mutex_lock(m), VORN_THREAD_OK);
        // A second lock by the owner succeeds only on a recursive mutex; a plain one refuses instead of hanging.
        EXPECT_EQ(vorn_mutex_lock(m) == VORN_THREAD_OK, c.recursive) << "type " << c.type;
        // Each successful lock needs its own unlock; on a plain mutex the second lock was refused.
        if (c.recursive) vorn_mutex_unlock(m);
        vorn_mutex_unlock(m);
        vorn_mutex_destroy(&m);
        EXPECT_EQ(m, nullptr);
    }
}

TEST(VornThread, RecursiveMutexLockedTwiceIsFreeAfterTwoUnlocks)
{
    Shared s;
    ASSERT_EQ(vorn_mutex_init(&s.mutex, VORN_MUTEX_RECURSIVE), VORN_THREAD_OK);
    vorn_mutex_lock(s.mutex);
    vorn_mutex_lock(s.mutex);

    VornThread other;
    auto body = [](void* raw) -> uint32_t {
        Shared* s = static_cast<Shared*>(raw);
        // Set before locking, so the main thread knows that the worker is about to block.
        s->stage = 1;
        vorn_mutex_lock(s->mutex);
        s->stage = 2;
        vorn_mutex_unlock(s->mutex);
        return 0;
    };
    ASSERT_EQ(vorn_thread_create(&other, body, &s), VORN_THREAD_OK);
    ASSERT_TRUE(waitFor(s.stage, 1));
    vorn_mutex_unlock(s.mutex);
    // 20 ms give the worker time to get through if one unlock had been enough to free the mutex.
    usleep(20000);
    EXPECT_EQ(s.stage.load(), 1) << "still held once";
    vorn_mutex_unlock(s.mutex);
    EXPECT_TRUE(waitFor(s.stage, 2));
    EXPECT_EQ(vorn_thread_join(other, nullptr), VORN_THREAD_OK);
    vorn_mutex_destroy(&s.mutex);
}

TEST(VornThread, PlainMutexBlocksUntilUnlocked)
{
    Shared s;
    ASSERT_EQ(vorn_mutex_init(&s.mutex, VORN_MUTEX_PLAIN), VORN_THREAD_OK);
    vorn_mutex_lock(s.mutex);
    VornThread other;
    auto body = [](void* raw) -> uint32_t {
        Shared* s = static_cast<Shared*>(raw);
        s->stage = 1;
        vorn_mutex_lock(s->mutex);
        s->value = 5;
        s->stage = 2;
        vorn_mutex_unlock(s->mutex);
        return 0;
    };
    ASSERT_EQ(vorn_thread_create(&other, body, &s), VORN_THREAD_OK);
    ASSERT_TRUE(waitFor(s.stage, 1));
    usleep(20000);
    EXPECT_EQ(s.stage.load(), 1);
    vorn_mutex_unlock(s.mutex);
    EXPECT_EQ(vorn_thread_join(other, nullptr), VORN_THREAD_OK);
    // The join comes first, so the worker's write is complete and can be read without the lock.
    EXPECT_EQ(s.value, 5);
    vorn_mutex_destroy(&s.mutex);
}

TEST(VornThread, ConditionHandsValueToWaiterAndBack)
{
    Shared s;
    ASSERT_EQ(vorn_mutex_init(&s.mutex, VORN_MUTEX_RECURSIVE), VORN_THREAD_OK);
    ASSERT_EQ(vorn_cond_init(&s.cond), VORN_THREAD_OK);

    // Ping-pong: the worker doubles each value the main thread hands it, 20 rounds.
    auto worker = [](void* raw) -> uint32_t {
        Shared* s = static_cast<Shared*>(raw);
        vorn_mutex_lock(s->mutex);
        for (int round = 0; round < 20; ++round) {
            // The stage is tested again after every wakeup, since a wait may return without a
            // signal. A signal sent before the worker waits does no harm either: it finds stage 1
            // and skips the wait.
            while (s->stage != 1) {
                if (vorn_cond_wait(s->cond, s->mutex) != VORN_THREAD_OK) return 1;
            }
            s->value *= 2;
            s->stage = 2;
            vorn_cond_signal(s->cond);
        }
        vorn_mutex_unlock(s->mutex);
        return 7;
    };
    VornThread thread;
    ASSERT_EQ(vorn_thread_create(&thread, worker, &s), VORN_THREAD_OK);
    vorn_mutex_lock(s.mutex);
    for (int round = 0; round < 20; ++round) {
        s.value = round;
        // The stage says whose turn it is, 1 for the worker and 2 for the main thread. In round 3
        // the value goes in as 3 and comes back as 6. Both change it under the mutex, which the
        // wait releases while it blocks.
        s.stage = 1;
        vorn_cond_signal(s.cond);
        while (s.stage != 2) ASSERT_EQ(vorn_cond_wait(s.cond, s.mutex), VORN_THREAD_OK);
        EXPECT_EQ(s.value, 2 * round);
    }
    vorn_mutex_unlock(s.mutex);
    uint32_t code = 0;
    EXPECT_EQ(vorn_thread_join(thread, &code), VORN_THREAD_OK);
    // 7 is the worker's return value after all rounds, so the join hands back the thread's own
    // result.
    EXPECT_EQ(code, 7u);
    vorn_cond_destroy(&s.cond);
    vorn_mutex_destroy(&s.mutex);
    EXPECT_EQ(s.cond, nullptr);
}

TEST(VornThread, SignalWithoutWaiterIsLost)
{
    Shared s;
    vorn_mutex_init(&s.mutex, VORN_MUTEX_PLAIN);
    vorn_cond_init(&s.cond);
    EXPECT_EQ(vorn_cond_signal(s.cond), VORN_THREAD_OK);
    vorn_mutex_lock(s.mutex);
    // The earlier signal is not stored, so the wait runs its full 50 ms.
    EXPECT_EQ(vorn_cond_timed_wait(s.cond, s.mutex, 50), VORN_THREAD_TIMEOUT);
    // The mutex is held again after the timeout.
    EXPECT_EQ(vorn_mutex_unlock(s.mutex), VORN_THREAD_OK);
    vorn_cond_destroy(&s.cond);
    vorn_mutex_destroy(&s.mutex);
}

TEST(VornThread, WorkersRunBelowNormalPriorityAndProcessorsAreCounted)
{
    EXPECT_GE(vorn_processor_count(), 1u);
    // The thread lowers its own priority and reports the outcome as its exit code, 3 if the call
    // returned 1 and 4 otherwise; the main thread reads it after the join.
    auto body = [](void*) -> uint32_t { return vorn_thread_set_priority(vorn_thread_current()) == 1 ? 3 : 4; };
    VornThread thread;
    ASSERT_EQ(vorn_thread_create(&thread, body, nullptr), VORN_THREAD_OK);
    EXPECT_NE(thread, 0u);
    uint32_t code = 0;
    vorn_thread_join(thread, &code);
    EXPECT_EQ(code, 3u);
}
