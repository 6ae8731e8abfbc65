// VornRectMemo: answers kept by parameter rectangle and tolerance, matched bit for bit, up to a bound
// on the entries held (past it nothing more is kept; answers are only ever recomputed then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

template <class T>
class VornRectMemo {
public:
  explicit VornRectMemo(size_t most) : most_(most) {}

  // The answer kept for (ua, ub, va, vb, tol), or null.
  const T* find(double ua, double ub, double va, double vb, double tol) const {
    const auto it = map_.find(Key(ua, ub, va, vb, tol));
    return it == map_.end() ? nullptr : &it->second;
  }
  void keep(double ua, double ub, double va, double vb, double tol, const T& value) {
    if (map_.size() < most_) map_.emplace(Key(ua, ub, va, vb, tol), value);
  }
  size_t size() const { return map_.size(); }

private:
  struct Key {
    uint64_t bits[5];
    Key(double ua, double ub, double va, double vb, double tol) {
      const double values[5] = {ua, ub, va, vb, tol};
      std::memcpy(bits, values, sizeof bits);
    }
    bool operator==(const Key& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      uint64_t h = 1469598103934665603ull;
      for (uint64_t b : k.bits) h = ((h ^ b) * 1099511628211ull) ^ (h >> 29);
      return static_cast<size_t>(h ^ (h >> 32));
    }
  };
  std::unordered_map<Key, T, Hash> map_;
  size_t most_;
};
