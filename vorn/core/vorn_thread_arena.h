// Working buffers of a thread's faceting, taken from memory the thread keeps on huge pages.
#ifndef VORN_CORE_VORN_THREAD_ARENA_H
#define VORN_CORE_VORN_THREAD_ARENA_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vorn/core/vorn_huge_pages.h"

// A face's working arrays (samples, triangulation, point records, its mesh output) are buffers of
// tens of kilobytes to a few megabytes. From the heap each is fresh memory the system hands out a
// small page at a time on its first touch: on a virtual machine the first face of a thread spends
// a third of its time there. While a VornThreadArenaScope lives on a thread, the buffers of
// kVornThreadArenaMinBytes up to kVornHugePageMinBytes that operator new and vorn_large_alloc make
// for it are carved instead from the thread's arena: a range advised to huge pages, filled densely
// and taken a huge page at a time, whose freed blocks serve the thread's next buffers. Larger
// buffers are mapped on huge pages of their own (vorn_huge_pages.h), smaller ones and those of
// other threads or outside the scope come from the heap as before.
//
// A block may be freed by any thread. An arena whose blocks are all freed starts again from its
// first byte; once its thread has ended as well, its memory goes back to the system. Arenas are
// bounded (a full one sends buffers to the heap). Sanitizer builds keep every buffer on the heap.
constexpr size_t kVornThreadArenaMinBytes = size_t(64) << 10;

// Each thread's arena holds at most kVornThreadArenaSlotBytes, in a range reserved for all of them
// (threads past kVornThreadArenaSlots use the heap). A process whose address space is limited keeps
// its buffers on the heap: the reserved range would count against the limit.
constexpr size_t kVornThreadArenaSlotBytes = size_t(32) << 20;
constexpr size_t kVornThreadArenaSlots = 32;
constexpr size_t kVornThreadArenaRangeBytes = kVornThreadArenaSlotBytes * kVornThreadArenaSlots;
// The start of that range, 0 until an arena is first used.
extern std::atomic<uintptr_t> g_vornThreadArenaBase;

class VornThreadArenaScope {
public:
    VornThreadArenaScope();
    ~VornThreadArenaScope();
    VornThreadArenaScope(const VornThreadArenaScope&) = delete;
    VornThreadArenaScope& operator=(const VornThreadArenaScope&) = delete;
};

// A block of at least `bytes` from the calling thread's arena, or null when the thread is outside
// a scope, the size is not one the arena takes, or the arena is full: the caller then takes the
// memory as it would have.
void* vorn_thread_arena_alloc(size_t bytes);

// Whether p is a block of an arena (exact: arenas lie in one reserved range).
inline bool vorn_thread_arena_owns(const void* p)
{
    const uintptr_t base = g_vornThreadArenaBase.load(std::memory_order_acquire);
    return base && reinterpret_cast<uintptr_t>(p) - base < kVornThreadArenaRangeBytes;
}

// The usable bytes of an arena block.
size_t vorn_thread_arena_block_bytes(const void* p);

void vorn_thread_arena_free(void* p);

// Gives the memory of the calling thread's freed blocks back to the system (the blocks stay, to
// be backed again on their next use): for a thread done with its faceting for now.
void vorn_thread_arena_trim();

// Bytes of arena memory the system backs or may back now (all threads): for tests.
size_t vorn_thread_arena_committed_bytes();

#endif
