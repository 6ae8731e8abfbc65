// KeyTable: a map from 64-bit keys (edges as node pairs, cells as packed coordinates) to small
// values, in one flat array of slots probed linearly. Faceting files millions of such keys per face; a
// node-based map spent more in the allocator than in the lookups, and keys apart from their values
// cost two cache misses per lookup where a slot holding both costs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class V>
class KeyTable {
public:
  size_t size() const { return used_ + (hasFreeKey_ ? 1 : 0); }
  bool empty() const { return size() == 0; }

  void reserve(size_t n) {
    size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  V* find(uint64_t key) {
    if (key == kFree) return hasFreeKey_ ? &freeValue_ : nullptr;
    if (slots_.empty()) return nullptr;
    for (size_t i = slot(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == kFree) return nullptr;
    }
  }
  const V* find(uint64_t key) const { return const_cast<KeyTable*>(this)->find(key); }
  bool contains(uint64_t key) const { return find(key) != nullptr; }

  // The value of key, made as V() when new.
  V& operator[](uint64_t key) {
    if (key == kFree) {
      if (!hasFreeKey_) hasFreeKey_ = true, freeValue_ = V();
      return freeValue_;
    }
    if (2 * (used_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    size_t i = slot(key);
    for (; slots_[i].key != kFree; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return slots_[i].value;
    }
    slots_[i].key = key;
    slots_[i].value = V();
    ++used_;
    return slots_[i].value;
  }

  // Removes key; the entries after it in its run move back so that no probe stops short.
  bool erase(uint64_t key) {
    if (key == kFree) {
      const bool had = hasFreeKey_;
      hasFreeKey_ = false;
      return had;
    }
    if (slots_.empty()) return false;
    size_t i = slot(key);
    while (slots_[i].key != key) {
      if (slots_[i].key == kFree) return false;
      i = (i + 1) & mask();
    }
    for (size_t j = (i + 1) & mask(); slots_[j].key != kFree; j = (j + 1) & mask()) {
      const size_t home = slot(slots_[j].key);
      // Entry j may fill the hole at i when its home lies cyclically outside (i, j].
      if (((j - home) & mask()) >= ((j - i) & mask())) {
        slots_[i].key = slots_[j].key;
        slots_[i].value = std::move(slots_[j].value);
        i = j;
      }
    }
    slots_[i].key = kFree;
    --used_;
    return true;
  }

  // Calls visit(key, value) for every entry, in no particular order.
  template <class F>
  void forEach(F visit) {
    if (hasFreeKey_) visit(kFree, freeValue_);
    for (Entry& s : slots_) {
      if (s.key != kFree) visit(s.key, s.value);
    }
  }

private:
  static constexpr uint64_t kFree = ~uint64_t{0};
  struct Entry {
    uint64_t key = kFree;
    V value = V();
  };
  size_t mask() const { return slots_.size() - 1; }
  // The top bits of the product: they depend on every bit of the key, where lower ones ignore the
  // high bits (cells that differ only in their first coordinate would all start at one slot).
  size_t slot(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  void rehash(size_t capacity) {
    shift_ = 64;
    for (size_t c = capacity; c > 1; c /= 2) --shift_;
    std::vector<Entry> slots(capacity);
    slots.swap(slots_);
    for (Entry& s : slots) {
      if (s.key == kFree) continue;
      size_t i = slot(s.key);
      while (slots_[i].key != kFree) i = (i + 1) & mask();
      slots_[i].key = s.key;
      slots_[i].value = std::move(s.value);
    }
  }

  std::vector<Entry> slots_;
  size_t used_ = 0;
  // 64 less the bits of a slot number (the capacity is a power of two).
  int shift_ = 64;
  // The one key that marks a free slot is kept apart.
  bool hasFreeKey_ = false;
  V freeValue_ = V();
};
