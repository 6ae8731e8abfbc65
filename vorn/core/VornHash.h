// Open-addressing hash tables: VornHash keyed by pointer value, VornDictHash keyed by text.
#ifndef VORN_CORE_VORNHASH_H
#define VORN_CORE_VORNHASH_H

#include <cstdint>

#include "vorn/core/VornType.h"

struct VornHashEntry {
    uint32_t hash;  // 0: never used
    const void* key;  // null with a non-zero hash: removed
};

struct VornDictHashEntry {
    uint32_t hash;
    const void* key;
    uint32_t index;  // position of the key in the owner's list
};

// A flat array of fixed-size entries probed linearly; grown (tripled) before it passes 70 % load.
class VornHash {
public:
    // 0 buckets means 200; an entry size below 16 means 16.
    VornHash(uint32_t buckets, uint32_t entrySize, VornTypePtr* entryType);
    VornHash(const VornHash&) = delete;
    VornHash& operator=(const VornHash&) = delete;
    virtual ~VornHash();

    virtual uint32_t hash(const void* key) const;
    virtual void grow();
    virtual bool compare(const void* a, const void* b) const;

    // The entry of the key, or where it would go; null after message 1011.
    VornHashEntry* probe(uint32_t h, const void* key);
    VornHashEntry* store(uint32_t h, const void* key, VornHashEntry* entry);
    // Stores the key with an index (entry size 24 or more) or alone.
    VornHashEntry* insert(const void* key, uint32_t index);
    VornHashEntry* add(const void* key);
    // The stored index, or -1 (kVornEnd) when absent.
    uint32_t indexOf(const void* key);
    VornHashEntry* lookup(const void* key);
    // Removes the key; live entries with a higher index move down by one.
    void remove(const void* key);

    uint32_t used() const { return used_; }
    uint32_t buckets() const { return buckets_; }
    uint32_t entrySize() const { return entrySize_; }
    static bool isLive(const VornHashEntry* e) { return e && e->hash && e->key; }

protected:
    VornHashEntry* entryAt(uint32_t i) const
    {
        return reinterpret_cast<VornHashEntry*>(entries_ + static_cast<uint64_t>(i) * entrySize_);
    }
    // Probes and stores without a grow step (used while building an index by hand).
    void setIndex(VornHashEntry* entry, uint32_t index);

    unsigned char* entries_ = nullptr;
    uint32_t used_ = 0;
    uint32_t buckets_ = 0;
    uint32_t entrySize_ = 0;
    VornTypePtr* entryType_ = nullptr;
};

// Text-keyed table; hashes ignore ASCII case, comparison is exact unless caseSensitive is 0.
class VornDictHash : public VornHash {
public:
    explicit VornDictHash(uint32_t buckets);
    uint32_t hash(const void* key) const override;
    bool compare(const void* a, const void* b) const override;

    uint8_t caseSensitive = 1;
};

#endif
