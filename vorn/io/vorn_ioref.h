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
// declaration or a reference. Unresolved until the instance is read. One word, as a file has one
// record per instance: the object once read, else (low bit set) the uses waiting for it. The id is
// the record's place in the index; the scanner answers it beside the record.
class vorn_ioref {
public:
    bool isUnresolved() const { return (word_ & kWaiting) != 0; }
    bool hasPending() const { return pending() != nullptr; }
    // The object read (null when its instance gave none); kVornUnresolved until it is read.
    VornObject* object() const { return isUnresolved() ? kVornUnresolved : reinterpret_cast<VornObject*>(word_); }
    // Uses waiting for the object, newest first; null once resolved.
    vorn_udef* pending() const
    {
        return isUnresolved() ? reinterpret_cast<vorn_udef*>(word_ & ~kWaiting) : nullptr;
    }
    // Only while unresolved.
    void setPending(vorn_udef* uses) { word_ = reinterpret_cast<uintptr_t>(uses) | kWaiting; }
    void resolve(VornObject* object) { word_ = reinterpret_cast<uintptr_t>(object); }

private:
    static constexpr uintptr_t kWaiting = 1;  // objects and uses are at least 2-byte aligned
    uintptr_t word_ = kWaiting;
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
                return new (p.record(i)) vorn_ioref();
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

    // Calls f(id, record) for every record in increasing id order.
    template <class F>
    void forEach(F f) const {
        auto it = sparse_.begin();
        for (uint64_t page = 0; page < pages_.size(); ++page) {
            const Page* p = pages_[page];
            if (!p) continue;
            for (; it != sparse_.end() && it->first < (page << kPageBits); ++it) f(it->first, it->second.get());
            for (uint32_t i = 0; i < kPageSize; ++i) {
                uint64_t bit = uint64_t(1) << (i & 63);
                if (!(p->present[i >> 6] & bit)) continue;
                const uint32_t id = static_cast<uint32_t>((page << kPageBits) | i);
                if (p->elsewhere[i >> 6] & bit) {
                    f(id, it->second.get());
                    ++it;
                } else {
                    f(id, const_cast<Page*>(p)->record(i));
                }
            }
        }
        for (; it != sparse_.end(); ++it) f(it->first, it->second.get());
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
