// Thread layer on POSIX threads: plain and recursive mutexes, condition variables, threads, processor count.
#include "vorn/core/VornThread.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct VornMutexRecord {
    pthread_mutex_t lock;
    int recursive;
};

struct VornCondRecord {
    pthread_cond_t cond;
};

namespace {

struct StartRecord {
    VornThreadFunc function;
    void* argument;
};

// Below normal: one nice step above the process's own nice value (nice is per thread on Linux).
int lowerCallingThread()
{
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (nice == -1 && errno != 0) return 0;
    int target = nice < 19 ? nice + 1 : 19;
    errno = 0;
    int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (current == -1 && errno != 0) return 0;
    if (current >= target) return 1;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target) == 0 ? 1 : 0;
}

void* threadStart(void* raw)
{
    StartRecord start = *static_cast<StartRecord*>(raw);
    delete static_cast<StartRecord*>(raw);
    lowerCallingThread();
    uint32_t code = start.function(start.argument);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

}  // namespace

int vorn_mutex_init(VornMutex* mutex, int type)
{
    *mutex = nullptr;
    VornMutexRecord* record = new (std::nothrow) VornMutexRecord;
    if (!record) return VORN_THREAD_NOMEM;
    record->recursive = (type & 8) ? 1 : 0;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        delete record;
        return VORN_THREAD_FAILED;
    }
    // A plain mutex checks its owner, so locking it twice from one thread fails instead of hanging.
    pthread_mutexattr_settype(&attr, record->recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
    int rc = pthread_mutex_init(&record->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete record;
        return rc == ENOMEM ? VORN_THREAD_NOMEM : VORN_THREAD_FAILED;
    }
    *mutex = record;
    return VORN_THREAD_OK;
}

int vorn_mutex_lock(VornMutex mutex)
{
    if (!mutex) return VORN_THREAD_FAILED;
    return pthread_mutex_lock(&mutex->lock) == 0 ? VORN_THREAD_OK : VORN_THREAD_FAILED;
}

int vorn_mutex_unlock(VornMutex mutex)
{
    if (!mutex) return VORN_THREAD_FAILED;
    return pthread_mutex_unlock(&mutex->lock) == 0 ? VORN_THREAD_OK : VORN_THREAD_FAILED;
}

void vorn_mutex_destroy(VornMutex* mutex)
{
    if (!*mutex) return;
    pthread_mutex_destroy(&(*mutex)->lock);
    delete *mutex;
    *mutex = nullptr;
}

int vorn_cond_init(VornCond* cond)
{
    *cond = nullptr;
    VornCondRecord* record = new (std::nothrow) VornCondRecord;
    if (!record) return VORN_THREAD_NOMEM;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(&record->cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) {
        delete record;
        return rc == ENOMEM ? VORN_THREAD_NOMEM : VORN_THREAD_FAILED;
    }
    *cond = record;
    return VORN_THREAD_OK;
}

int vorn_cond_signal(VornCond cond)
{
    if (!cond) return VORN_THREAD_FAILED;
    return pthread_cond_signal(&cond->cond) == 0 ? VORN_THREAD_OK : VORN_THREAD_FAILED;
}

int vorn_cond_wait(VornCond cond, VornMutex mutex)
{
    if (!cond || !mutex) return VORN_THREAD_FAILED;
    return pthread_cond_wait(&cond->cond, &mutex->lock) == 0 ? VORN_THREAD_OK : VORN_THREAD_FAILED;
}

int vorn_cond_timed_wait(VornCond cond, VornMutex mutex, uint32_t milliseconds)
{
    if (!cond || !mutex) return VORN_THREAD_FAILED;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // The mutex is held again on every answer, also when the time ran out.
    int rc = pthread_cond_timedwait(&cond->cond, &mutex->lock, &until);
    if (rc == 0) return VORN_THREAD_OK;
    return rc == ETIMEDOUT ? VORN_THREAD_TIMEOUT : VORN_THREAD_FAILED;
}

void vorn_cond_destroy(VornCond* cond)
{
    if (!*cond) return;
    pthread_cond_destroy(&(*cond)->cond);
    delete *cond;
    *cond = nullptr;
}

int vorn_thread_create(VornThread* thread, VornThreadFunc function, void* argument)
{
    *thread = 0;
    StartRecord* start = new (std::nothrow) StartRecord{function, argument};
    if (!start) return VORN_THREAD_NOMEM;
    pthread_t handle;
    if (pthread_create(&handle, nullptr, threadStart, start) != 0) {
        delete start;
        return VORN_THREAD_FAILED;
    }
    *thread = static_cast<VornThread>(handle);
    return VORN_THREAD_OK;
}

int vorn_thread_join(VornThread thread, uint32_t* exitCode)
{
    void* result = nullptr;
    if (pthread_join(static_cast<pthread_t>(thread), &result) != 0) return VORN_THREAD_FAILED;
    if (exitCode) *exitCode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
    return VORN_THREAD_OK;
}

int vorn_thread_set_priority(VornThread thread)
{
    // Linux sets a thread's nice value only through its kernel id, which the calling thread knows;
    // threads started by vorn_thread_create already lowered themselves before running their function.
    if (pthread_equal(static_cast<pthread_t>(thread), pthread_self())) return lowerCallingThread();
    return VORN_THREAD_OK;
}

VornThread vorn_thread_current() { return static_cast<VornThread>(pthread_self()); }

uint32_t vorn_processor_count()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1;
}
