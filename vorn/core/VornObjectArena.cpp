// VornObjectArena: size-class slots carved from blocks that double up to mappings of 32 MB.
#include "vorn/core/VornObjectArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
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

// The word before an object: its bin, or this mark for memory of its own.
constexpr uintptr_t kOwnMemory = 1;
constexpr size_t kFirstBlock = 32u << 10;
// Blocks from this size on are mappings of their own, given back whole when the arena goes.
constexpr size_t kMappedBlock = 2u << 20;
// Past this, blocks stop doubling; an expected size may ask for one larger block.
constexpr size_t kLargestGrownBlock = 32u << 20;
constexpr uint64_t kLargestExpectedBlock = uint64_t(1) << 30;
// A block starts with the link to the block made before it and its size.
constexpr size_t kBlockHeader = 16;

uintptr_t& tagOf(void* object) { return reinterpret_cast<uintptr_t*>(object)[-1]; }

// Memory of a block. Large blocks are mappings of their own: their pages are zero-filled by the
// system on first touch (no copy, no second pass) and go back to the system at once when the
// arena goes. Normal pages, not huge ones: asking for huge pages makes a busy machine compact
// memory at each fault. Under the address sanitizer every block is heap memory, which its leak
// checker scans for the pointers objects hold.
void* blockMemory(size_t bytes)
{
#if !defined(__SANITIZE_ADDRESS__)
    if (bytes >= kMappedBlock) {
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
#endif
    return std::malloc(bytes);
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

void* VornObjectArena::allocate(size_t size)
{
    const size_t slotBytes = 8 + ((size + 7) & ~size_t(7));
    if (size > kMaxObject) return vorn_object_memory(size, nullptr);
    Bin& bin = bins_[slotBytes / 8];
    char* slot = static_cast<char*>(bin.free);
    if (slot) {
        VORN_UNPOISON(slot, slotBytes);
        bin.free = *reinterpret_cast<void**>(slot);
    } else {
        if (static_cast<size_t>(end_ - next_) < slotBytes && !newBlock(slotBytes)) return nullptr;
        slot = next_;
        next_ += slotBytes;
        VORN_UNPOISON(slot, slotBytes);
    }
    bin.arena = this;
    *reinterpret_cast<Bin**>(slot) = &bin;
    ++live_;
    return slot + 8;
}

bool VornObjectArena::newBlock(size_t atLeast)
{
    size_t bytes = nextBlock_ ? nextBlock_ : kFirstBlock;
    while (bytes < atLeast + kBlockHeader) bytes *= 2;
    if (bytes >= kMappedBlock) bytes = (bytes + kMappedBlock - 1) & ~(kMappedBlock - 1);
    void* block = blockMemory(bytes);
    if (!block && bytes > kMappedBlock) {
        // A system that refuses a large expected block may still give the smallest that serves.
        size_t smaller = kMappedBlock;
        while (smaller < atLeast + kBlockHeader) smaller *= 2;
        if (smaller < bytes) {
            bytes = smaller;
            block = blockMemory(bytes);
        }
    }
    if (!block) return false;
    nextBlock_ = bytes < kLargestGrownBlock / 2 ? bytes * 2 : kLargestGrownBlock;
    static_cast<void**>(block)[0] = blocks_;
    static_cast<size_t*>(block)[1] = bytes;
    blocks_ = block;
    blockBytes_ += bytes;
    // The tail of the block before, too small for the slot asked for, stays unused.
    next_ = static_cast<char*>(block) + kBlockHeader;
    end_ = static_cast<char*>(block) + bytes;
    VORN_POISON(next_, end_ - next_);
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
        size_t bytes = static_cast<size_t*>(block)[1];
        VORN_UNPOISON(block, bytes);
        blocks_ = static_cast<void**>(block)[0];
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
    // 16 bytes ahead keep the object as aligned as the system's allocation.
    char* memory = static_cast<char*>(std::malloc(size + 16));
    if (!memory) {
        g_refusals.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    tagOf(memory + 16) = kOwnMemory;
    return memory + 16;
}

void vorn_object_memory_free(void* memory)
{
    if (!memory) return;
    uintptr_t tag = tagOf(memory);
    if (tag == kOwnMemory) {
        std::free(static_cast<char*>(memory) - 16);
        return;
    }
    auto* bin = reinterpret_cast<VornObjectArena::Bin*>(tag);
    VornObjectArena* arena = bin->arena;
    const size_t slotBytes = static_cast<size_t>(bin - arena->bins_) * 8;
    arena->release(bin, static_cast<char*>(memory) - 8, slotBytes);
}

void* vorn_object_memory_resize(void* memory, size_t keep, size_t size, VornObjectArena* arena)
{
    if (memory && tagOf(memory) == kOwnMemory && size > VornObjectArena::kMaxObject) {
        // Large lists grow through realloc, which moves whole pages instead of copying them.
        char* moved = static_cast<char*>(std::realloc(static_cast<char*>(memory) - 16, size + 16));
        return moved ? moved + 16 : nullptr;
    }
    char* fresh = static_cast<char*>(vorn_object_memory(size, arena));
    if (!fresh) return nullptr;
    if (memory) std::memcpy(fresh, memory, keep < size ? keep : size);
    vorn_object_memory_free(memory);
    return fresh;
}
