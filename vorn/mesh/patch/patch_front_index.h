// Uniform cells over the front's records, the patch grid points and the nodes' parameters, so that
// the front's searches (crossings, nodes near a new side or inside a new triangle, nearest nodes,
// grid points near a new edge, a node already at a grid point's parameters) look only at what lies
// near the place asked about instead of at the whole front.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "vorn/mesh/patch/key_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct VornPatchFaceter;

// The first entry of a cell's list in a pool of linked entries (-1: none).
struct PatchListHead {
  int32_t first = -1;
};

// A parameter cell's nodes: nearly every cell holds one, kept in the cell itself so that a lookup
// reads the table's slot and the node, not a list entry between them; more go to a pool's list.
struct PatchUVCell {
  int32_t node = -1;
  int32_t more = -1;
};

// Whether a filed box (six numbers: low corner, high corner) meets the box lo..hi, closed on both
// sides; in one expression without branches, as it is asked of every item a search screens.
template <class Filed, class Real>
inline bool patch_box_meets(const Filed* box, const Real* lo, const Real* hi) {
  return (box[0] <= hi[0]) & (box[1] <= hi[1]) & (box[2] <= hi[2]) & (box[3] >= lo[0]) & (box[4] >= lo[1]) &
         (box[5] >= lo[2]);
}

// Whether each of six numbers is at most its limit (the screens' answer, one number at a time).
template <class Real>
inline bool patch_all_at_most(const Real* numbers, const Real* limits) {
  return (numbers[0] <= limits[0]) & (numbers[1] <= limits[1]) & (numbers[2] <= limits[2]) & (numbers[3] <= limits[3]) &
         (numbers[4] <= limits[4]) & (numbers[5] <= limits[5]);
}

// Whether the box lo..hi is one (no side reversed or undefined) and lies inside the box
// outerLo..outerHi, sides included; in pairs of comparisons, as it is asked of every search.
inline bool patch_box_inside(const double* lo, const double* hi, const double* outerLo, const double* outerHi) {
#if defined(__SSE2__)
  const __m128d low = _mm_loadu_pd(lo), high = _mm_loadu_pd(hi);
  const __m128d pairs = _mm_and_pd(_mm_and_pd(_mm_cmple_pd(_mm_loadu_pd(outerLo), low), _mm_cmple_pd(low, high)),
                                   _mm_cmple_pd(high, _mm_loadu_pd(outerHi)));
  // The third coordinate: outer low <= low and low <= high in one pair, high <= outer high alone.
  const __m128d third = _mm_cmple_pd(_mm_set_pd(lo[2], outerLo[2]), _mm_set_pd(hi[2], lo[2]));
  const __m128d last = _mm_cmple_sd(_mm_load_sd(hi + 2), _mm_load_sd(outerHi + 2));
  return (_mm_movemask_pd(_mm_and_pd(pairs, third)) == 3) & (_mm_movemask_pd(last) & 1);
#else
  return (lo[0] >= outerLo[0]) & (lo[1] >= outerLo[1]) & (lo[2] >= outerLo[2]) & (hi[0] <= outerHi[0]) & (hi[1] <= outerHi[1]) &
         (hi[2] <= outerHi[2]) & (lo[0] <= hi[0]) & (lo[1] <= hi[1]) & (lo[2] <= hi[2]);
#endif
}

// A box screened against many, as pairs of numbers compared at once: its high corner and its low
// corner negated. A filed box kept as its low corner and its high corner negated meets it when
// each of the six numbers is at most the box's: the same answer as patch_box_meets (a NaN
// anywhere meets nothing), in three comparisons of pairs.
class PatchScreenBox {
public:
  PatchScreenBox(const double* lo, const double* hi) : limits_{hi[0], hi[1], hi[2], -lo[0], -lo[1], -lo[2]} {}
  // Whether the filed box (low corner, high corner negated) meets the box.
  bool meets(const double* filed) const {
#if defined(__SSE2__)
    const __m128d all = _mm_and_pd(_mm_and_pd(_mm_cmple_pd(_mm_loadu_pd(filed), _mm_loadu_pd(limits_)),
                                              _mm_cmple_pd(_mm_loadu_pd(filed + 2), _mm_loadu_pd(limits_ + 2))),
                                   _mm_cmple_pd(_mm_loadu_pd(filed + 4), _mm_loadu_pd(limits_ + 4)));
    return _mm_movemask_pd(all) == 3;
#else
    return patch_all_at_most(filed, limits_);
#endif
  }

private:
  double limits_[6];
};

// As PatchScreenBox for boxes filed as floats: a float is at most a number when it is at most the
// largest float at or below that number, so the box's limits are rounded down to floats once and
// compared as floats, four and two at a time. (A filed number is never plus infinity: the
// rounding of the limits keeps the largest float for it.)
class PatchScreenFloatBox {
public:
  PatchScreenFloatBox(const double* lo, const double* hi);
  // Whether the filed box (low corner, high corner negated) meets the box.
  bool meets(const float* filed) const {
#if defined(__SSE2__)
    const int first = _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(filed), _mm_loadu_ps(limits_)));
    const __m128 rest = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(filed + 4)));
    const int second = _mm_movemask_ps(_mm_cmple_ps(rest, _mm_loadu_ps(limits_ + 4)));
    return (first | (second << 4)) == 0xff;
#else
    return patch_all_at_most(filed, limits_);
#endif
  }

private:
  // The last two are above anything, for the two lanes of the second comparison that hold nothing.
  float limits_[8];
};

// The low corner lo and the high corner hi negated, each rounded down to the largest float at or
// below it (an infinity the float range cannot hold below it: the largest float), six numbers as a
// PatchScreenFloatBox reads a filed box.
void patch_screened_floats(const double* lo, const double* hi, float* out);

// Three or six numbers copied by plain moves: the library's copy of a few numbers became a call,
// which cost more than the copy at the many places a box is copied.
template <class T>
inline void patch_copy3(T* to, const T* from) {
  to[0] = from[0], to[1] = from[1], to[2] = from[2];
}
template <class T>
inline void patch_copy6(T* to, const T* from) {
  to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = from[3], to[4] = from[4], to[5] = from[5];
}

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
  // As gather, for any box that is one, even one holding everything filed.
  void gatherNear(const double* lo, const double* hi, std::vector<uint32_t>* out, Gone gone = nullptr,
                  const void* context = nullptr) const;
  // Whether gather would answer for the box alone (false: no box, or one holding everything filed).
  bool local(const double* lo, const double* hi) const;
  // Whether an item's box, as filed, meets the box: what gather asks of every item it gives.
  bool meets(uint32_t item, const double* lo, const double* hi) const {
    return patch_box_meets(&boxes_[6 * static_cast<size_t>(item)], lo, hi);
  }
  // The cells the searches have read so far: their work, which follows the items still filed near
  // the boxes asked about, not all that was ever filed.
  uint64_t cellsRead() const { return cellsRead_; }

private:
  struct Cell {
    // The first pool entry of the cell's items (-1: none).
    int32_t first = -1;
    // Some finer cell inside holds items (or did when a search last walked them all).
    bool below = false;
  };
  void span(const double* lo, const double* hi, int64_t* a, int64_t* b) const;
  static uint64_t key(int64_t x, int64_t y, int64_t z);
  struct Query;
  // The items of one cell, and with descend those of the marked cells below it inside the box;
  // whether the cell is left empty, holding no items and marked no more.
  bool collect(int level, int64_t x, int64_t y, int64_t z, const Query& q, bool descend) const;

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
  mutable uint64_t cellsRead_ = 0;
};

// A face's 3D box cut into equal cells, no more than a given number: a cell is found by
// arithmetic alone (no hashing), and a point outside the box counts in the nearest border cell, so
// whatever strays out of it is still found, only in a fuller cell.
struct PatchCellGrid {
  double origin[3] = {0, 0, 0};
  // One over the cell's side.
  double inverse = 0.0;
  // Cells along each axis (0: not set up).
  int32_t size[3] = {0, 0, 0};
  // The last cell's number along each axis, as a number to clamp to (every filing and search
  // clamps six coordinates: converted once here, not at each).
  double last[3] = {0, 0, 0};

  bool ready() const { return size[0] > 0; }
  size_t cells() const { return static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]) * static_cast<size_t>(size[2]); }
  // Cells of side `cell` over the box lo..hi, larger when there would be more than `most`.
  void reset(const double* lo, const double* hi, double cell, size_t most);
  // The cell along one axis holding coordinate x, clamped to the grid (no number: the first).
  // Clamped before the conversion, without branches: every search and every filing asks it six
  // times.
  int32_t at(int axis, double x) const {
    const double t = (x - origin[axis]) * inverse;
#if defined(__SSE2__)
    // The larger of t and 0 is 0 when t is no number; then the smaller of that and the last cell.
    return _mm_cvttsd_si32(_mm_min_sd(_mm_max_sd(_mm_set_sd(t), _mm_setzero_pd()), _mm_set_sd(last[axis])));
#else
    const double low = t > 0 ? t : 0.0;
    return static_cast<int32_t>(low < last[axis] ? low : last[axis]);
#endif
  }
  // The cells along each axis that the box lo..hi meets (clamped: every box meets one at least).
  void span(const double* lo, const double* hi, int32_t* a, int32_t* b) const {
    for (int i = 0; i < 3; ++i) {
      a[i] = at(i, lo[i]);
      b[i] = at(i, hi[i]);
      if (b[i] < a[i]) std::swap(a[i], b[i]);
    }
  }
  size_t index(int32_t x, int32_t y, int32_t z) const {
    return (static_cast<size_t>(z) * static_cast<size_t>(size[1]) + static_cast<size_t>(y)) * static_cast<size_t>(size[0]) +
           static_cast<size_t>(x);
  }
};

// Records filed by the flat cells their segment boxes meet, each cell a list of entries that carry
// the record's box, so that a search screens a cell without a lookup elsewhere. A record used up is
// unlinked when a search meets it and its entries are taken again by the next records filed: the
// entries stay about as many as the live front needs, in memory the searches keep warm, instead of
// growing with every record a run makes. A record whose box spans more than a few cells (a long
// side among short ones) is filed in pieces along its segment instead, each entry holding the box
// of the piece in its cell: a search near such a record but away from its segment (across the gap
// a long diagonal side spans) reads and gives it no more, and one that meets it in several cells
// gives it once. Whether a box holds everything filed is still judged by cells of the nominal
// size, as callers see it (a search of such a box gives every live record).
class PatchRecordCells {
public:
  bool ready() const { return cell_ > 0; }
  // The nominal cell size.
  double cell() const { return cell_; }
  // Nominal cells of size `cell` from origin; flat cells over the box lo..hi sized from `flat`
  // (the nominal size when that is no size), at most `most`. The flat cells only decide how many
  // records a search screens: what it gives, and whether a box is local, follow the nominal cells.
  void reset(double cell, double flat, const double* origin, const double* lo, const double* hi, size_t most);
  // Files an item by its segment from a to b; box receives the segment's box as filed, rounded out
  // to floats, with the high corner negated as the entries hold it.
  void insert(uint32_t item, const double* a, const double* b, float* box);
  // Appends the items whose filed boxes meet the box (repeats possible for short items, in no
  // order), for a box that is local, each as the item times 2^32 plus where its box lies (for
  // box(), until the cells change): sorted as numbers, they come in the items' order. A long item
  // is given when the box meets one of its pieces, and once. Items for which gone(item) answers
  // true are met no more: they are dropped from the cells on the way.
  template <class Gone>
  void gather(const double* lo, const double* hi, std::vector<uint64_t>* out, const Gone& gone) const;
  // The box as filed of an item gather gave (the segment's whole box), the high corner negated;
  // valid until the next call.
  const float* box(uint64_t found) const {
    const uint32_t where = static_cast<uint32_t>(found);
    return where < kLong ? entries_[where].box : longs_[where - kLong].box;
  }
  // Where the box of an item a search found lies: an entry's number, or from kLong on the place of
  // a long item.
  static constexpr uint32_t kLong = uint32_t{1} << 31;
  // Whether a search of the box would answer for the box alone (false: no box, or one holding
  // everything filed).
  bool local(const double* lo, const double* hi) const;

private:
  struct Entry {
    // The item, or kLong plus the place of a long item.
    uint32_t item;
    // The next entry of the cell's list, or of the free list (-1 at the end).
    int32_t next;
    // The box as filed (a long item's piece in the cell), the high corner negated (for
    // PatchScreenFloatBox).
    float box[6];
  };
  // A long item: its whole box as filed, the last search that gave it, and its entries in the
  // cells (its place is taken again once a search has unlinked them all).
  struct Long {
    uint32_t item;
    uint32_t stamp;
    int32_t entries;
    // The next free place (-1 at the end).
    int32_t next;
    float box[6];
  };
  // An entry for an item (a free one when there is one).
  int32_t take();
  // Files a long item in pieces along its segment from a to b, inside its box lo..hi.
  void insertLong(uint32_t item, const double* a, const double* b, const double* lo, const double* hi, const float* screened);
  // Hands give(entry, its number, its item) each entry in the cells of grid (lists from heads) that
  // the box lo..hi meets: those of long items (Longs) or of the others. Entries of items gone are
  // unlinked on the way.
  template <bool Longs, class Gone, class Give>
  void walk(const PatchCellGrid& grid, int32_t* heads, const double* lo, const double* hi, const Gone& gone,
            const Give& give) const;
  // Unlinks entry e, which *link points to, and frees it.
  void unlink(int32_t* link, int32_t e) const;

  double cell_ = 0.0;
  double origin_[3] = {0, 0, 0};
  // The lowest and highest coordinates filed (boxes without a NaN), and the nominal cell range of
  // the boxes with one.
  double lowest_[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, highest_[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool numbers_ = false;
  int64_t oddLo_[3] = {0, 0, 0}, oddHi_[3] = {-1, -1, -1};
  // Nominal cell range of everything filed, when spanned_.
  mutable int64_t filedLo_[3] = {0, 0, 0}, filedHi_[3] = {-1, -1, -1};
  mutable bool spanned_ = false;
  PatchCellGrid grid_;
  // The first entry of each flat cell's items (-1: none).
  mutable std::vector<int32_t> heads_;
  // The pieces of long items, in cells of their own (larger: a search near long items covers many
  // flat cells, and reads a long item once for each of its cells it meets), each cell's first entry.
  PatchCellGrid longGrid_;
  mutable std::vector<int32_t> longHeads_;
  mutable std::vector<Entry> entries_;
  // The first entry no cell holds (-1: none), and how many entries cells hold.
  mutable int32_t free_ = -1;
  mutable size_t held_ = 0;
  // The long items, the first free place among them (-1: none), and the number of the current
  // search (a long item stamped with it has been given).
  mutable std::vector<Long> longs_;
  mutable int32_t freeLong_ = -1, freeLongs_ = 0;
  mutable uint32_t stamp_ = 0;
};

// Points filed once by flat cells, the points of each cell side by side (a counting sort) in the
// order of their x, with their coordinates copied in the same order: a search reads, in each row
// of cells it meets, the run of points within its x, and screens them there instead of fetching
// each from wherever it lies among all the points.
class PatchPointCells {
public:
  bool ready() const { return grid_.ready(); }
  // Cells of side `cell` over the points' box, larger when there would be more than `most`.
  void build(const std::vector<double>& points, double cell, size_t most);
  // Appends the points lying in the box lo..hi (sides included), in no particular order; false
  // when the box meets more than `most` cells, and then nothing is appended.
  bool gather(const double* lo, const double* hi, int64_t most, std::vector<uint32_t>* out) const;

private:
  PatchCellGrid grid_;
  // The points of cell c are items_[starts_[c]] .. items_[starts_[c + 1] - 1], point k of them at
  // xs_[k], yz_[2 * k], yz_[2 * k + 1].
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> items_;
  std::vector<double> xs_, yz_;
};

// The search state of one run; filled as the front grows (records are final once registered).
struct PatchFrontIndex {
  PatchRecordCells records;
  uint32_t indexedRecords = 0;
  // Changes of the front's links (records made, spliced or used up).
  uint64_t frontChanges = 0;
  // The records of a box somewhat wider than a recent search's, live when gathered, in ascending
  // order, with the records filed since whose boxes meet it (used-up ones are dropped as met):
  // one advance asks about its edge, apex and sides several times over, and the next advance
  // mostly about a place next to it; each ask within that box only screens this list instead of
  // walking the cells again.
  std::vector<uint32_t> nearRecords;
  // Their boxes as filed, the low corner and the high corner negated (for PatchScreenBox): the
  // many asks screen them without a lookup.
  std::vector<double> nearBoxes;
  // What the cells gave for the list, before the repeats are dropped.
  std::vector<uint64_t> found;
  // What the cells gave for a screen of the records near an advance.
  std::vector<uint64_t> meeting;
  double nearLo[3] = {0, 0, 0}, nearHi[3] = {0, 0, 0};
  // The least width along each axis of a box the list serves: a much narrower one gets a list of
  // its own (see near_list).
  double nearNarrowest[3] = {0, 0, 0};
  bool nearValid = false;
  // Counts the changes of that list (gathered again, screened, grown), so that one who holds it
  // knows it is still the list of its box.
  uint64_t nearVersion = 0;
  // The front's changes when the list was last screened for used-up records.
  uint64_t nearChecked = ~uint64_t{0};
  // Grid points by cells of the records' size, and on levels for a box too wide for those.
  PatchPointCells gridCells;
  uint32_t gridCellsCount = 0;
  PatchCells3 gridPoints;
  uint32_t indexedGrid = 0;
  // Node parameters in cells of 1e-9; nodes with an unset coordinate (poles) apart.
  KeyTable<PatchUVCell> uvCells;
  PatchListPool uvNodes;
  std::vector<uint32_t> unsetNodes;
  uint32_t indexedNodes = 0;
  // The patch of each node as last found, with the parameters and tree it was found for.
  struct NodePatch {
    double u, v;
    int32_t patch;
  };
  std::vector<NodePatch> nodePatch;
  const void* nodePatchRoot = nullptr;
  // The surface normal at each node as last evaluated, with the parameters it was evaluated at.
  struct NodeNormal {
    double u, v;
    double normal[3];
    bool ok;
  };
  std::vector<NodeNormal> nodeNormal;
  // The grid point next to each grid point in directions -u, +u, -v, +v (-2: not yet asked), for
  // the tree they were found in.
  std::vector<int32_t> gridNeighbour;
  const void* gridNeighbourRoot = nullptr;
  // Scratch of the searches, one per search so that none is emptied under another (and none
  // allocated afresh for each of the many searches of a run).
  std::vector<uint32_t> scratch, crossed, nearest, nearSide, nearTriangle;
  // The filed boxes of the scratch list when it serves an advance's checks (see front_records_near).
  std::vector<double> scratchBoxes;
  // The records not used up when every live record was last asked for, in ascending order, and
  // the number of records made then.
  std::vector<uint32_t> unused;
  uint32_t unusedListed = 0;
  // Apex nodes tried by one clearing of a triangle, and by one settling of crossings.
  std::vector<int32_t> tried, history;

  void clear() { *this = PatchFrontIndex(); }
};

// Live records whose segments may come within the box, in ascending record order; false when the
// box is too large for the cells and every live record was given. When true and boxes is given, it
// receives each record's box as filed, six numbers a record (the low corner, the high corner
// negated, as PatchScreenBox reads them), so that a later ask inside the box screens the list
// exactly as a search would.
bool front_records_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out,
                        std::vector<double>* boxes = nullptr);
// The live records whose boxes as filed meet the box lo..hi, from the cells alone, each as
// PatchRecordCells::gather gives it (in no order, some more than once): no list is kept or sorted,
// for a caller who only asks whether any of them matters. False, with nothing given, when the cells
// cannot answer for the box alone.
bool front_records_meeting(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint64_t>* out);
// A list of live records in ascending order, exactly those whose boxes as filed meet the box
// list.lo..list.hi, which holds the box lo..hi: the index's kept list of a wider box when it holds
// lo..hi (valid while the kept list keeps its version), else the records of lo..hi alone gathered
// into out and boxes. No list when the box is too large for the cells. The boxes are six numbers a
// record, as front_records_near gives them.
struct PatchRecordList {
  const std::vector<uint32_t>* records = nullptr;
  const std::vector<double>* boxes = nullptr;
  const double* lo = nullptr;
  const double* hi = nullptr;
  uint64_t version = 0;
};
PatchRecordList front_records_list(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out,
                                   std::vector<double>* boxes);
// Grid points that may lie in the box, in no particular order: those in it (sides included), and
// with a box too large for the flat cells some outside it too (every grid point when it is too
// large for any cells).
void grid_points_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out);
// The lowest node below `below` whose parameters lie within 1e-10 of uv; -1 when none. Round: the
// distance counts, and a coordinate unset in one must be unset in the other and is not compared.
// Square: each coordinate within 1e-10, and both fully set.
int32_t node_at_uv(const VornPatchFaceter* f, const double* uv, uint32_t below, bool square);
