// The program's operator new and delete: blocks of many megabytes (the buffers of large vectors)
// are mapped on huge pages, the rest come from the heap as before.
//
// A large vector's buffer from the heap is taken from the system one small page at a time on its
// first touch (on a virtual machine some 30 microseconds a page, more than filling it), and advice
// given afterwards misses up to a huge page at each end. Mapped on a huge-page boundary and advised
// before its first touch, it is taken a huge page at a time, and the mapping goes back to the system
// when freed, as a large heap block did. Sanitizer builds keep their own operator new.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "vorn/core/vorn_huge_pages.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VORN_KEEP_OPERATOR_NEW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORN_KEEP_OPERATOR_NEW 1
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(VORN_KEEP_OPERATOR_NEW)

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

void* allocate(size_t bytes, bool nothrow)
{
    if (bytes >= kVornHugePageMinBytes) {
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
    if (mapped_block(p)) unmap_block(p);
    else std::free(p);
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
