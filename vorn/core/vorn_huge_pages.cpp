// Huge-page advice for large buffers, and large buffers mapped on huge-page boundaries.
#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

void vorn_advise_huge_pages(void* from, size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    if (!from || bytes < kVornHugePageMinBytes) return;
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    // Only the whole pages inside the buffer: the advice must not reach memory of other owners.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + bytes) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)from, (void)bytes;
#endif
}

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_FIXED)

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kSmallPage = 4096;

bool mapped(size_t bytes) { return bytes >= kVornHugePageMinBytes; }

// The length of the mapping of a buffer of `bytes` (0 when it would not fit the address space).
size_t mapping_bytes(size_t bytes)
{
    if (bytes > SIZE_MAX / 2) return 0;
    return (bytes + kSmallPage - 1) & ~(kSmallPage - 1);
}

// Only the whole huge pages of a mapping are advised: the rest, often never touched in full, is
// taken a small page at a time, so the buffer holds no more memory than one from the heap.
void advise(void* mapping, size_t length) { madvise(mapping, length & ~(kHugePage - 1), MADV_HUGEPAGE); }

// `length` bytes (whole small pages) of fresh memory starting on a huge-page boundary, or null.
char* map_on_boundary(size_t length)
{
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + length + kHugePage;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    return reinterpret_cast<char*>(aligned);
}

}  // namespace

void* vorn_large_alloc(size_t bytes)
{
    if (!mapped(bytes)) {
        void* p = bytes >= kVornThreadArenaMinBytes ? vorn_thread_arena_alloc(bytes) : nullptr;
        return p ? p : std::malloc(bytes > 0 ? bytes : 1);
    }
    const size_t length = mapping_bytes(bytes);
    char* p = length ? map_on_boundary(length) : nullptr;
    if (p) advise(p, length);
    return p;
}

void* vorn_large_resize(void* buffer, size_t bytes, size_t newBytes)
{
    if (!buffer) return vorn_large_alloc(newBytes);
    // An arena block keeps what fits it; a heap block grows into the thread's arena when it may.
    const bool inArena = vorn_thread_arena_owns(buffer);
    if (inArena && !mapped(newBytes) && newBytes <= vorn_thread_arena_block_bytes(buffer)) return buffer;
    if (!inArena && !mapped(bytes) && !mapped(newBytes)) {
        void* moved = newBytes > bytes && newBytes >= kVornThreadArenaMinBytes ? vorn_thread_arena_alloc(newBytes) : nullptr;
        if (!moved) return std::realloc(buffer, newBytes > 0 ? newBytes : 1);
        std::memcpy(moved, buffer, bytes);
        std::free(buffer);
        return moved;
    }
    if (inArena || !mapped(bytes) || !mapped(newBytes)) {
        void* moved = vorn_large_alloc(newBytes);
        if (!moved) return nullptr;
        std::memcpy(moved, buffer, bytes < newBytes ? bytes : newBytes);
        vorn_large_free(buffer, bytes);
        return moved;
    }
    const size_t length = mapping_bytes(bytes), newLength = mapping_bytes(newBytes);
    if (!newLength) return nullptr;
    if (newLength <= length) {
        if (newLength < length) munmap(static_cast<char*>(buffer) + newLength, length - newLength);
        return buffer;
    }
    // Pages move with their contents: in place when the address space after the buffer is free,
    // else onto a fresh range on a huge-page boundary, where whole huge pages move as they are. The
    // advice parts a mapping into its whole huge pages and the rest, which the system moves apart.
    // Where it will not move them, the contents are copied into a fresh buffer.
    char* from = static_cast<char*>(buffer);
    const size_t head = length & ~(kHugePage - 1);
    const size_t tail = length - head;
    if (tail ? mremap(from + head, tail, newLength - head, 0) != MAP_FAILED
             : mremap(from, length, newLength, 0) != MAP_FAILED) {
        advise(from, newLength);
        return from;
    }
    char* target = map_on_boundary(newLength);
    if (!target) return nullptr;
    if (head && mremap(from, head, head, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED) {
        std::memcpy(target, from, length);
        munmap(from, length);
    } else if (tail && mremap(from + head, tail, newLength - head, MREMAP_MAYMOVE | MREMAP_FIXED, target + head) ==
                           MAP_FAILED) {
        std::memcpy(target + head, from + head, tail);
        munmap(from + head, tail);
    }
    advise(target, newLength);
    return target;
}

void vorn_large_free(void* buffer, size_t bytes)
{
    if (!buffer) return;
    if (vorn_thread_arena_owns(buffer)) vorn_thread_arena_free(buffer);
    else if (mapped(bytes)) munmap(buffer, mapping_bytes(bytes));
    else std::free(buffer);
}

#else

void* vorn_large_alloc(size_t bytes) { return std::malloc(bytes > 0 ? bytes : 1); }

void* vorn_large_resize(void* buffer, size_t, size_t newBytes) { return std::realloc(buffer, newBytes > 0 ? newBytes : 1); }

void vorn_large_free(void* buffer, size_t) { std::free(buffer); }

#endif
