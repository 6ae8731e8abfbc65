// VornPool: chains of word and byte blocks handed out by moving a pointer.
#include "vorn/core/VornPool.h"

#include <cstdlib>
#include <cstring>

#include "vorn/core/VornMessage.h"

namespace {

// A pool past this many blocks of one kind serves a large design: its normal block size doubles
// with each new block, up to the bound, so a big read takes a few hundred allocations, not
// hundreds of thousands.
constexpr uint32_t kBlocksBeforeGrowth = 16;
constexpr uint32_t kLargestWordBlock = 8192;   // words
constexpr uint32_t kLargestByteBlock = 65536;  // bytes

void reportNoMemory(const char* kind, uint64_t units)
{
    vorn_report_code(vorn_errors(), 2);
    vorn_message(vorn_errors(), "Could not allocate %s storage of %llu units", kind,
                 static_cast<unsigned long long>(units));
}

}  // namespace

VornPool::VornPool(uint32_t wordsPerBlock, uint32_t bytesPerBlock)
{
    wordBlockSize = wordsPerBlock ? wordsPerBlock : 1;
    byteBlockSize = bytesPerBlock < 8 ? 8 : bytesPerBlock;
    newWordBlock(wordBlockSize);
    newByteBlock(byteBlockSize);
}

bool VornPool::newWordBlock(uint32_t words)
{
    // The first word holds the link; a request that needs more gets w + wordBlockSize words.
    uint64_t size = words;
    uint64_t* block = static_cast<uint64_t*>(std::calloc(size, sizeof(uint64_t)));
    if (!block) {
        reportNoMemory("word", size);
        return false;
    }
    std::memcpy(block, &wordBlocks, sizeof(uint64_t*));
    wordBlocks = block;
    wordNext = block + 1;
    wordEnd = block + size;
    ++wordBlockCount;
    return true;
}

bool VornPool::newByteBlock(uint32_t bytes)
{
    uint64_t size = bytes;
    char* block = static_cast<char*>(std::malloc(size));
    if (!block) {
        reportNoMemory("string", size);
        return false;
    }
    std::memcpy(block, &byteBlocks, sizeof(char*));
    byteBlocks = block;
    byteNext = block + 8;
    byteEnd = block + size;
    ++byteBlockCount;
    return true;
}

void* VornPool::allocWords(uint32_t n)
{
    uint32_t w = n ? (n - 1) / 8 + 1 : 1;
    if (static_cast<uint64_t>(wordEnd - wordNext) < w) {
        if (wordBlockCount >= kBlocksBeforeGrowth && wordBlockSize < kLargestWordBlock)
            wordBlockSize = wordBlockSize * 2 < kLargestWordBlock ? wordBlockSize * 2 : kLargestWordBlock;
        uint64_t size = static_cast<uint64_t>(w) + 8 >= wordBlockSize ? static_cast<uint64_t>(wordBlockSize) + w
                                                                        : wordBlockSize;
        if (size > UINT32_MAX || !newWordBlock(static_cast<uint32_t>(size))) return nullptr;
    }
    void* result = wordNext;
    wordNext += w;
    return result;
}

char* VornPool::allocStringInNewBlock(uint32_t n)
{
    if (byteBlockCount >= kBlocksBeforeGrowth && byteBlockSize < kLargestByteBlock)
        byteBlockSize = byteBlockSize * 2 < kLargestByteBlock ? byteBlockSize * 2 : kLargestByteBlock;
    uint64_t size = static_cast<uint64_t>(n) + 8 >= byteBlockSize ? static_cast<uint64_t>(byteBlockSize) + n
                                                                    : byteBlockSize;
    if (size > UINT32_MAX || !newByteBlock(static_cast<uint32_t>(size))) return nullptr;
    char* result = byteNext;
    byteNext += n;
    return result;
}

char* VornPool::copyString(const char* text)
{
    if (!text) return nullptr;
    // Most texts of a geometry file are empty names: nothing to measure, one byte to write.
    if (!*text) {
        char* copy = allocString(1);
        if (copy) *copy = '\0';
        return copy;
    }
    size_t length = std::strlen(text);
    if (length >= UINT32_MAX) return nullptr;
    char* copy = allocString(static_cast<uint32_t>(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

void VornPool::free()
{
    while (byteBlocks) {
        char* previous;
        std::memcpy(&previous, byteBlocks, sizeof(char*));
        std::free(byteBlocks);
        byteBlocks = previous;
    }
    while (wordBlocks) {
        uint64_t* previous;
        std::memcpy(&previous, wordBlocks, sizeof(uint64_t*));
        std::free(wordBlocks);
        wordBlocks = previous;
    }
    byteNext = byteEnd = nullptr;
    wordNext = wordEnd = nullptr;
}

VornPool* vorn_global_pool()
{
    static VornPool* pool = new VornPool(512, 1024);
    return pool;
}
