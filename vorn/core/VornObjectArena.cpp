// VornObjectArena: size-class slots carved from blocks that grow to 2 MB huge-page candidates.
#include "vorn/core/VornObjectArena.h"

#include <sys/mman.h>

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
constexpr size_t kHugeBlock = 2u << 20;
// A block starts with the link to the block made before it and its size.
constexpr size_t kBlockHeader = 16;

uintptr_t& tagOf(void* object) { return reinterpret_cast<uintptr_t*>(object)[-1]; }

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
    void* block = nullptr;
    if (bytes >= kHugeBlock) {
        // Whole 2 MB blocks, aligned, so the kernel can back each with one huge page: a large read
        // then takes one page fault per 2 MB instead of one per 4 KB.
        block = aligned_alloc(kHugeBlock, bytes);
        if (block) madvise(block, bytes, MADV_HUGEPAGE);
    } else {
        block = std::malloc(bytes);
    }
    if (!block) return false;
    nextBlock_ = bytes < kHugeBlock ? bytes * 2 : bytes;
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
        std::free(block);
    }
}

void* vorn_object_memory(size_t size, VornObjectArena* arena)
{
    if (arena) return arena->allocate(size);
    // 16 bytes ahead keep the object as aligned as the system's allocation.
    char* memory = static_cast<char*>(std::malloc(size + 16));
    if (!memory) return nullptr;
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
