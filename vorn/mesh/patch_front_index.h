// Uniform cells over the front's records, the patch grid points and the nodes' parameters, so that
// the front's searches (crossings, nodes near a new side or inside a new triangle, nearest nodes,
// grid points near a new edge, a node already at a grid point's parameters) look only at what lies
// near the place asked about instead of at the whole front.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

struct VornPatchFaceter;

// Items filed by the cells their 3D boxes meet. An item spanning very many cells is kept on a list
// of its own that every search sees, so one long edge cannot flood the cells.
class PatchCells3 {
public:
  bool ready() const { return cell_ > 0; }
  double cell() const { return cell_; }
  void reset(double cell, const double* origin);
  void insert(uint32_t item, const double* lo, const double* hi);
  // Appends the items filed in the cells the box meets (repeats possible); false when the box spans
  // too many cells to be worth it, and then nothing is appended.
  bool gather(const double* lo, const double* hi, std::vector<uint32_t>* out) const;

private:
  bool span(const double* lo, const double* hi, int64_t* a, int64_t* b) const;
  static uint64_t key(int64_t x, int64_t y, int64_t z);

  double cell_ = 0.0;
  double origin_[3] = {0, 0, 0};
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
  std::vector<uint32_t> wide_;
};

// The search state of one run; filled as the front grows (records are final once registered).
struct PatchFrontIndex {
  PatchCells3 records;
  uint32_t indexedRecords = 0;
  PatchCells3 gridPoints;
  uint32_t indexedGrid = 0;
  // Node parameters in cells of 1e-9; nodes with an unset coordinate (poles) apart.
  std::unordered_map<uint64_t, std::vector<uint32_t>> uvCells;
  std::vector<uint32_t> unsetNodes;
  uint32_t indexedNodes = 0;
  // Marks for dropping repeats from a gather.
  std::vector<uint32_t> seen;
  uint32_t mark = 0;
  // Scratch of the searches.
  std::vector<uint32_t> scratch;

  void clear() { *this = PatchFrontIndex(); }
};

// Live records whose segments may come within the box, in ascending record order; false when the
// box is too large for the cells and every live record was given.
bool front_records_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out);
// Grid points in the box (every grid point when the box is too large for the cells), in no order.
void grid_points_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out);
// The lowest node below `below` whose parameters lie within 1e-10 of uv; -1 when none. Round: the
// distance counts, and a coordinate unset in one must be unset in the other and is not compared.
// Square: each coordinate within 1e-10, and both fully set.
int32_t node_at_uv(const VornPatchFaceter* f, const double* uv, uint32_t below, bool square);
