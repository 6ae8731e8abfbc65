// The program's operator new and delete: blocks of many megabytes (the buffers of large vectors)
// are mapped on huge pages, the rest come from the heap as before.
//
// A large vector's buffer from the heap is taken from the system one small page at a time on its
// first touch (on a virtual machine some 30 microseconds a page, more than filling it), and advice
// given afterwards misses up to a huge page at each end. Mapped on a huge-page boundary and advised
// before its first touch, it is taken a huge page at a time, and the mapping goes back to the system
// when freed, as a large heap block did. Sanitizer builds keep their own operator new.
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_sanitized_build.h"
#include "vorn/core/vorn_thread_arena.h"

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(VORN_SANITIZED_BUILD)

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// The page before a mapped block holds its length and a mark; a block from the heap is never on a
// huge-page boundary with that mark (made from its own address) just before it.
constexpr uintptr_t kHeadPage = 4096;
constexpr uint64_t kMark = 0x6d61707065642e31ull;

struct Head {
    uint64_t mark;
    uint64_t length;
};

Head* head_of(void* p) { return reinterpret_cast<Head*>(static_cast<char*>(p) - sizeof(Head)); }

bool mapped_block(void* p)
{
    // The heap block's own header lies just before it, so the read stays in memory it owns.
    return p && (reinterpret_cast<uintptr_t>(p) & (kHugePage - 1)) == 0 &&
           head_of(p)->mark == (kMark ^ reinterpret_cast<uintptr_t>(p));
}

// A block of `bytes` on a huge-page boundary, with its head page before it; null when the system
// gives no mapping. Only its whole huge pages are advised: the rest, often never touched in full,
// is taken a small page at a time, so the block holds no more memory than one from the heap.
void* map_block(size_t bytes)
{
    if (bytes > SIZE_MAX / 4) return nullptr;
    const size_t length = (bytes + kHeadPage - 1) & ~(kHeadPage - 1);
    const size_t total = length + kHugePage + kHeadPage;
    void* raw = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t base = (start + kHeadPage + kHugePage - 1) & ~(kHugePage - 1);
    if (base - kHeadPage > start) munmap(raw, base - kHeadPage - start);
    if (start + total > base + length) munmap(reinterpret_cast<void*>(base + length), start + total - (base + length));
    void* p = reinterpret_cast<void*>(base);
    madvise(p, length & ~(kHugePage - 1), MADV_HUGEPAGE);
    Head* head = head_of(p);
    head->mark = kMark ^ base;
    head->length = length;
    return p;
}

void unmap_block(void* p)
{
    Head* head = head_of(p);
    const size_t length = head->length;
    head->mark = 0;
    munmap(static_cast<char*>(p) - kHeadPage, length + kHeadPage);
}

// Freed blocks kept for the next large allocations. A fresh mapping costs the system a zero-filled
// page at each first touch (on a virtual machine, its host a fault too), and a run frees large
// buffers (a vector that grew, the lists of a phase done with) only to ask for more a moment
// later: a kept block's pages are taken again as they are. Bounded, so that the memory a run frees
// for good is soon given back.
constexpr size_t kKeptBlocks = 8;
constexpr size_t kKeptBytes = size_t(128) << 20;

class KeptBlocks {
public:
    // A kept block of at least `length` bytes (trimmed to the whole huge pages that hold them), or null.
    void* take(size_t length)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t best = count_;
        for (size_t k = 0; k < count_; ++k) {
            if (blocks_[k].length >= length && (best == count_ || blocks_[k].length < blocks_[best].length)) best = k;
        }
        if (best == count_) return nullptr;
        Block block = blocks_[best];
        blocks_[best] = blocks_[--count_];
        bytes_ -= block.length;
        // What lies past the whole huge pages asked for goes back to the system.
        const size_t keep = std::min(block.length, (length + kHugePage - 1) & ~(kHugePage - 1));
        if (keep < block.length) munmap(static_cast<char*>(block.p) + keep, block.length - keep);
        head_of(block.p)->length = keep;
        return block.p;
    }

    // Keeps a freed block when there is room; false when the caller must unmap it.
    bool keep(void* p)
    {
        const size_t length = head_of(p)->length;
        if (length > kKeptBytes) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        // The oldest blocks make room for the newest, which the next allocations most likely fit.
        while (count_ > 0 && (count_ == kKeptBlocks || bytes_ + length > kKeptBytes)) {
            unmap_block(blocks_[0].p);
            bytes_ -= blocks_[0].length;
            for (size_t k = 1; k < count_; ++k) blocks_[k - 1] = blocks_[k];
            --count_;
        }
        blocks_[count_++] = {p, length};
        bytes_ += length;
        return true;
    }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    struct Block {
        void* p;
        size_t length;
    };
    std::mutex mutex_;
    Block blocks_[kKeptBlocks] = {};
    size_t count_ = 0;
    size_t bytes_ = 0;
};

// Never destroyed: blocks are freed until the process ends. A fork waits for the list to be free,
// so that the child's copy of its lock is never held by a thread the child does not have.
KeptBlocks& kept_blocks()
{
    alignas(KeptBlocks) static unsigned char storage[sizeof(KeptBlocks)];
    static KeptBlocks* const blocks = [] {
        KeptBlocks* made = new (storage) KeptBlocks();
        pthread_atfork([] { kept_blocks().lock(); }, [] { kept_blocks().unlock(); }, [] { kept_blocks().unlock(); });
        return made;
    }();
    return *blocks;
}

void* allocate(size_t bytes, bool nothrow)
{
    if (bytes >= kVornThreadArenaMinBytes && bytes < kVornHugePageMinBytes) {
        if (void* p = vorn_thread_arena_alloc(bytes)) return p;
    }
    if (bytes >= kVornHugePageMinBytes && bytes <= SIZE_MAX / 4) {
        if (void* p = kept_blocks().take((bytes + kHeadPage - 1) & ~(kHeadPage - 1))) return p;
        if (void* p = map_block(bytes)) return p;
    }
    for (;;) {
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if (nothrow) return nullptr;
            throw std::bad_alloc();
        }
        handler();
    }
}

void release(void* p) noexcept
{
    if (vorn_thread_arena_owns(p)) vorn_thread_arena_free(p);
    else if (!mapped_block(p)) std::free(p);
    else if (!kept_blocks().keep(p)) unmap_block(p);
}

}  // namespace

bool vorn_operator_new_maps_large_blocks() { return true; }

void* operator new(size_t bytes) { return allocate(bytes, false); }
void* operator new[](size_t bytes) { return allocate(bytes, false); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return allocate(bytes, true);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#else

bool vorn_operator_new_maps_large_blocks() { return false; }

#endif
