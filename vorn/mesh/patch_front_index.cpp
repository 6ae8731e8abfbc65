// Uniform cells for the front's searches: records filed by their segment boxes as they are
// registered, grid points by their points, nodes by their parameters.
#include "vorn/mesh/patch_front_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/VornPatchFaceter.h"
#include "vorn/mesh/patch_front.h"

namespace {

// Cell coordinates are kept within +-2^20 (a cell size far too small for the part only costs speed);
// at the top level every coordinate is -1 or 0.
constexpr int64_t kCellLimit = (int64_t{1} << 20) - 1;
constexpr int kTopLevel = 21;
constexpr double kUVCell = 1e-9;

// Floor of x / 2^level.
int64_t coarser(int64_t x, int level) { return x >= 0 ? x >> level : -((-x - 1) >> level) - 1; }

int64_t clamp_cell(double x) {
  if (!(x > -static_cast<double>(kCellLimit))) return -kCellLimit;
  if (!(x < static_cast<double>(kCellLimit))) return kCellLimit;
  return static_cast<int64_t>(std::floor(x));
}

// Cell coordinates within +-2^20 packed 21 bits each.
uint64_t cell_key(int64_t x, int64_t y, int64_t z) {
  const uint64_t m = (uint64_t{1} << 21) - 1;
  return ((static_cast<uint64_t>(x) & m) << 42) | ((static_cast<uint64_t>(y) & m) << 21) | (static_cast<uint64_t>(z) & m);
}

uint64_t uv_key(int64_t u, int64_t v) { return (static_cast<uint64_t>(u) << 32) ^ static_cast<uint64_t>(v & 0xffffffff); }

bool uv_cell(const double* uv, int64_t* cu, int64_t* cv) {
  const double a = uv[0] / kUVCell, b = uv[1] / kUVCell;
  if (!(std::fabs(a) < 4e18 && std::fabs(b) < 4e18)) return false;
  *cu = static_cast<int64_t>(std::floor(a));
  *cv = static_cast<int64_t>(std::floor(b));
  return true;
}

// Records made since the last search are filed. The cell size is twice the mean length of the first
// records and of the patch sides (never below twice the tolerance, the reach of most searches): the
// front's later sides run between nodes and patch corners, so a face started from a few short sides
// (a closed sphere starts from two) would otherwise get cells a tenth of its sides, and every
// search would read hundreds of them. A search asks about a side and its surroundings, which cells
// of twice a side's length mostly hold within two a side (once the length read more cells, four
// times it walked longer lists).
void index_records(const VornPatchFaceter* f) {
  PatchFrontIndex& ix = f->index;
  const uint32_t count = f->recordCount();
  if (!ix.records.ready()) {
    double sum = 0.0, lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double n = 0;
    for (uint32_t r = 0; r < count; ++r) {
      const int32_t e = front_end_node(f, static_cast<int32_t>(r));
      if (e < 0) continue;
      const double* a = f->nodePoint(static_cast<uint32_t>(front_record(f, r)[2]));
      sum += vorn_pt3_distance(a, f->nodePoint(static_cast<uint32_t>(e)));
      for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], a[i]);
      ++n;
    }
    if (n == 0) return;
    for (const VornPatch* p : f->patches) {
      if (!p) continue;
      sum += vorn_vec3_length(p->sEdge) + vorn_vec3_length(p->tEdge);
      n += 2;
    }
    ix.records.reset(2 * std::max(sum / n, 2 * f->tolerance), lo);
    // Grid points are asked for along a new edge: cells twice its usual length meet at most two a side.
    ix.gridPoints.reset(2 * ix.records.cell(), lo);
  }
  for (uint32_t r = ix.indexedRecords; r < count; ++r) {
    const int32_t e = front_end_node(f, static_cast<int32_t>(r));
    if (e < 0) continue;
    const double* a = f->nodePoint(static_cast<uint32_t>(front_record(f, r)[2]));
    const double* b = f->nodePoint(static_cast<uint32_t>(e));
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) lo[i] = std::min(a[i], b[i]), hi[i] = std::max(a[i], b[i]);
    ix.records.insert(r, lo, hi);
    // Kept in the near list as made, so that the list outlives the front's changes (numbers only
    // grow: the list stays in ascending order).
    if (ix.nearValid && ix.records.meets(r, ix.nearLo, ix.nearHi)) ix.nearRecords.push_back(r);
  }
  ix.indexedRecords = count;
}

// Sorts the gathered items and drops repeats.
void sort_unique(std::vector<uint32_t>* items) {
  std::sort(items->begin(), items->end());
  items->erase(std::unique(items->begin(), items->end()), items->end());
}

// The nearest float at or below (above) x; beyond the floats' range, the infinity that way.
float float_below(double x) {
  if (x > FLT_MAX) return FLT_MAX;
  if (x < -FLT_MAX) return -HUGE_VALF;
  const float f = static_cast<float>(x);
  return static_cast<double>(f) > x ? std::nextafter(f, -HUGE_VALF) : f;
}
float float_above(double x) {
  if (x > FLT_MAX) return HUGE_VALF;
  if (x < -FLT_MAX) return -FLT_MAX;
  const float f = static_cast<float>(x);
  return static_cast<double>(f) < x ? std::nextafter(f, HUGE_VALF) : f;
}


}  // namespace

void PatchCells3::reset(double cell, const double* origin) {
  cell_ = cell > 0 && std::isfinite(cell) ? cell : 1.0;
  for (int i = 0; i < 3; ++i) origin_[i] = std::isfinite(origin[i]) ? origin[i] : 0.0;
  levels_.assign(kTopLevel + 1, {});
  topFiled_ = 0;
  levelFiled_.assign(kTopLevel + 1, false);
  pool_.clear();
  boxes_.clear();
  for (int i = 0; i < 3; ++i) filedLo_[i] = 0, filedHi_[i] = -1;
}

uint64_t PatchCells3::key(int64_t x, int64_t y, int64_t z) { return cell_key(x, y, z); }

void PatchCells3::span(const double* lo, const double* hi, int64_t* a, int64_t* b) const {
  for (int i = 0; i < 3; ++i) {
    a[i] = clamp_cell((lo[i] - origin_[i]) / cell_);
    b[i] = clamp_cell((hi[i] - origin_[i]) / cell_);
  }
}

void PatchCells3::insert(uint32_t item, const double* lo, const double* hi) {
  if (boxes_.size() < 6 * (static_cast<size_t>(item) + 1)) boxes_.resize(6 * (static_cast<size_t>(item) + 1));
  for (int i = 0; i < 3; ++i) {
    boxes_[6 * static_cast<size_t>(item) + i] = float_below(lo[i]);
    boxes_[6 * static_cast<size_t>(item) + 3 + i] = float_above(hi[i]);
  }
  int64_t a[3], b[3];
  span(lo, hi, a, b);
  for (int i = 0; i < 3; ++i) {
    if (b[i] < a[i]) std::swap(a[i], b[i]);
    if (filedHi_[i] < filedLo_[i]) filedLo_[i] = a[i], filedHi_[i] = b[i];
    else filedLo_[i] = std::min(filedLo_[i], a[i]), filedHi_[i] = std::max(filedHi_[i], b[i]);
  }
  int level = 0;
  auto fits = [&] {
    for (int i = 0; i < 3; ++i) {
      if (coarser(b[i], level) - coarser(a[i], level) > 1) return false;
    }
    return true;
  };
  while (level < kTopLevel && !fits()) ++level;
  topFiled_ = std::max(topFiled_, level);
  levelFiled_[static_cast<size_t>(level)] = true;
  for (int64_t x = coarser(a[0], level); x <= coarser(b[0], level); ++x) {
    for (int64_t y = coarser(a[1], level); y <= coarser(b[1], level); ++y) {
      for (int64_t z = coarser(a[2], level); z <= coarser(b[2], level); ++z) {
        KeyTable<Cell>& table = levels_[static_cast<size_t>(level)];
        const size_t cells = table.size();
        pool_.push(&table[key(x, y, z)].first, item);
        // A cell made before has its cells above marked: every cell is made by filing an item
        // in it or by marking it, and either marks all the cells above it.
        if (table.size() == cells) continue;
        // Marked up to the top, or to a cell marked before (whose cells above are marked too).
        int64_t c[3] = {x, y, z};
        for (int up = level + 1; up <= kTopLevel; ++up) {
          for (int i = 0; i < 3; ++i) c[i] = coarser(c[i], 1);
          Cell& above = levels_[static_cast<size_t>(up)][key(c[0], c[1], c[2])];
          if (above.below) break;
          above.below = true;
        }
      }
    }
  }
}

struct PatchCells3::Query {
  const double* lo;
  const double* hi;
  int64_t a[3], b[3];
  std::vector<uint32_t>* out;
  Gone gone;
  const void* context;
};

void PatchCells3::collect(int level, int64_t x, int64_t y, int64_t z, const Query& q, bool descend) const {
  Cell* cell = levels_[static_cast<size_t>(level)].find(key(x, y, z));
  if (!cell) return;
  int32_t* link = &cell->first;
  while (*link >= 0) {
    PatchListPool::Entry& entry = pool_.entries[static_cast<size_t>(*link)];
    const uint32_t item = entry.item;
    if (q.gone && q.gone(q.context, item)) {
      *link = entry.next;
      continue;
    }
    link = &entry.next;
    // A coarse cell holds items far from a small box: only those whose boxes meet it are given.
    if (meets(item, q.lo, q.hi)) q.out->push_back(item);
  }
  if (!descend || level == 0 || !cell->below) return;
  const int finer = level - 1;
  const int64_t c[3] = {x, y, z};
  int64_t from[3], to[3];
  for (int i = 0; i < 3; ++i) {
    from[i] = std::max(2 * c[i], coarser(q.a[i], finer));
    to[i] = std::min(2 * c[i] + 1, coarser(q.b[i], finer));
  }
  for (int64_t i = from[0]; i <= to[0]; ++i) {
    for (int64_t j = from[1]; j <= to[1]; ++j) {
      for (int64_t k = from[2]; k <= to[2]; ++k) collect(finer, i, j, k, q, true);
    }
  }
}

bool PatchCells3::local(const double* lo, const double* hi) const {
  int64_t a[3], b[3];
  span(lo, hi, a, b);
  bool all = true;
  for (int i = 0; i < 3; ++i) {
    if (!(lo[i] <= hi[i]) || b[i] < a[i]) return false;
    all = all && a[i] <= filedLo_[i] && b[i] >= filedHi_[i];
  }
  return !all;
}

bool PatchCells3::gather(const double* lo, const double* hi, std::vector<uint32_t>* out, Gone gone,
                         const void* context) const {
  Query q{lo, hi, {0, 0, 0}, {0, 0, 0}, out, gone, context};
  span(lo, hi, q.a, q.b);
  bool all = true;
  for (int i = 0; i < 3; ++i) {
    if (!(lo[i] <= hi[i]) || q.b[i] < q.a[i]) return false;
    all = all && q.a[i] <= filedLo_[i] && q.b[i] >= filedHi_[i];
  }
  if (all) return false;
  // The walk down starts where the box meets at most two cells a side; the levels above it that
  // hold items are read at the cells the box meets there, without their marks.
  int start = 0;
  for (int i = 0; i < 3; ++i) {
    while (start < kTopLevel && coarser(q.b[i], start) - coarser(q.a[i], start) > 1) ++start;
  }
  auto read = [&](int level, bool descend) {
    for (int64_t x = coarser(q.a[0], level); x <= coarser(q.b[0], level); ++x) {
      for (int64_t y = coarser(q.a[1], level); y <= coarser(q.b[1], level); ++y) {
        for (int64_t z = coarser(q.a[2], level); z <= coarser(q.b[2], level); ++z) collect(level, x, y, z, q, descend);
      }
    }
  };
  for (int level = topFiled_; level > start; --level) {
    if (levelFiled_[static_cast<size_t>(level)]) read(level, false);
  }
  read(start, true);
  return true;
}

bool front_records_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out) {
  out->clear();

  index_records(f);
  const uint32_t count = f->recordCount();
  PatchFrontIndex& ix = f->index;
  // Used-up records never come back: the cells drop them as the searches meet them.
  const PatchCells3::Gone gone = [](const void* c, uint32_t r) {
    return !front_segment_live(static_cast<const VornPatchFaceter*>(c), r);
  };
  // A box inside the last wide one is local as that was: records filed since were added to its
  // list, and those used up since are dropped from it here.
  bool inside = ix.nearValid;
  for (int i = 0; i < 3 && inside; ++i) inside = lo[i] >= ix.nearLo[i] && hi[i] <= ix.nearHi[i] && lo[i] <= hi[i];
  if (inside || (ix.records.ready() && ix.records.local(lo, hi))) {
    if (!inside) {
      // Wider by a sixteenth of the box's largest side each way, and at least the tolerance (the
      // asks pad their boxes by up to twice that): an advance first asks about its whole
      // candidate triangle, and its later asks (the sides, the apex moved to a nearer node, the
      // crossings) fall inside; a wider list costs every one of those asks more to screen than
      // the next advance saves by finding its box inside.
      double grow = 0.0, wideLo[3], wideHi[3];
      for (int i = 0; i < 3; ++i) grow = std::max(grow, (hi[i] - lo[i]) / 16);
      grow = std::max(grow, f->tolerance);
      for (int i = 0; i < 3; ++i) wideLo[i] = lo[i] - grow, wideHi[i] = hi[i] + grow;
      ix.nearValid = false;
      ix.nearRecords.clear();
      if (!ix.records.gather(wideLo, wideHi, &ix.nearRecords, gone, f)) {
        ix.records.gather(lo, hi, out, gone, f);
        sort_unique(out);
        return true;
      }
      sort_unique(&ix.nearRecords);
      std::copy(wideLo, wideLo + 3, ix.nearLo);
      std::copy(wideHi, wideHi + 3, ix.nearHi);
      ix.nearValid = true;
      ix.nearChecked = ix.frontChanges;
    }
    // Records are made and used up only by changes of the front: with none since the last
    // screening, the list holds live records only (the many asks of one advance come between two
    // changes).
    if (ix.nearChecked == ix.frontChanges) {
      for (uint32_t r : ix.nearRecords) {
        if (ix.records.meets(r, lo, hi)) out->push_back(r);
      }
      return true;
    }
    size_t kept = 0;
    for (uint32_t r : ix.nearRecords) {
      if (!front_segment_live(f, r)) continue;
      ix.nearRecords[kept++] = r;
      if (ix.records.meets(r, lo, hi)) out->push_back(r);
    }
    ix.nearRecords.resize(kept);
    ix.nearChecked = ix.frontChanges;
    return true;
  }
  out->clear();
  for (uint32_t r = 0; r < count; ++r) {
    if (front_segment_live(f, r)) out->push_back(r);
  }
  return false;
}

void PatchPointCells::build(const std::vector<double>& points, double cell, const double* origin) {
  cell_ = cell > 0 && std::isfinite(cell) ? cell : 1.0;
  for (int i = 0; i < 3; ++i) origin_[i] = std::isfinite(origin[i]) ? origin[i] : 0.0;
  const size_t count = points.size() / 3;
  std::vector<std::pair<uint64_t, uint32_t>> keyed(count);
  for (size_t g = 0; g < count; ++g) {
    int64_t c[3];
    for (int i = 0; i < 3; ++i) c[i] = clamp_cell((points[3 * g + i] - origin_[i]) / cell_);
    keyed[g] = {cell_key(c[0], c[1], c[2]), static_cast<uint32_t>(g)};
  }
  std::sort(keyed.begin(), keyed.end());
  cells_ = KeyTable<Range>();
  items_.resize(count);
  for (size_t begin = 0, end; begin < count; begin = end) {
    for (end = begin; end < count && keyed[end].first == keyed[begin].first; ++end) items_[end] = keyed[end].second;
    cells_[keyed[begin].first] = {static_cast<uint32_t>(begin), static_cast<uint32_t>(end)};
  }
}

bool PatchPointCells::gather(const double* lo, const double* hi, int64_t most, std::vector<uint32_t>* out) const {
  int64_t a[3], b[3], cells = 1;
  for (int i = 0; i < 3; ++i) {
    if (!(lo[i] <= hi[i])) return false;
    a[i] = clamp_cell((lo[i] - origin_[i]) / cell_);
    b[i] = clamp_cell((hi[i] - origin_[i]) / cell_);
    cells *= b[i] - a[i] + 1;
    if (cells > most) return false;
  }
  for (int64_t x = a[0]; x <= b[0]; ++x) {
    for (int64_t y = a[1]; y <= b[1]; ++y) {
      for (int64_t z = a[2]; z <= b[2]; ++z) {
        const Range* r = cells_.find(cell_key(x, y, z));
        if (r) out->insert(out->end(), items_.begin() + r->begin, items_.begin() + r->end);
      }
    }
  }
  return true;
}

void grid_points_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out) {
  out->clear();
  PatchFrontIndex& ix = f->index;
  const uint32_t count = static_cast<uint32_t>(f->gridPoints.size() / 3);
  index_records(f);
  // A box of a side or two reads the uniform cells; a wider one the levels.
  if (ix.gridPoints.ready() && count > 0) {
    if (!ix.gridCells.ready() || ix.gridCellsCount != count) {
      ix.gridCells.build(f->gridPoints, ix.records.cell(), f->gridPoint(0));
      ix.gridCellsCount = count;
    }
    if (ix.gridCells.gather(lo, hi, 64, out)) return;
    out->clear();
  }
  if (ix.gridPoints.ready() && ix.indexedGrid != count) {
    for (uint32_t g = ix.indexedGrid; g < count; ++g) ix.gridPoints.insert(g, f->gridPoint(static_cast<int32_t>(g)), f->gridPoint(static_cast<int32_t>(g)));
    ix.indexedGrid = count;
  }
  // Sorted, so that the order of the cells never decides between equally near points.
  if (ix.gridPoints.ready() && ix.gridPoints.gather(lo, hi, out)) {
    sort_unique(out);
    return;
  }
  out->clear();
  for (uint32_t g = 0; g < count; ++g) out->push_back(g);
}

int32_t node_at_uv(const VornPatchFaceter* f, const double* uv, uint32_t below, bool square) {
  PatchFrontIndex& ix = f->index;
  const uint32_t total = f->nodeTotal();
  // Nodes dropped by an undone run, or parameters changed since: filed again from scratch.
  if (total < ix.indexedNodes) {
    ix.uvCells = KeyTable<PatchListHead>();
    ix.uvNodes.clear();
    ix.unsetNodes.clear();
    ix.indexedNodes = 0;
  }
  for (uint32_t n = ix.indexedNodes; n < total; ++n) {
    const double* q = f->uvOf(n);
    int64_t cu, cv;
    if (q[0] == kVornUnset || q[1] == kVornUnset || !uv_cell(q, &cu, &cv)) ix.unsetNodes.push_back(n);
    else ix.uvNodes.push(&ix.uvCells[uv_key(cu, cv)].first, n);
  }
  ix.indexedNodes = total;
  const uint32_t limit = std::min(below, total);
  int32_t best = -1;
  auto consider = [&](uint32_t n) {
    if (n >= limit || (best >= 0 && n >= static_cast<uint32_t>(best))) return;
    const double* q = f->uvOf(n);
    bool match;
    if (square) {
      match = q[0] != kVornUnset && q[1] != kVornUnset && uv[0] != kVornUnset && uv[1] != kVornUnset &&
              std::fabs(q[0] - uv[0]) < 1e-10 && std::fabs(q[1] - uv[1]) < 1e-10;
    } else {
      double d2 = 0.0;
      for (int k = 0; k < 2; ++k) {
        if (q[k] != kVornUnset && uv[k] != kVornUnset) d2 += (q[k] - uv[k]) * (q[k] - uv[k]);
      }
      match = (q[0] == kVornUnset) == (uv[0] == kVornUnset) && (q[1] == kVornUnset) == (uv[1] == kVornUnset) && d2 < 1e-20;
    }
    if (match) best = static_cast<int32_t>(n);
  };
  // Parameters changed in place (a node moved off a pole) are met by checking every candidate's
  // current value, and the unset list is scanned whole.
  for (uint32_t n : ix.unsetNodes) consider(n);
  // A match lies within 1e-10 of uv in each coordinate: only the cells that the square of twice
  // that (a margin for the rounding of the cell numbers) meets can hold one, mostly uv's own.
  int64_t lo[2], hi[2];
  const double low[2] = {uv[0] - 2e-10, uv[1] - 2e-10}, high[2] = {uv[0] + 2e-10, uv[1] + 2e-10};
  if (uv[0] != kVornUnset && uv[1] != kVornUnset && uv_cell(low, &lo[0], &lo[1]) && uv_cell(high, &hi[0], &hi[1])) {
    for (int64_t cu = lo[0]; cu <= hi[0]; ++cu) {
      for (int64_t cv = lo[1]; cv <= hi[1]; ++cv) {
        const PatchListHead* head = ix.uvCells.find(uv_key(cu, cv));
        for (int32_t e = head ? head->first : -1; e >= 0;) {
          const PatchListPool::Entry& entry = ix.uvNodes.entries[static_cast<size_t>(e)];
          consider(entry.item);
          e = entry.next;
        }
      }
    }
  }
  return best;
}
