// Uniform cells over the front's records, the patch grid points and the nodes' parameters, so that
// the front's searches (crossings, nodes near a new side or inside a new triangle, nearest nodes,
// grid points near a new edge, a node already at a grid point's parameters) look only at what lies
// near the place asked about instead of at the whole front.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vorn/mesh/key_table.h"

struct VornPatchFaceter;

// The first entry of a cell's list in a pool of linked entries (-1: none).
struct PatchListHead {
  int32_t first = -1;
};

// Many short lists in one pool of linked entries: an entry's item and the next entry of its list
// (-1 at the end), side by side so that a walk takes one cache line per entry. Millions of items
// filed by cell cost no heap block per cell.
struct PatchListPool {
  struct Entry {
    uint32_t item;
    int32_t next;
  };
  std::vector<Entry> entries;
  // Puts value at the front of the list that starts at *first.
  void push(int32_t* first, uint32_t value) {
    entries.push_back({value, *first});
    *first = static_cast<int32_t>(entries.size() - 1);
  }
  void clear() { entries.clear(); }
};

// Items filed by the cells their 3D boxes meet, on levels of cells doubling in size: an item goes to
// the finest level where its box meets at most two cells a side, and every coarser cell above it is
// marked as holding something. A search reads the few cells its box meets on each coarser level
// that holds items, then walks down from the level where the box meets at most two cells a side
// through marked cells only, so a large box over a sparse front, or a long edge among short ones,
// costs what lies near it rather than the cells or the front as a whole. Cells live in flat key tables and their items
// in one shared pool of linked entries: a run files millions of items, and a heap block per cell
// cost more than the searches themselves.
class PatchCells3 {
public:
  bool ready() const { return cell_ > 0; }
  double cell() const { return cell_; }
  void reset(double cell, const double* origin);
  void insert(uint32_t item, const double* lo, const double* hi);
  // Answers whether an item has gone for good, given the context passed to gather.
  using Gone = bool (*)(const void* context, uint32_t item);
  // Appends the items whose boxes meet the box (repeats possible); false when the box holds
  // everything filed (or is no box), and then nothing is appended. Items for which gone answers
  // true are met no more: they are dropped from the cells on the way.
  bool gather(const double* lo, const double* hi, std::vector<uint32_t>* out, Gone gone = nullptr,
              const void* context = nullptr) const;

private:
  struct Cell {
    // The first pool entry of the cell's items (-1: none).
    int32_t first = -1;
    // Some finer cell inside holds items.
    bool below = false;
  };
  void span(const double* lo, const double* hi, int64_t* a, int64_t* b) const;
  static uint64_t key(int64_t x, int64_t y, int64_t z);
  struct Query;
  // The items of one cell, and with descend those of the marked cells below it inside the box.
  void collect(int level, int64_t x, int64_t y, int64_t z, const Query& q, bool descend) const;

  double cell_ = 0.0;
  double origin_[3] = {0, 0, 0};
  // One table per level; level 0 has cells of the given size.
  mutable std::vector<KeyTable<Cell>> levels_;
  // The coarsest level an item was filed on, and whether each level holds items.
  int topFiled_ = 0;
  std::vector<bool> levelFiled_;
  // The items of every cell (a search unlinks those gone).
  mutable PatchListPool pool_;
  // Each item's box (low corner, high corner), by item number, widened to floats: they only screen
  // the items, and a run files millions.
  std::vector<float> boxes_;
  // Finest-level cell range of everything filed.
  int64_t filedLo_[3] = {0, 0, 0}, filedHi_[3] = {-1, -1, -1};
};

// The search state of one run; filled as the front grows (records are final once registered).
struct PatchFrontIndex {
  PatchCells3 records;
  uint32_t indexedRecords = 0;
  PatchCells3 gridPoints;
  uint32_t indexedGrid = 0;
  // Node parameters in cells of 1e-9; nodes with an unset coordinate (poles) apart.
  KeyTable<PatchListHead> uvCells;
  PatchListPool uvNodes;
  std::vector<uint32_t> unsetNodes;
  uint32_t indexedNodes = 0;
  // Marks for dropping repeats from a gather.
  std::vector<uint32_t> seen;
  uint32_t mark = 0;
  // Scratch of the searches, one per search so that none is emptied under another (and none
  // allocated afresh for each of the many searches of a run).
  std::vector<uint32_t> scratch, crossed, nearest, nearSide, nearTriangle;

  void clear() { *this = PatchFrontIndex(); }
};

// Live records whose segments may come within the box, in ascending record order; false when the
// box is too large for the cells and every live record was given.
bool front_records_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out);
// Grid points in the box (every grid point when the box is too large for the cells), in ascending order.
void grid_points_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out);
// The lowest node below `below` whose parameters lie within 1e-10 of uv; -1 when none. Round: the
// distance counts, and a coordinate unset in one must be unset in the other and is not compared.
// Square: each coordinate within 1e-10, and both fully set.
int32_t node_at_uv(const VornPatchFaceter* f, const double* uv, uint32_t below, bool square);
