// VornObjectArena: the memory of one design section's objects, carved from large blocks.
#ifndef VORN_CORE_VORNOBJECTARENA_H
#define VORN_CORE_VORNOBJECTARENA_H

#include <cstddef>
#include <cstdint>

// Arena memory not handed out stays poisoned under the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VORN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VORN_POISON(p, n) ((void)(p), (void)(n))
#define VORN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Objects are carved from blocks owned by the arena, in slots of whole 8-byte words. Each 4 KB page of
// a block holds slots of one size only and starts with one word naming that size class (and one for
// the managers of its objects, see vorn_arena_extras_word); blocks are
// aligned to, and registered in, a process-wide map of 32 KB granules. So freeing needs nothing but
// the object's address, and no object carries a word of its own for it. A freed slot keeps its
// memory for the next object of its size. A section going away closes its arena: the blocks are
// freed at once when no object of the arena lives, else when the last one is freed (an object moved
// to another section keeps the memory it was made in).
class VornObjectArena {
public:
    VornObjectArena();
    VornObjectArena(const VornObjectArena&) = delete;
    VornObjectArena& operator=(const VornObjectArena&) = delete;

    // Memory for one object of `size` bytes (8-byte aligned); null when none can be had. Objects
    // larger than the biggest slot get memory of their own. A reader makes an object every few
    // dozen bytes of its file: the usual case, the next slot of the bin's page, is taken inline.
    void* allocate(size_t size)
    {
        void* slot = takeNextSlot(size);
        return slot ? slot : allocateSlow(size);
    }
    // The next slot of the bin's page when that is all it takes (no freed slot, no new page), else
    // null: the inline part of allocate.
    void* takeNextSlot(size_t size)
    {
        const size_t slotBytes = (size + 7) & ~size_t(7);
        if (size - 1 < kMaxObject) {
            Bin& bin = bins_[slotBytes / 8];
            if (!bin.free && bin.end - bin.next >= static_cast<std::ptrdiff_t>(slotBytes)) {
                char* slot = bin.next;
                bin.next += slotBytes;
                VORN_UNPOISON(slot, slotBytes);
                ++live_;
                return slot;
            }
        }
        return nullptr;
    }
    // The owner is done with the arena.
    void close();
    // The owner expects about `bytes` more bytes of objects (a reader knowing its file's length): the
    // next block is made that large at once, so a big read takes a few large mappings instead of a
    // chain of small blocks. Pages of a block are only backed as objects reach them.
    void expect(uint64_t bytes);

    uint64_t liveCount() const { return live_; }
    // Bytes taken from the system for blocks.
    uint64_t blockBytes() const { return blockBytes_; }

    // Largest object carved from the blocks.
    static constexpr size_t kMaxObject = 1016;

private:
    friend void vorn_object_memory_free(void* memory);
    friend uintptr_t* vorn_arena_extras_word(const void* object, bool make, bool* inArena);
    struct Bin {
        VornObjectArena* arena = nullptr;
        void* free = nullptr;  // freed slots, linked through their first word
        char* next = nullptr;  // the rest of the bin's newest page
        char* end = nullptr;
    };
    static constexpr size_t kBins = kMaxObject / 8 + 1;

    ~VornObjectArena();
    // Every other case: a freed slot, a new page, no size class, an empty object.
    void* allocateSlow(size_t size);
    // The bin of the page that holds arena memory at `memory`, and the size of that page's slots.
    static Bin* binOf(const void* memory, size_t& slotBytes);
    char* slotFromNewPage(Bin& bin, size_t slotBytes);
    bool newBlock();
    void release(Bin* bin, void* slot, size_t slotBytes);

    Bin bins_[kBins];
    char* next_ = nullptr;  // the block's next unused page
    char* end_ = nullptr;
    char* populated_ = nullptr;  // the block's pages from here on are not yet backed
    void* blocks_ = nullptr;  // records of the blocks, newest first
    void** extraWords_ = nullptr;  // the pages' arrays of extras words, linked through their first word
    uint64_t live_ = 0;
    uint64_t blockBytes_ = 0;
    size_t nextBlock_ = 0;
    bool closed_ = false;
    bool askedBacker_ = false;  // pages were handed to the page backer, which must forget them
};

// The word holding the managers of the object whose part is at `object`, when the object is in arena
// memory (*inArena): one word per slot, in an array per page made on first need (make); null when
// not made yet or none can be had.
uintptr_t* vorn_arena_extras_word(const void* object, bool make, bool* inArena);

class VornDesignSection;
// The section's arena (made when missing) expects about `bytes` more bytes of objects.
void vorn_section_expect_object_bytes(VornDesignSection* section, uint64_t bytes);

// Memory for an object: from the arena when one is given, else on its own. Both free through
// vorn_object_memory_free.
void* vorn_object_memory(size_t size, VornObjectArena* arena);
void vorn_object_memory_free(void* memory);
// How many requests for object memory the system has refused so far in this process: a caller that
// got no object can tell exhaustion from its own refusals.
uint64_t vorn_object_memory_refusals();
// Memory of `size` bytes holding the first `keep` bytes of `memory` (which is then freed; null: none
// kept): memory of its own grows in place where the system can, arena slots move; null when none
// can be had (the old memory stays).
void* vorn_object_memory_resize(void* memory, size_t keep, size_t size, VornObjectArena* arena);

#endif
