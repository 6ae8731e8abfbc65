// VornPool: arena handing out zero-filled word storage and byte storage, freed all at once.
#ifndef VORN_CORE_VORNPOOL_H
#define VORN_CORE_VORNPOOL_H

#include <cstdint>

// Word blocks are zero-filled, byte blocks are not; the first 8 bytes of every block link to the block
// made before it. A request that does not fit a normal block gets a block of its own size plus the normal size.
class VornPool {
public:
    // wordsPerBlock 0 counts as 1; bytesPerBlock below 8 counts as 8.
    VornPool(uint32_t wordsPerBlock, uint32_t bytesPerBlock);
    ~VornPool() { free(); }
    VornPool(const VornPool&) = delete;
    VornPool& operator=(const VornPool&) = delete;

    // n bytes (n >= 1) rounded up to whole 8-byte words, zero-filled; null when no block can be had.
    void* allocWords(uint32_t n);
    // n bytes, not aligned, not cleared; null when no block can be had. Taken inline while the
    // block has room: texts are copied for most instances a reader makes.
    char* allocString(uint32_t n)
    {
        if (static_cast<uint64_t>(byteEnd - byteNext) < n) return allocStringInNewBlock(n);
        char* result = byteNext;
        byteNext += n;
        return result;
    }
    // Copies a text (with its NUL) into byte storage; null for null.
    char* copyString(const char* text);
    // Frees every byte block, then every word block.
    void free();

    uint64_t* wordEnd = nullptr;
    uint64_t* wordNext = nullptr;
    uint64_t* wordBlocks = nullptr;
    uint32_t wordBlockSize = 0;  // in 8-byte words
    uint32_t wordBlockCount = 0;
    char* byteEnd = nullptr;
    char* byteNext = nullptr;
    char* byteBlocks = nullptr;
    uint32_t byteBlockSize = 0;  // in bytes
    uint32_t byteBlockCount = 0;

private:
    bool newWordBlock(uint32_t words);
    bool newByteBlock(uint32_t bytes);
    char* allocStringInNewBlock(uint32_t n);
};

// The pool of objects outside any design: 512 words and 1024 bytes per block, never freed.
VornPool* vorn_global_pool();

#endif
