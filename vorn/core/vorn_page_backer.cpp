// One process-wide thread backs the pages of mapped memory its owners will reach soon.
#include "vorn/core/vorn_page_backer.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct Request {
    const void* owner;
    char* from;
    size_t bytes;
};

class PageBacker {
public:
    // False when the thread cannot be had.
    bool ask(const Request& request)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) {
            started_ = true;
            try {
                std::thread([this] { run(); }).detach();
                running_ = true;
            } catch (const std::exception&) {
                running_ = false;
            }
        }
        if (!running_) return false;
        try {
            queue_.push_back(request);
        } catch (const std::bad_alloc&) {
            return false;
        }
        wake_.notify_one();
        return true;
    }

    void forget(const void* owner)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // One pass: the queue may hold many runs of the owner when the thread falls behind.
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [owner](const Request& r) { return r.owner == owner; }),
                     queue_.end());
        served_.wait(lock, [&] { return serving_ != owner; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            const Request request = queue_.front();
            queue_.pop_front();
            serving_ = request.owner;
            lock.unlock();
#if defined(MADV_POPULATE_WRITE)
            madvise(request.from, request.bytes, MADV_POPULATE_WRITE);
#endif
            lock.lock();
            serving_ = nullptr;
            served_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable served_;
    std::deque<Request> queue_;
    const void* serving_ = nullptr;
    bool started_ = false;
    bool running_ = false;
};

// A forked child has none of its parent's threads, and the backer's lock may have been held by the
// one that served: the child backs its own pages.
std::atomic<bool> g_forkedChild{false};

// Made once and never destroyed: its thread runs as long as the process.
PageBacker& backer()
{
    static PageBacker* const instance = [] {
        pthread_atfork(nullptr, nullptr, [] { g_forkedChild.store(true, std::memory_order_relaxed); });
        return new PageBacker();
    }();
    return *instance;
}

}  // namespace

bool vorn_back_pages_ahead(const void* owner, char* from, size_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    if (g_forkedChild.load(std::memory_order_relaxed)) return false;
    return backer().ask({owner, from, bytes});
#else
    (void)owner, (void)from, (void)bytes;
    return false;
#endif
}

void vorn_back_pages_forget(const void* owner)
{
#if defined(MADV_POPULATE_WRITE)
    if (g_forkedChild.load(std::memory_order_relaxed)) return;
    backer().forget(owner);
#else
    (void)owner;
#endif
}
