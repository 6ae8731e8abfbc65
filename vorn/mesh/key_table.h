// KeyTable: a map from 64-bit keys (edges as node pairs, cells as packed coordinates) to small
// values, in two flat arrays probed linearly. Faceting files millions of such keys per face; a
// node-based map spent more in the allocator than in the lookups.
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
    if (want > keys_.size()) rehash(want);
  }

  V* find(uint64_t key) {
    if (key == kFree) return hasFreeKey_ ? &freeValue_ : nullptr;
    if (keys_.empty()) return nullptr;
    for (size_t i = slot(key);; i = (i + 1) & mask()) {
      if (keys_[i] == key) return &values_[i];
      if (keys_[i] == kFree) return nullptr;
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
    if (2 * (used_ + 1) > keys_.size()) rehash(keys_.empty() ? 16 : 2 * keys_.size());
    size_t i = slot(key);
    for (; keys_[i] != kFree; i = (i + 1) & mask()) {
      if (keys_[i] == key) return values_[i];
    }
    keys_[i] = key;
    values_[i] = V();
    ++used_;
    return values_[i];
  }

  // Removes key; the entries after it in its run move back so that no probe stops short.
  bool erase(uint64_t key) {
    if (key == kFree) {
      const bool had = hasFreeKey_;
      hasFreeKey_ = false;
      return had;
    }
    if (keys_.empty()) return false;
    size_t i = slot(key);
    while (keys_[i] != key) {
      if (keys_[i] == kFree) return false;
      i = (i + 1) & mask();
    }
    for (size_t j = (i + 1) & mask(); keys_[j] != kFree; j = (j + 1) & mask()) {
      const size_t home = slot(keys_[j]);
      // Entry j may fill the hole at i when its home lies cyclically outside (i, j].
      if (((j - home) & mask()) >= ((j - i) & mask())) {
        keys_[i] = keys_[j];
        values_[i] = std::move(values_[j]);
        i = j;
      }
    }
    keys_[i] = kFree;
    --used_;
    return true;
  }

  // Calls visit(key, value) for every entry, in no particular order.
  template <class F>
  void forEach(F visit) {
    if (hasFreeKey_) visit(kFree, freeValue_);
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] != kFree) visit(keys_[i], values_[i]);
    }
  }

private:
  static constexpr uint64_t kFree = ~uint64_t{0};
  size_t mask() const { return keys_.size() - 1; }
  // The top bits of the product: they depend on every bit of the key, where lower ones ignore the
  // high bits (cells that differ only in their first coordinate would all start at one slot).
  size_t slot(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  void rehash(size_t capacity) {
    shift_ = 64;
    for (size_t c = capacity; c > 1; c /= 2) --shift_;
    std::vector<uint64_t> keys(capacity, kFree);
    std::vector<V> values(capacity);
    keys.swap(keys_);
    values.swap(values_);
    for (size_t j = 0; j < keys.size(); ++j) {
      if (keys[j] == kFree) continue;
      size_t i = slot(keys[j]);
      while (keys_[i] != kFree) i = (i + 1) & mask();
      keys_[i] = keys[j];
      values_[i] = std::move(values[j]);
    }
  }

  std::vector<uint64_t> keys_;
  std::vector<V> values_;
  size_t used_ = 0;
  // 64 less the bits of a slot number (the capacity is a power of two).
  int shift_ = 64;
  // The one key that marks a free slot is kept apart.
  bool hasFreeKey_ = false;
  V freeValue_ = V();
};
