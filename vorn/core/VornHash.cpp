// Open-addressing hash tables with linear probing, tripled before they pass 70 % load.
#include "vorn/core/VornHash.h"

#include <cstdlib>
#include <cstring>

#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_text.h"

// Stores keys in one flat block of fixed-size entries, where a hash of 0 means never used and a
// null key with a hash left behind means removed. Lookups and stores both go through probe, which
// returns the key's entry or the slot it could take, so callers test isLive to tell the two apart.
// Growing moves the entries and invalidates pointers to them. VornDictHash replaces only the hash
// and the comparison, and keys are held as the caller's pointers, so their memory must outlive the
// entry.
VornHash::VornHash(uint32_t buckets, uint32_t entrySize, VornTypePtr* entryType)
    : buckets_(buckets ? buckets : 200), entrySize_(entrySize < 16 ? 16 : entrySize), entryType_(entryType)
{
    entries_ = static_cast<unsigned char*>(std::calloc(buckets_, entrySize_));
    if (!entries_) {
        vorn_report_code(vorn_errors(), 2);
        buckets_ = 0;
    }
}

VornHash::~VornHash() { std::free(entries_); }

uint32_t VornHash::hash(const void* key) const
{
    auto h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    // Zero marks a never-used slot, so a key whose low 32 bits are 0 gets hash 1.
    return h ? h : 1;
}

bool VornHash::compare(const void* a, const void* b) const { return a == b; }

VornHashEntry* VornHash::probe(uint32_t h, const void* key)
{
    if (buckets_ == 0) {
        vorn_report_code(vorn_errors(), 1011);
        return nullptr;
    }
    VornHashEntry* removed = nullptr;
    uint32_t i = h % buckets_;
    // Counting visits ends the search even when removed entries have left no never-used slot.
    for (uint32_t visited = 0; visited < buckets_; ++visited) {
        VornHashEntry* e = entryAt(i);
        // A never-used slot proves the key absent; the first removed slot passed on the way is
        // reused before it.
        if (e->hash == 0) return removed ? removed : e;
        if (e->key) {
            if (e->hash == h && compare(e->key, key)) return e;
        } else if (!removed) {
            removed = e;
        }
        if (++i == buckets_) i = 0;
    }
    if (!removed) vorn_report_code(vorn_errors(), 1011);
    return removed;
}

void VornHash::grow()
{
    uint64_t larger = static_cast<uint64_t>(buckets_) * 3;
    if (larger > 0x7FFFFFFFu) return;  // stays as it is; the probe reports when it is full
    auto* fresh = static_cast<unsigned char*>(std::calloc(larger, entrySize_));
    if (!fresh) {
        vorn_report_code(vorn_errors(), 2);
        return;
    }
    unsigned char* old = entries_;
    uint32_t oldBuckets = buckets_;
    entries_ = fresh;
    buckets_ = static_cast<uint32_t>(larger);
    for (uint32_t k = 0; k < oldBuckets; ++k) {
        auto* e = reinterpret_cast<VornHashEntry*>(old + static_cast<uint64_t>(k) * entrySize_);
        if (!isLive(e)) continue;
        // The stored hash is reused, so keys are not read again, and removed entries are left
        // behind.
        uint32_t i = e->hash % buckets_;
        while (entryAt(i)->hash) i = (i + 1 == buckets_) ? 0 : i + 1;
        std::memcpy(entryAt(i), e, entrySize_);
    }
    std::free(old);
}

VornHashEntry* VornHash::store(uint32_t h, const void* key, VornHashEntry* entry)
{
    // With 200 buckets, the store that finds 139 live entries grows the table to 600.
    if (static_cast<double>(used_) + 1 >= 0.7 * buckets_) {
        grow();
        // The old entry pointer refers to the freed block after growing, so the slot is searched
        // again.
        entry = probe(h, key);
    }
    if (!entry) return nullptr;
    if (!isLive(entry)) ++used_;
    entry->hash = h;
    entry->key = key;
    return entry;
}

void VornHash::setIndex(VornHashEntry* entry, uint32_t index)
{
    // Entries of 16 bytes have no room for an index.
    if (entry && entrySize_ >= sizeof(VornDictHashEntry)) reinterpret_cast<VornDictHashEntry*>(entry)->index = index;
}

VornHashEntry* VornHash::insert(const void* key, uint32_t index)
{
    uint32_t h = hash(key);
    VornHashEntry* entry = store(h, key, probe(h, key));
    setIndex(entry, index);
    return entry;
}

VornHashEntry* VornHash::add(const void* key)
{
    uint32_t h = hash(key);
    return store(h, key, probe(h, key));
}

VornHashEntry* VornHash::lookup(const void* key) { return probe(hash(key), key); }

uint32_t VornHash::indexOf(const void* key)
{
    VornHashEntry* e = lookup(key);
    if (!isLive(e) || entrySize_ < sizeof(VornDictHashEntry)) return kVornEnd;
    return reinterpret_cast<VornDictHashEntry*>(e)->index;
}

void VornHash::remove(const void* key)
{
    VornHashEntry* e = lookup(key);
    if (!isLive(e)) return;
    // The hash stays, so probes for keys stored further along still pass over this slot.
    e->key = nullptr;
    --used_;
    if (entrySize_ < sizeof(VornDictHashEntry)) return;
    uint32_t removedIndex = reinterpret_cast<VornDictHashEntry*>(e)->index;
    // Closes the gap in the numbering: after removing index 1 from 0, 1, 2, the entry with 2 holds
    // 1. This visits every bucket.
    for (uint32_t i = 0; i < buckets_; ++i) {
        auto* d = reinterpret_cast<VornDictHashEntry*>(entryAt(i));
        if (d->hash && d->key && d->index > removedIndex) --d->index;
    }
}

VornDictHash::VornDictHash(uint32_t buckets)
    : VornHash(buckets, sizeof(VornDictHashEntry), &vorn_type_VornDictHashEntry)
{
}

uint32_t VornDictHash::hash(const void* key) const { return vorn_name_hash(static_cast<const char*>(key)); }

bool VornDictHash::compare(const void* a, const void* b) const
{
    auto* x = static_cast<const char*>(a);
    auto* y = static_cast<const char*>(b);
    if (!x || !y) return x == y;
    return caseSensitive ? std::strcmp(x, y) == 0 : vorn_strcasecmp(x, y) == 0;
}
