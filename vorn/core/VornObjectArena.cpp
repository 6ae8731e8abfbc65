// VornObjectArena: pages of one slot size carved from aligned blocks that double up to mappings of 32 MB.
#include "vorn/core/VornObjectArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VORN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VORN_POISON(p, n) ((void)(p), (void)(n))
#define VORN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Pages hold slots of one size; their first word names the bin. The first page of a block also
// holds the link to the block made before it and the block's size.
constexpr size_t kPage = 4096;
constexpr size_t kPageHeader = 8;
constexpr size_t kBlockHeader = 24;
// Blocks are whole, aligned granules, so the granule map tells arena memory from memory of its own.
constexpr unsigned kGranuleShift = 15;
constexpr size_t kGranule = size_t(1) << kGranuleShift;
constexpr size_t kFirstBlock = kGranule;
// Blocks from this size on are mappings of their own, given back whole when the arena goes.
constexpr size_t kMappedBlock = 2u << 20;
// Past this, blocks stop doubling; an expected size may ask for one larger block.
constexpr size_t kLargestGrownBlock = 32u << 20;
constexpr uint64_t kLargestExpectedBlock = uint64_t(1) << 30;
// Pages of a mapped block are backed this many bytes at a time, ahead of use.
constexpr size_t kPopulateStep = 1u << 20;

// The granule map: one bit per 32 KB of the 47-bit user address space, in leaves of 2^16 bits made
// on first use and kept for the process. Readers take no lock: a granule's bit changes only while no
// object of it lives.
constexpr unsigned kLeafShift = 16;
constexpr size_t kLeafWords = (size_t(1) << kLeafShift) / 64;
constexpr size_t kMapLeaves = size_t(1) << (47 - kGranuleShift - kLeafShift);
std::atomic<std::atomic<uint64_t>*> g_granuleLeaves[kMapLeaves];
std::mutex g_granuleLeafLock;

bool isArenaMemory(const void* memory)
{
    const uintptr_t granule = reinterpret_cast<uintptr_t>(memory) >> kGranuleShift;
    const uintptr_t leaf = granule >> kLeafShift;
    if (leaf >= kMapLeaves) return false;
    const std::atomic<uint64_t>* bits = g_granuleLeaves[leaf].load(std::memory_order_acquire);
    if (!bits) return false;
    const uintptr_t bit = granule & ((uintptr_t(1) << kLeafShift) - 1);
    return (bits[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1;
}

// Marks (or clears) the granules of a block; false when the map cannot cover it.
bool markGranules(const void* block, size_t bytes, bool on)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(block) >> kGranuleShift;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes - 1) >> kGranuleShift;
    if ((last >> kLeafShift) >= kMapLeaves) return false;
    for (uintptr_t leaf = first >> kLeafShift; leaf <= last >> kLeafShift; ++leaf) {
        if (g_granuleLeaves[leaf].load(std::memory_order_acquire)) continue;
        std::lock_guard<std::mutex> lock(g_granuleLeafLock);
        if (g_granuleLeaves[leaf].load(std::memory_order_relaxed)) continue;
        auto* bits = new (std::nothrow) std::atomic<uint64_t>[kLeafWords]();
        if (!bits) return false;
        g_granuleLeaves[leaf].store(bits, std::memory_order_release);
    }
    for (uintptr_t granule = first; granule <= last; ++granule) {
        std::atomic<uint64_t>* bits = g_granuleLeaves[granule >> kLeafShift].load(std::memory_order_acquire);
        const uintptr_t bit = granule & ((uintptr_t(1) << kLeafShift) - 1);
        if (on)
            bits[bit / 64].fetch_or(uint64_t(1) << (bit % 64), std::memory_order_relaxed);
        else
            bits[bit / 64].fetch_and(~(uint64_t(1) << (bit % 64)), std::memory_order_relaxed);
    }
    return true;
}

// Memory of a block, aligned to a granule. Large blocks are mappings of their own: their pages are
// zero-filled by the system on first touch (no copy, no second pass) and go back to the system at
// once when the arena goes. Normal pages, not huge ones: asking for huge pages makes a busy machine
// compact memory at each fault. Under the address sanitizer every block is heap memory, which its
// leak checker scans for the pointers objects hold.
void* blockMemory(size_t bytes)
{
#if !defined(__SANITIZE_ADDRESS__)
    if (bytes >= kMappedBlock) {
        void* mapped =
            mmap(nullptr, bytes + kGranule, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        char* raw = static_cast<char*>(mapped);
        char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kGranule - 1) & ~(kGranule - 1));
        if (block != raw) munmap(raw, static_cast<size_t>(block - raw));
        if (raw + kGranule != block) munmap(block + bytes, static_cast<size_t>(raw + kGranule - block));
        return block;
    }
#endif
    return std::aligned_alloc(kGranule, bytes);
}

bool isMapped(size_t blockBytes)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)blockBytes;
    return false;
#else
    return blockBytes >= kMappedBlock;
#endif
}

void freeBlock(void* block, size_t bytes)
{
#if !defined(__SANITIZE_ADDRESS__)
    if (bytes >= kMappedBlock) {
        munmap(block, bytes);
        return;
    }
#endif
    (void)bytes;
    std::free(block);
}

}  // namespace

VornObjectArena::VornObjectArena()
{
    for (Bin& bin : bins_) bin.arena = this;
}

void* VornObjectArena::allocate(size_t size)
{
    if (size > kMaxObject) return vorn_object_memory(size, nullptr);
    // A freed slot links to the next through its first word.
    const size_t slotBytes = size ? (size + 7) & ~size_t(7) : 8;
    Bin& bin = bins_[slotBytes / 8];
    char* slot = static_cast<char*>(bin.free);
    if (slot) {
        VORN_UNPOISON(slot, slotBytes);
        bin.free = *reinterpret_cast<void**>(slot);
    } else if (static_cast<size_t>(bin.end - bin.next) >= slotBytes) {
        slot = bin.next;
        bin.next += slotBytes;
        VORN_UNPOISON(slot, slotBytes);
    } else {
        slot = slotFromNewPage(bin, slotBytes);
        if (!slot) return nullptr;
    }
    ++live_;
    return slot;
}

char* VornObjectArena::slotFromNewPage(Bin& bin, size_t slotBytes)
{
    if (next_ == end_ && !newBlock()) return nullptr;
    char* page = next_;
    next_ += kPage;
    if (next_ > populated_) {
        // One call backs a run of pages instead of one fault per page; where the system cannot,
        // the pages fault in as they are touched.
        const size_t step = std::min(kPopulateStep, static_cast<size_t>(end_ - populated_));
#if defined(MADV_POPULATE_WRITE)
        madvise(populated_, step, MADV_POPULATE_WRITE);
#endif
        populated_ += step;
    }
    // The tail of the bin's page before, too small for another slot, stays unused.
    const size_t header = page == blocks_ ? kBlockHeader : kPageHeader;
    VORN_UNPOISON(page, kPageHeader);
    *reinterpret_cast<Bin**>(page) = &bin;
    char* slot = page + header;
    VORN_UNPOISON(slot, slotBytes);
    bin.next = slot + slotBytes;
    bin.end = page + kPage;
    return slot;
}

bool VornObjectArena::newBlock()
{
    size_t bytes = nextBlock_ ? nextBlock_ : kFirstBlock;
    bytes = (bytes + kGranule - 1) & ~(kGranule - 1);
    if (bytes >= kMappedBlock) bytes = (bytes + kMappedBlock - 1) & ~(kMappedBlock - 1);
    void* block = blockMemory(bytes);
    if (!block && bytes > kMappedBlock) {
        // A system that refuses a large expected block may still give one of the usual size.
        bytes = kMappedBlock;
        block = blockMemory(bytes);
    }
    if (!block) return false;
    if (!markGranules(block, bytes, true)) {
        freeBlock(block, bytes);
        return false;
    }
    nextBlock_ = bytes < kLargestGrownBlock / 2 ? bytes * 2 : kLargestGrownBlock;
    static_cast<void**>(block)[1] = blocks_;
    static_cast<size_t*>(block)[2] = bytes;
    blocks_ = block;
    blockBytes_ += bytes;
    next_ = static_cast<char*>(block);
    end_ = static_cast<char*>(block) + bytes;
    populated_ = isMapped(bytes) ? next_ : end_;
    VORN_POISON(next_ + kBlockHeader, bytes - kBlockHeader);
    return true;
}

void VornObjectArena::expect(uint64_t bytes)
{
    if (bytes <= static_cast<uint64_t>(end_ - next_)) return;
    if (bytes > kLargestExpectedBlock) bytes = kLargestExpectedBlock;
    // Only ever larger than the block due next: a small expectation changes nothing.
    if (bytes > (nextBlock_ ? nextBlock_ : kFirstBlock)) nextBlock_ = static_cast<size_t>(bytes);
}

void VornObjectArena::release(Bin* bin, void* slot, size_t slotBytes)
{
#if !defined(__SANITIZE_ADDRESS__)
    *static_cast<void**>(slot) = bin->free;
    bin->free = slot;
#endif
    // Under the address sanitizer a freed slot stays poisoned until the arena goes, so every use
    // after a delete is caught, not only those before the slot is taken again.
    VORN_POISON(slot, slotBytes);
    if (--live_ == 0 && closed_) delete this;
}

void VornObjectArena::close()
{
    closed_ = true;
    if (live_ == 0) delete this;
}

VornObjectArena::~VornObjectArena()
{
    while (blocks_) {
        void* block = blocks_;
        size_t bytes = static_cast<size_t*>(block)[2];
        blocks_ = static_cast<void**>(block)[1];
        VORN_UNPOISON(block, bytes);
        markGranules(block, bytes, false);
        freeBlock(block, bytes);
    }
}

namespace {
std::atomic<uint64_t> g_refusals{0};
}

uint64_t vorn_object_memory_refusals() { return g_refusals.load(std::memory_order_relaxed); }

void* vorn_object_memory(size_t size, VornObjectArena* arena)
{
    if (arena) {
        void* slot = arena->allocate(size);
        if (!slot) g_refusals.fetch_add(1, std::memory_order_relaxed);
        return slot;
    }
    // Memory of its own is the system's allocation as it is: the granule map tells it apart.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) g_refusals.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void vorn_object_memory_free(void* memory)
{
    if (!memory) return;
    if (!isArenaMemory(memory)) {
        std::free(memory);
        return;
    }
    const uintptr_t page = reinterpret_cast<uintptr_t>(memory) & ~uintptr_t(kPage - 1);
    auto* bin = *reinterpret_cast<VornObjectArena::Bin**>(page);
    VornObjectArena* arena = bin->arena;
    const size_t slotBytes = static_cast<size_t>(bin - arena->bins_) * 8;
    arena->release(bin, memory, slotBytes);
}

void* vorn_object_memory_resize(void* memory, size_t keep, size_t size, VornObjectArena* arena)
{
    if (memory && !isArenaMemory(memory) && size > VornObjectArena::kMaxObject) {
        // Large lists grow through realloc, which moves whole pages instead of copying them.
        return std::realloc(memory, size);
    }
    char* fresh = static_cast<char*>(vorn_object_memory(size, arena));
    if (!fresh) return nullptr;
    if (memory) std::memcpy(fresh, memory, keep < size ? keep : size);
    vorn_object_memory_free(memory);
    return fresh;
}
