// The scanner's index of per-entity-id records: pages of consecutive ids, an ordered map for outliers.
#include "vorn/io/vorn_ioref.h"

#include <cstdlib>

namespace {
// Ids below this bound, or below twice the record count plus it, go to the pages.
constexpr uint64_t kDenseSlack = 65536;
constexpr uint64_t kChunkBytes = 2u << 20;
// The first pages are allocated singly, so a small file does not take a whole chunk.
constexpr uint32_t kLoosePages = 8;
}

void* VornIorefIndex::pageMemory() {
    // With 8-byte records a page takes 4096 * 8 bytes plus two bit sets of 512, 33792 in all, so
    // 62 pages fit in a chunk.
    constexpr uint32_t kPagesPerChunk = kChunkBytes / sizeof(Page);
    if (looseCount_ < kLoosePages) {
        ++looseCount_;
        return ::operator new(sizeof(Page));
    }
    if (chunkFree_ == 0) {
        void* chunk = aligned_alloc(kChunkBytes, kChunkBytes);
        if (!chunk) {
            ++looseCount_;
            return ::operator new(sizeof(Page));
        }
        chunks_.push_back(chunk);
        chunkFree_ = kPagesPerChunk;
    }
    // Pages are cut from the front: with 62 free the offset is 0, with 61 it is one page.
    return static_cast<char*>(chunks_.back()) + (kPagesPerChunk - chunkFree_--) * sizeof(Page);
}

VornIorefIndex::~VornIorefIndex() { clear(); }

void VornIorefIndex::addPage(uint32_t page) {
    if (page >= pages_.size()) pages_.resize(uint64_t(page) + 1, nullptr);
    Page* p = new (pageMemory()) Page;
    uint64_t first = uint64_t(page) << kPageBits;
    // Ids of this range already in the map get both bits. Their records stay there, as callers
    // hold their addresses.
    for (auto it = sparse_.lower_bound(static_cast<uint32_t>(first));
         it != sparse_.end() && it->first < first + kPageSize; ++it) {
        uint32_t i = it->first & (kPageSize - 1);
        p->present[i >> 6] |= uint64_t(1) << (i & 63);
        p->elsewhere[i >> 6] |= uint64_t(1) << (i & 63);
    }
    pages_[page] = p;
}

vorn_ioref* VornIorefIndex::findOrCreateSlow(uint32_t id) {
    uint32_t page = id >> kPageBits;
    // With no records, id 70000 is beyond 65536 and goes to the map; with 3000 records the bound
    // is 71536 and it gets page 17. The page then exists, so the second findOrCreate does not come
    // back here.
    if (page < pages_.size() || uint64_t(id) < 2 * count_ + kDenseSlack) {
        addPage(page);
        return findOrCreate(id);
    }
    auto it = sparse_.find(id);
    if (it != sparse_.end()) return it->second.get();
    ++count_;
    return sparse_.emplace(id, std::make_unique<vorn_ioref>()).first->second.get();
}

vorn_ioref* VornIorefIndex::find(uint32_t id) const {
    uint32_t page = id >> kPageBits;
    if (page < pages_.size() && pages_[page]) {
        Page* p = pages_[page];
        uint32_t i = id & (kPageSize - 1);
        uint64_t bit = uint64_t(1) << (i & 63);
        // A clear bit is final without a map search: addPage marked the map's ids of this range,
        // and no id enters the map once its page exists.
        if (!(p->present[i >> 6] & bit)) return nullptr;
        if (!(p->elsewhere[i >> 6] & bit)) return p->record(i);
    }
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : it->second.get();
}

// Ends every record, so all addresses handed out become invalid; the index can then be filled
// again.
void VornIorefIndex::clear() {
    // Pages of the chunks are told apart from loose ones by address.
    for (Page* page : pages_) {
        if (!page) continue;
        for (uint32_t i = 0; i < kPageSize; ++i) {
            uint64_t bit = uint64_t(1) << (i & 63);
            // Only slots whose record was built in place are destroyed; records marked elsewhere
            // are freed with the map.
            if ((page->present[i >> 6] & bit) && !(page->elsewhere[i >> 6] & bit)) page->record(i)->~vorn_ioref();
        }
        page->~Page();
        bool inChunk = false;
        for (void* chunk : chunks_) {
            char* base = static_cast<char*>(chunk);
            if (reinterpret_cast<char*>(page) >= base && reinterpret_cast<char*>(page) < base + kChunkBytes) {
                inChunk = true;
                break;
            }
        }
        // Only loose pages are freed singly. Chunks go after the loop, since their addresses are
        // needed to tell the pages apart.
        if (!inChunk) ::operator delete(page);
    }
    for (void* chunk : chunks_) free(chunk);
    chunks_.clear();
    chunkFree_ = 0;
    looseCount_ = 0;
    pages_.clear();
    sparse_.clear();
    count_ = 0;
}
