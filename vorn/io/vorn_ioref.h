// Per-entity-id records of one read (vorn_ioref) and the index the scanner keeps them in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "vorn/core/VornType.h"

struct vorn_udef;

// One record per entity id met in a file, made at the first mention of the id, whether in a
// declaration or a reference. Unresolved (object == kVornUnresolved) until the instance is read.
class vorn_ioref {
public:
    vorn_ioref() = default;
    explicit vorn_ioref(uint32_t number) : number(number) {}

    bool isUnresolved() const { return object == kVornUnresolved; }
    bool hasPending() const { return pending != nullptr; }

    uint32_t number = 0;
    VornObject* object = kVornUnresolved;
    vorn_udef* pending = nullptr;  // uses waiting for the object, newest first
};

// The records of one read, by id, walked in id order. Ids of real files are mostly dense, so their
// records sit in pages of consecutive ids; ids far beyond the record count go to an ordered map,
// which keeps memory proportional to the number of records whatever ids a file uses. A record never
// moves once made: callers keep its address.
class VornIorefIndex {
public:
    VornIorefIndex() = default;
    ~VornIorefIndex();
    VornIorefIndex(const VornIorefIndex&) = delete;
    VornIorefIndex& operator=(const VornIorefIndex&) = delete;

    // The record of an id, made when missing.
    vorn_ioref* findOrCreate(uint32_t id) {
        uint32_t page = id >> kPageBits;
        if (page < pages_.size() && pages_[page]) {
            Page& p = *pages_[page];
            uint32_t i = id & (kPageSize - 1);
            uint64_t bit = uint64_t(1) << (i & 63);
            if (!(p.present[i >> 6] & bit)) {
                p.present[i >> 6] |= bit;
                ++count_;
                return new (p.record(i)) vorn_ioref(id);
            }
            if (p.elsewhere[i >> 6] & bit) return sparse_.find(id)->second.get();
            return p.record(i);
        }
        return findOrCreateSlow(id);
    }
    // The record of an id, or null.
    vorn_ioref* find(uint32_t id) const;
    uint64_t count() const { return count_; }
    void clear();

    // Calls f(record) for every record in increasing id order.
    template <class F>
    void forEach(F f) const {
        auto it = sparse_.begin();
        for (uint64_t page = 0; page < pages_.size(); ++page) {
            const Page* p = pages_[page];
            if (!p) continue;
            for (; it != sparse_.end() && it->first < (page << kPageBits); ++it) f(it->second.get());
            for (uint32_t i = 0; i < kPageSize; ++i) {
                uint64_t bit = uint64_t(1) << (i & 63);
                if (!(p->present[i >> 6] & bit)) continue;
                if (p->elsewhere[i >> 6] & bit) f((it++)->second.get());
                else f(const_cast<Page*>(p)->record(i));
            }
        }
        for (; it != sparse_.end(); ++it) f(it->second.get());
    }

private:
    static constexpr uint32_t kPageBits = 12;
    static constexpr uint32_t kPageSize = 1u << kPageBits;

    // Records of ids made before their page existed stay in the map; their bits say so. A record
    // is built in its slot when its id is first met, so a new page costs no pass over its memory.
    struct Page {
        vorn_ioref* record(uint32_t i) { return reinterpret_cast<vorn_ioref*>(storage) + i; }
        alignas(vorn_ioref) unsigned char storage[kPageSize * sizeof(vorn_ioref)];
        uint64_t present[kPageSize / 64] = {};
        uint64_t elsewhere[kPageSize / 64] = {};
    };

    vorn_ioref* findOrCreateSlow(uint32_t id);
    void addPage(uint32_t page);
    void* pageMemory();
    void freePages();

    // After the first few pages, pages are cut from 2 MB chunks: a large file makes one allocation
    // per chunk, not per page.
    std::vector<void*> chunks_;
    uint32_t chunkFree_ = 0;  // pages still free in the last chunk
    uint32_t looseCount_ = 0; // pages allocated one by one
    uint64_t count_ = 0;
    std::vector<Page*> pages_;  // by id >> kPageBits; null where no record was made
    std::map<uint32_t, std::unique_ptr<vorn_ioref>> sparse_;
};
