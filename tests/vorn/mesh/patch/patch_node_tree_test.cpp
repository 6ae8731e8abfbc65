// The tree over a patch's nodes gives the same best apex as rating every node on the front: boxes
// behind the edge or too far or too much to the side to win passed by, nodes gone from the front skipped
// (and met again once a node comes back).
#include "vorn/mesh/patch/patch_node_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/geom/points.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_front.h"

namespace {

struct Edge {
  const char* name;
  std::array<double, 3> s, e;
};

// Nodes on three rings of a plate (a hole's edge seen from outside, its neighbours), and a cloud.
std::vector<uint32_t> add_nodes(VornPatchFaceter* f) {
  std::vector<uint32_t> nodes;
  auto add = [&](double x, double y, double z) {
    const uint32_t n = static_cast<uint32_t>(f->boundaryVertices.size());
    f->boundaryVertices.push_back(n);
    f->boundaryPoints.insert(f->boundaryPoints.end(), {x, y, z});
    f->nodeUV.insert(f->nodeUV.end(), {x, y});
    // A one-record loop per node puts it on the front.
    make_front_record(f, static_cast<int32_t>(f->recordCount()), static_cast<int32_t>(f->recordCount()), n, 0,
                      static_cast<int32_t>(n));
    nodes.push_back(n);
  };
  for (int ring = 0; ring < 3; ++ring) {
    for (int k = 0; k < 200; ++k) {
      const double a = 2 * 3.141592653589793 * k / 200;
      add(5.0 * ring + 1.5 * std::cos(a), 1.5 * std::sin(a), 0.0);
    }
  }
  uint32_t seed = 777;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
  for (int k = 0; k < 300; ++k) add(-3 + 16 * next(), -4 + 8 * next(), 0.01 * next());
  return nodes;
}

TEST(PatchNodeTree, BestNodeIsTheOneEveryNodeRatedWouldGive) {
  VornPatchFaceter f;
  const std::vector<uint32_t> nodes = add_nodes(&f);
  PatchNodeTree tree;
  tree.build(&f, nodes);
  const Edge edges[] = {
      {"on the middle ring, facing out", {6.5, 0.0, 0}, {6.49, 0.2, 0}},
      {"on the first ring, facing the gap", {1.5, 0.05, 0}, {1.49, -0.2, 0}},
      {"in the cloud", {-2, 3, 0}, {-1.5, 3.1, 0}},
      {"outside everything, facing away", {20, 0, 0}, {20, 1, 0}},
      {"outside everything, facing in", {20, 1, 0}, {20, 0, 0}},
      {"across the gap, slanted out of the plane", {3.4, 0.3, 0.2}, {3.6, -0.3, -0.1}},
      {"long, over all three rings", {-2, -2, 0}, {12, -1.9, 0}},
  };
  // And edges of every length and slant over the nodes, each end anywhere among them.
  std::vector<Edge> random;
  uint32_t seed = 4242;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
  for (int k = 0; k < 60; ++k) {
    const std::array<double, 3> s{-3 + 16 * next(), -4 + 8 * next(), next() - 0.5};
    const double length = std::pow(10.0, -3 + 4 * next()), a = 6.283185307179586 * next();
    random.push_back({"random", s, {s[0] + length * std::cos(a), s[1] + length * std::sin(a), s[2] + 0.3 * length * (next() - 0.5)}});
  }
  const double up[3] = {0, 0, 1};
  for (int round = 0; round < 3; ++round) {
    std::vector<Edge> all(std::begin(edges), std::end(edges));
    all.insert(all.end(), random.begin(), random.end());
    for (size_t k = 0; k < all.size(); ++k) {
      const Edge& edge = all[k];
      SCOPED_TRACE(std::string(edge.name) + " " + std::to_string(k) + ", round " + std::to_string(round));
      const double* ps = edge.s.data();
      const double* pe = edge.e.data();
      double d[3], inward[3];
      vorn_vec3_diff(d, pe, ps);
      vorn_vec3_cross(inward, up, d);
      vorn_vec3_normalize(inward, inward);
      auto rate = [&](uint32_t n) {
        const double* p = f.nodePoint(n);
        double r[3];
        vorn_vec3_diff(r, p, ps);
        return vorn_vec3_dot(r, inward) > 1e-3 ? triangle_quality(ps, pe, p) : -1.0;
      };
      int32_t expected = -1;
      double best = -1.0;
      for (uint32_t n : nodes) {
        if (!node_on_front(&f, n)) continue;
        const double q = rate(n);
        if (q >= 0 && (q > best || (q == best && n < static_cast<uint32_t>(expected)))) best = q, expected = static_cast<int32_t>(n);
      }
      EXPECT_EQ(tree.best(&f, ps, pe, inward, rate), expected);
    }
    if (round == 0) {
      // Every third node leaves the front.
      for (uint32_t r = 0; r < f.recordCount(); r += 3) use_up_record(&f, r);
    } else {
      // Every sixth comes back: the nodes moved behind in the leaves are met again.
      for (size_t k = 0; k < nodes.size(); k += 6) {
        make_front_record(&f, static_cast<int32_t>(f.recordCount()), static_cast<int32_t>(f.recordCount()), nodes[k], 0,
                          static_cast<int32_t>(nodes[k]));
      }
      ASSERT_TRUE(f.nodeCameBack);
    }
  }
}

}  // namespace
