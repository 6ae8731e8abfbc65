// VornObjectArena: pages of one slot size carved from aligned blocks that double up to mappings of 32 MB.
#include "vorn/core/VornObjectArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "vorn/core/vorn_page_backer.h"

namespace {

// Pages hold slots of one size; their first word names the bin, the second points at the words that
// hold the managers of the page's objects, made when the first of them gets one.
constexpr size_t kPage = 4096;
constexpr size_t kPageHeader = 16;

// A block of the arena, newest first.
struct BlockRecord {
    BlockRecord* next;
    void* block;
    size_t bytes;
};
// Blocks are whole, aligned granules, so the granule map tells arena memory from memory of its own.
constexpr unsigned kGranuleShift = 15;
constexpr size_t kGranule = size_t(1) << kGranuleShift;
constexpr size_t kFirstBlock = kGranule;
// Blocks from this size on are mappings of their own, given back whole when the arena goes.
constexpr size_t kMappedBlock = 2u << 20;
// Past this, blocks stop doubling; an expected size may ask for one larger block.
constexpr size_t kLargestGrownBlock = 32u << 20;
constexpr uint64_t kLargestExpectedBlock = uint64_t(1) << 30;
// Pages of a mapped block are backed this many bytes at a time, up to two runs ahead of use, which
// keeps the memory backed but not yet used under a megabyte.
constexpr size_t kPopulateStep = 512u << 10;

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

void* VornObjectArena::allocateSlow(size_t size)
{
    if (size > kMaxObject) return vorn_object_memory(size, nullptr);
    // An empty object takes one word, as one of eight bytes does.
    if (!size) return allocate(8);
    // takeNextSlot found the page's next slot not to be had: a freed one, which links to the next
    // through its first word, else one from a new page.
    const size_t slotBytes = (size + 7) & ~size_t(7);
    Bin& bin = bins_[slotBytes / 8];
    char* slot = static_cast<char*>(bin.free);
    if (slot) {
        VORN_UNPOISON(slot, slotBytes);
        bin.free = *reinterpret_cast<void**>(slot);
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
    // Measured as a distance (negative on a block's first page), so no pointer is formed past the
    // block's end.
    if (populated_ < end_ && populated_ - next_ < static_cast<ptrdiff_t>(kPopulateStep)) {
        // The next run of pages is backed in one call instead of one fault per page, by the page
        // backer's thread while this one goes on; where the system cannot, the pages fault in as
        // they are touched.
        const size_t step = std::min(kPopulateStep, static_cast<size_t>(end_ - populated_));
        if (vorn_back_pages_ahead(this, populated_, step)) {
            askedBacker_ = true;
        } else {
#if defined(MADV_POPULATE_WRITE)
            madvise(populated_, step, MADV_POPULATE_WRITE);
#endif
        }
        populated_ += step;
    }
    // The tail of the bin's page before, too small for another slot, stays unused.
    VORN_UNPOISON(page, kPageHeader);
    reinterpret_cast<void**>(page)[0] = &bin;
    reinterpret_cast<void**>(page)[1] = nullptr;
    char* slot = page + kPageHeader;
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
    auto* record = new (std::nothrow) BlockRecord{static_cast<BlockRecord*>(blocks_), block, bytes};
    if (!record || !markGranules(block, bytes, true)) {
        delete record;
        freeBlock(block, bytes);
        return false;
    }
    nextBlock_ = bytes < kLargestGrownBlock / 2 ? bytes * 2 : kLargestGrownBlock;
    blocks_ = record;
    blockBytes_ += bytes;
    next_ = static_cast<char*>(block);
    end_ = static_cast<char*>(block) + bytes;
    populated_ = isMapped(bytes) ? next_ : end_;
    VORN_POISON(next_, bytes);
    return true;
}

void VornObjectArena::expect(uint64_t bytes)
{
    if (bytes <= static_cast<uint64_t>(end_ - next_)) return;
    if (bytes > kLargestExpectedBlock) bytes = kLargestExpectedBlock;
    // Only ever larger than the block due next: a small expectation changes nothing.
    if (bytes > (nextBlock_ ? nextBlock_ : kFirstBlock)) nextBlock_ = static_cast<size_t>(bytes);
}

VornObjectArena::Bin* VornObjectArena::binOf(const void* memory, size_t& slotBytes)
{
    // A page's first word names its bin; the bin's place among the arena's bins is its slot size.
    auto* bin = *reinterpret_cast<Bin* const*>(reinterpret_cast<uintptr_t>(memory) & ~uintptr_t(kPage - 1));
    slotBytes = static_cast<size_t>(bin - bin->arena->bins_) * 8;
    return bin;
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
    if (askedBacker_) vorn_back_pages_forget(this);
    while (blocks_) {
        auto* record = static_cast<BlockRecord*>(blocks_);
        blocks_ = record->next;
        VORN_UNPOISON(record->block, record->bytes);
        markGranules(record->block, record->bytes, false);
        freeBlock(record->block, record->bytes);
        delete record;
    }
    while (extraWords_) {
        void** words = extraWords_;
        extraWords_ = static_cast<void**>(words[0]);
        std::free(words);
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
    size_t slotBytes = 0;
    VornObjectArena::Bin* bin = VornObjectArena::binOf(memory, slotBytes);
    bin->arena->release(bin, memory, slotBytes);
}

uintptr_t* vorn_arena_extras_word(const void* object, bool make, bool* inArena)
{
    *inArena = isArenaMemory(object);
    if (!*inArena) return nullptr;
    char* page = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(object) & ~uintptr_t(kPage - 1));
    size_t slotBytes = 0;
    VornObjectArena::Bin* bin = VornObjectArena::binOf(object, slotBytes);
    const size_t slot = static_cast<size_t>(static_cast<const char*>(object) - (page + kPageHeader)) / slotBytes;
    void** wordsLink = reinterpret_cast<void**>(page) + 1;
    auto* words = static_cast<uintptr_t*>(__atomic_load_n(wordsLink, __ATOMIC_ACQUIRE));
    if (!words) {
        if (!make) return nullptr;
        // Threads may give objects of one page managers at once: the first array made is kept. The
        // array's first word links the arena's arrays for freeing.
        const size_t slots = (kPage - kPageHeader) / slotBytes;
        auto* made = static_cast<uintptr_t*>(std::calloc(slots + 1, sizeof(uintptr_t)));
        if (!made) return nullptr;
        void* expected = nullptr;
        if (!__atomic_compare_exchange_n(wordsLink, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            std::free(made);
            words = static_cast<uintptr_t*>(expected);
        } else {
            words = made;
            VornObjectArena* arena = bin->arena;
            void** head = __atomic_load_n(&arena->extraWords_, __ATOMIC_RELAXED);
            do {
                made[0] = reinterpret_cast<uintptr_t>(head);
            } while (!__atomic_compare_exchange_n(&arena->extraWords_, &head, reinterpret_cast<void**>(made), true,
                                                  __ATOMIC_RELEASE, __ATOMIC_RELAXED));
        }
    }
    return words + 1 + slot;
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
