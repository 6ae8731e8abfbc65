// Thread layer: mutexes (plain or recursive), condition variables, threads and the processor count.
#ifndef VORN_CORE_VORNTHREAD_H
#define VORN_CORE_VORNTHREAD_H

#include <cstdint>

// Status codes answered by every operation of the layer.
enum : int {
    VORN_THREAD_FAILED = 0,   // the platform call failed
    VORN_THREAD_OK = 1,
    VORN_THREAD_TIMEOUT = 2,  // a timed wait ran out of time
    VORN_THREAD_NOMEM = 4,    // no memory for the layer's own record
};

// Mutex types: only bit 3 (value 8) is looked at; it makes the mutex recursive.
enum : int {
    VORN_MUTEX_PLAIN = 1,
    VORN_MUTEX_RECURSIVE = 9,
};

struct VornMutexRecord;
struct VornCondRecord;
using VornMutex = VornMutexRecord*;  // null when not created
using VornCond = VornCondRecord*;    // null when not created
using VornThread = uintptr_t;        // 0 when not started
using VornThreadFunc = uint32_t (*)(void* argument);

int vorn_mutex_init(VornMutex* mutex, int type);
// A plain mutex locked again by its owner answers VORN_THREAD_FAILED instead of hanging.
int vorn_mutex_lock(VornMutex mutex);
int vorn_mutex_unlock(VornMutex mutex);
void vorn_mutex_destroy(VornMutex* mutex);

int vorn_cond_init(VornCond* cond);
// Wakes one waiter; a signal with nobody waiting is lost.
int vorn_cond_signal(VornCond cond);
// The mutex must be held exactly once by the caller; it is held again on return.
// Callers test their predicate in a loop around the wait.
int vorn_cond_wait(VornCond cond, VornMutex mutex);
// Same with a limit in milliseconds; VORN_THREAD_TIMEOUT when it runs out (mutex held again).
int vorn_cond_timed_wait(VornCond cond, VornMutex mutex, uint32_t milliseconds);
void vorn_cond_destroy(VornCond* cond);

// Starts function(argument) on a new thread at below-normal priority; its result is the exit code.
int vorn_thread_create(VornThread* thread, VornThreadFunc function, void* argument);
// Waits for the thread to end; exitCode may be null.
int vorn_thread_join(VornThread thread, uint32_t* exitCode);
// Lowers the thread to below-normal priority; answers 1 on success, 0 on failure.
int vorn_thread_set_priority(VornThread thread);
VornThread vorn_thread_current();
// Processors this process may run on (at least 1).
uint32_t vorn_processor_count();

#endif
