// Fins: two facets over the same three vertices in opposite corner order.
#include "vorn/mesh/finish/mesh_fins.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "vorn/mesh/store/VornMesh.h"

namespace {

// The facet's vertices sorted, with the turn of its corner order: facets of opposite orientation
// over the same vertices differ only in the turn.
struct FinKey {
  int32_t v[3];
  bool turn;
  bool operator==(const FinKey& o) const {
    return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && turn == o.turn;
  }
};

struct FinKeyHash {
  size_t operator()(const FinKey& k) const {
    uint64_t h = static_cast<uint32_t>(k.v[0]);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.v[1]);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(k.v[2]);
    return static_cast<size_t>(h * 2 + (k.turn ? 1 : 0));
  }
};

FinKey fin_key(const VornMeshFacet& f) {
  // Rotating the corners keeps the orientation; start at the smallest vertex, then the order of the
  // other two is the turn.
  int first = 0;
  for (int k = 1; k < 3; ++k) {
    if (f.vertex[k] < f.vertex[first]) first = k;
  }
  const int32_t a = f.vertex[first], b = f.vertex[(first + 1) % 3], c = f.vertex[(first + 2) % 3];
  FinKey key;
  key.v[0] = a;
  key.v[1] = std::min(b, c);
  key.v[2] = std::max(b, c);
  key.turn = b > c;
  return key;
}

}  // namespace

std::vector<char> vorn_facet_fin_flags(const VornVec<VornMeshFacet>& facets) {
  const uint32_t n = facets.count();
  std::vector<char> flags(n, 0);
  // Facets still waiting for their opposite, by key.
  std::unordered_multimap<FinKey, uint32_t, FinKeyHash> open;
  open.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const VornMeshFacet& f = facets[i];
    if (f.vertex[0] == f.vertex[1] || f.vertex[1] == f.vertex[2] || f.vertex[0] == f.vertex[2]) continue;
    FinKey key = fin_key(f);
    FinKey opposite = key;
    opposite.turn = !key.turn;
    auto match = open.find(opposite);
    if (match != open.end()) {
      flags[i] = 1;
      flags[match->second] = 1;
      open.erase(match);
    } else {
      open.emplace(key, i);
    }
  }
  return flags;
}
