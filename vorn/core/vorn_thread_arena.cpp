// Per-thread arenas of huge-page memory for the working buffers of faceting.
#include "vorn/core/vorn_thread_arena.h"
#include "vorn/core/vorn_thread_own.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <mutex>
#include <new>

#include "vorn/core/vorn_sanitized_build.h"

std::atomic<uintptr_t> g_vornThreadArenaBase{0};

#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(VORN_SANITIZED_BUILD)

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Every block size is a whole number of granules, so blocks start on granules.
constexpr size_t kGranule = size_t(16) << 10;
// Block sizes grow by a quarter of a doubling, so a buffer leaves at most a fifth of its block
// unused. Class 0 is kVornThreadArenaMinBytes, the last kVornHugePageMinBytes.
constexpr int kFirstStep = 64;  // quarter-doublings up to kVornThreadArenaMinBytes (2^16)
constexpr int kClasses = 25;

int class_of(size_t bytes)
{
    const int octave = 63 - __builtin_clzll(bytes - 1);  // 2^octave < bytes <= 2^(octave + 1)
    const size_t step = size_t(1) << (octave - 2);
    const size_t quarters = (bytes - (size_t(1) << octave) + step - 1) / step;
    return octave * 4 + static_cast<int>(quarters) - kFirstStep;
}

size_t class_bytes(int c)
{
    const int n = c + kFirstStep, octave = (n - 1) / 4;
    return (size_t(1) << octave) + static_cast<size_t>(n - 4 * octave) * (size_t(1) << (octave - 2));
}

struct Slot {
    bool used;        // a thread took it, or blocks it gave are still live
    bool ownerEnded;  // the thread that took it has ended
    size_t top;       // bytes carved into blocks
    size_t committed; // bytes readable and writable, whole huge pages
    size_t live;      // blocks not freed
    void* freed[kClasses];  // freed blocks of each class, linked through their first word
    uint8_t classOf[kVornThreadArenaSlotBytes / kGranule];  // 1 + the class of the block at a granule
};

// All arenas behind one lock: blocks are tens of kilobytes and more, taken a few thousand times a
// second at most, so the lock is seldom contended, and a block freed on another thread needs
// nothing more.
struct Arenas {
    std::mutex mutex;
    char* base = nullptr;
    bool unavailable = false;  // the range could not be reserved: buffers stay on the heap
    Slot slots[kVornThreadArenaSlots] = {};
};

// Never destroyed: blocks may be freed until the process ends. A fork waits for the lock to be free.
Arenas& arenas()
{
    alignas(Arenas) static unsigned char storage[sizeof(Arenas)];
    static Arenas* const made = [] {
        Arenas* a = new (storage) Arenas();
        pthread_atfork([] { arenas().mutex.lock(); }, [] { arenas().mutex.unlock(); }, [] { arenas().mutex.unlock(); });
        return a;
    }();
    return *made;
}

char* slot_start(const Arenas& a, size_t s) { return a.base + s * kVornThreadArenaSlotBytes; }

// Reserves the address range of all arenas, on a huge-page boundary, nothing backed.
bool reserve(Arenas& a)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    const size_t length = kVornThreadArenaRangeBytes + kHugePage;
    void* raw = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t base = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (base > start) munmap(raw, base - start);
    if (start + length > base + kVornThreadArenaRangeBytes) {
        munmap(reinterpret_cast<void*>(base + kVornThreadArenaRangeBytes), start + length - base - kVornThreadArenaRangeBytes);
    }
    a.base = reinterpret_cast<char*>(base);
    g_vornThreadArenaBase.store(base, std::memory_order_release);
    return true;
}

void forget_blocks(Slot& slot)
{
    slot.top = 0;
    for (void*& list : slot.freed) list = nullptr;
}

void give_back(Arenas& a, size_t s)
{
    Slot& slot = a.slots[s];
    if (slot.committed) {
        mmap(slot_start(a, s), slot.committed, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    }
    slot.committed = 0;
}

// A slot none of whose blocks lives: its thread carves it again from the start, or, the thread
// having ended, its memory goes back to the system and the slot to the next thread.
void empty(Arenas& a, size_t s)
{
    Slot& slot = a.slots[s];
    forget_blocks(slot);
    if (!slot.ownerEnded) return;
    give_back(a, s);
    slot.used = false;
}

int claim(Arenas& a)
{
    for (size_t s = 0; s < kVornThreadArenaSlots; ++s) {
        Slot& slot = a.slots[s];
        if (slot.used) continue;
        slot.used = true;
        slot.ownerEnded = false;
        slot.live = 0;
        forget_blocks(slot);
        return static_cast<int>(s);
    }
    return -1;
}

// The thread's slot, given up when the thread ends.
struct SlotOwner {
    int slot = -1;
    ~SlotOwner()
    {
        if (slot < 0) return;
        Arenas& a = arenas();
        std::lock_guard<std::mutex> lock(a.mutex);
        a.slots[slot].ownerEnded = true;
        if (a.slots[slot].live == 0) empty(a, static_cast<size_t>(slot));
    }
};

thread_local int t_scopes = 0;
SlotOwner& owner() { return vorn_thread_own<SlotOwner, SlotOwner>(); }

}  // namespace

VornThreadArenaScope::VornThreadArenaScope() { ++t_scopes; }
VornThreadArenaScope::~VornThreadArenaScope() { --t_scopes; }

void* vorn_thread_arena_alloc(size_t bytes)
{
    if (!t_scopes || bytes < kVornThreadArenaMinBytes || bytes >= kVornHugePageMinBytes) return nullptr;
    const int c = class_of(bytes);
    const size_t size = class_bytes(c);
    Arenas& a = arenas();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.base) {
        if (a.unavailable) return nullptr;
        a.unavailable = !reserve(a);
        if (a.unavailable) return nullptr;
    }
    SlotOwner& own = owner();
    if (own.slot < 0) own.slot = claim(a);
    if (own.slot < 0) return nullptr;
    const size_t s = static_cast<size_t>(own.slot);
    Slot& slot = a.slots[s];
    // A freed block of the class, else one up to twice as large (its pages are backed already).
    int taken = c;
    while (taken < kClasses - 1 && taken < c + 4 && !slot.freed[taken]) ++taken;
    char* p = static_cast<char*>(slot.freed[taken]);
    if (p) {
        slot.freed[taken] = *reinterpret_cast<void**>(p);
    } else {
        if (slot.top + size > kVornThreadArenaSlotBytes) return nullptr;
        // Backed a huge page at a time, each advised before its first touch.
        const size_t end = (slot.top + size + kHugePage - 1) & ~(kHugePage - 1);
        if (end > slot.committed) {
            char* from = slot_start(a, s) + slot.committed;
            if (mprotect(from, end - slot.committed, PROT_READ | PROT_WRITE) != 0) return nullptr;
            madvise(from, end - slot.committed, MADV_HUGEPAGE);
            slot.committed = end;
        }
        p = slot_start(a, s) + slot.top;
        slot.classOf[slot.top / kGranule] = static_cast<uint8_t>(c + 1);
        slot.top += size;
    }
    ++slot.live;
    return p;
}

size_t vorn_thread_arena_block_bytes(const void* p)
{
    Arenas& a = arenas();
    std::lock_guard<std::mutex> lock(a.mutex);
    const size_t offset = static_cast<size_t>(static_cast<const char*>(p) - a.base);
    const Slot& slot = a.slots[offset / kVornThreadArenaSlotBytes];
    return class_bytes(slot.classOf[offset % kVornThreadArenaSlotBytes / kGranule] - 1);
}

void vorn_thread_arena_free(void* p)
{
    Arenas& a = arenas();
    std::lock_guard<std::mutex> lock(a.mutex);
    const size_t offset = static_cast<size_t>(static_cast<char*>(p) - a.base);
    const size_t s = offset / kVornThreadArenaSlotBytes;
    Slot& slot = a.slots[s];
    const int c = slot.classOf[offset % kVornThreadArenaSlotBytes / kGranule] - 1;
    *static_cast<void**>(p) = slot.freed[c];
    slot.freed[c] = p;
    if (--slot.live == 0) empty(a, s);
}

void vorn_thread_arena_trim()
{
    const int owned = owner().slot;
    if (owned < 0) return;
    Arenas& a = arenas();
    std::lock_guard<std::mutex> lock(a.mutex);
    const size_t s = static_cast<size_t>(owned);
    Slot& slot = a.slots[s];
    if (slot.live == 0) {
        forget_blocks(slot);
        give_back(a, s);
        return;
    }
    // The first page of a freed block holds the link to the next.
    constexpr size_t kPage = 4096;
    for (int c = 0; c < kClasses; ++c) {
        for (char* p = static_cast<char*>(slot.freed[c]); p; p = *reinterpret_cast<char**>(p)) {
            madvise(p + kPage, class_bytes(c) - kPage, MADV_DONTNEED);
        }
    }
    const size_t carved = (slot.top + kPage - 1) & ~(kPage - 1);
    if (slot.committed > carved) madvise(slot_start(a, s) + carved, slot.committed - carved, MADV_DONTNEED);
}

size_t vorn_thread_arena_committed_bytes()
{
    Arenas& a = arenas();
    std::lock_guard<std::mutex> lock(a.mutex);
    size_t bytes = 0;
    for (const Slot& slot : a.slots) bytes += slot.committed;
    return bytes;
}

#else

VornThreadArenaScope::VornThreadArenaScope() {}
VornThreadArenaScope::~VornThreadArenaScope() {}
void* vorn_thread_arena_alloc(size_t) { return nullptr; }
size_t vorn_thread_arena_block_bytes(const void*) { return 0; }
void vorn_thread_arena_free(void*) {}
void vorn_thread_arena_trim() {}
size_t vorn_thread_arena_committed_bytes() { return 0; }

#endif
