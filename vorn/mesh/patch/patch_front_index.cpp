// Uniform cells for the front's searches: records filed by their segment boxes as they are
// registered, grid points by their points, nodes by their parameters.
#include "vorn/mesh/patch/patch_front_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "vorn/geom/points.h"
#include "vorn/geom/reals.h"
#include "vorn/mesh/patch/VornPatchFaceter.h"
#include "vorn/mesh/patch/patch_front.h"

namespace {

// Cell coordinates are kept within +-2^20 (a cell size far too small for the part only costs speed);
// at the top level every coordinate is -1 or 0.
constexpr int64_t kCellLimit = (int64_t{1} << 20) - 1;
constexpr int kTopLevel = 21;
constexpr double kUVCell = 1e-9;

// Floor of x / 2^level.
int64_t coarser(int64_t x, int level) { return x >= 0 ? x >> level : -((-x - 1) >> level) - 1; }

// The floor of x, well within the range of int64_t, without a library call: truncation gives an
// integer the double holds exactly, one above a negative non-integer.
int64_t floor_within_range(double x) {
  const int64_t t = static_cast<int64_t>(x);
  return t - (static_cast<double>(t) > x ? 1 : 0);
}

int64_t clamp_cell(double x) {
  if (!(x > -static_cast<double>(kCellLimit))) return -kCellLimit;
  if (!(x < static_cast<double>(kCellLimit))) return kCellLimit;
  return floor_within_range(x);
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
  // Each grid point the front takes asks three times: the library's floor was a call each.
  *cu = floor_within_range(a);
  *cv = floor_within_range(b);
  return true;
}

// Records made since the last search are filed. The cell size is twice the mean length of the first
// records and of the patch sides (never below twice the tolerance, the reach of most searches): the
// front's later sides run between nodes and patch corners, so a face started from a few short sides
// (a closed sphere starts from two) would otherwise get cells a tenth of its sides, and every
// search would read hundreds of them. A search asks about a side and its surroundings, which cells
// of twice a side's length mostly hold within two a side (once the length read more cells, four
// times it walked longer lists).
void file_new_records(const VornPatchFaceter* f) {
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
    double flatSum = sum;
    for (const VornPatch* p : f->patches) {
      if (!p) continue;
      double origin[3], sEdge[3], tEdge[3];
      patch_frame_edges(f, *p, origin, sEdge, tEdge);
      const double s = vorn_vec3_length(sEdge), t = vorn_vec3_length(tEdge);
      sum += s + t;
      // The flat cells count a patch by its area: a long narrow patch (a cone's, along its
      // generators) counted by its long side made cells of the whole face's size, each holding a
      // quarter of a cone band's rim, which every search screened.
      flatSum += 2 * std::sqrt(s * t);
      n += 2;
    }
    // The flat cells cover the face: its grid points, patch corners and first records; their
    // number is bounded by a few per grid point or record, so memory stays linear however small
    // the cells would be.
    double boxLo[3] = {lo[0], lo[1], lo[2]}, boxHi[3] = {lo[0], lo[1], lo[2]};
    auto widen = [&](const double* p) {
      for (int i = 0; i < 3; ++i) {
        if (p[i] < boxLo[i]) boxLo[i] = p[i];
        if (p[i] > boxHi[i]) boxHi[i] = p[i];
      }
    };
    for (uint32_t r = 0; r < count; ++r) {
      if (front_end_node(f, static_cast<int32_t>(r)) >= 0) widen(f->nodePoint(static_cast<uint32_t>(front_record(f, r)[2])));
    }
    const size_t grid = f->gridPoints.size() / 3;
    for (size_t g = 0; g < grid; ++g) widen(&f->gridPoints[3 * g]);
    ix.records.reset(2 * std::max(sum / n, 2 * f->tolerance), 2 * std::max(flatSum / n, 2 * f->tolerance), lo, boxLo, boxHi,
                     4 * (grid + count) + 4096);
    // Grid points are asked for along a new edge: cells twice its usual length meet at most two a side.
    ix.gridPoints.reset(2 * ix.records.cell(), lo);
  }
  for (uint32_t r = ix.indexedRecords; r < count; ++r) {
    const int32_t e = front_end_node(f, static_cast<int32_t>(r));
    if (e < 0) continue;
    const double* a = f->nodePoint(static_cast<uint32_t>(front_record(f, r)[2]));
    const double* b = f->nodePoint(static_cast<uint32_t>(e));
    // The box as filed: the low corner and the high corner negated, as the near list holds it too.
    float filed[6];
    ix.records.insert(r, a, b, filed);
    // Kept in the near list as made, so that the list outlives the front's changes (numbers only
    // grow: the list stays in ascending order). The box meets the list's when each of its six
    // numbers is at most the list's high corner and low corner negated.
    const double* nearLo = ix.nearLo;
    const double* nearHi = ix.nearHi;
    if (ix.nearValid && (filed[0] <= nearHi[0]) & (filed[1] <= nearHi[1]) & (filed[2] <= nearHi[2]) &
                            (filed[3] <= -nearLo[0]) & (filed[4] <= -nearLo[1]) & (filed[5] <= -nearLo[2])) {
      ++ix.nearVersion;
      ix.nearRecords.push_back(r);
      const double screened[6] = {filed[0], filed[1], filed[2], filed[3], filed[4], filed[5]};
      ix.nearBoxes.insert(ix.nearBoxes.end(), screened, screened + 6);
    }
  }
  ix.indexedRecords = count;
}

// Most searches come with nothing new to file: asked here without a call.
inline void index_records(const VornPatchFaceter* f) {
  if (f->index.indexedRecords != f->recordCount() || !f->index.records.ready()) file_new_records(f);
}

inline uint32_t item_key(uint32_t item) { return item; }
inline uint32_t item_key(uint64_t found) { return static_cast<uint32_t>(found >> 32); }

// Sorts the gathered items by number and drops repeats.
template <class Item>
void sort_unique(std::vector<Item>* items) {
  const size_t n = items->size();
  if (n > 32) {
    std::sort(items->begin(), items->end(), [](const Item& a, const Item& b) { return item_key(a) < item_key(b); });
    items->erase(std::unique(items->begin(), items->end(), [](const Item& a, const Item& b) { return item_key(a) == item_key(b); }),
                 items->end());
    return;
  }
  // A near search gathers a handful, mostly the same few from neighbouring cells: sorted in
  // place with repeats dropped as met, without the general sort's set-up. The larger ones move up
  // by a rotation through one register (a plain loop of moves becomes a library call that costs
  // more than the few moves).
  Item* a = items->data();
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    Item x = a[i];
    const uint32_t key = item_key(x);
    size_t j = kept;
    while (j > 0 && item_key(a[j - 1]) > key) --j;
    if (j > 0 && item_key(a[j - 1]) == key) continue;
    for (size_t k = j; k <= kept; ++k) std::swap(x, a[k]);
    ++kept;
  }
  items->resize(kept);
}

// The nearest float at or below (above) x; beyond the floats' range, the infinity that way (the
// largest float below an infinity). The conversion rounds to nearest, one step at most the wrong
// way, taken back on the float's bits without a branch (the library call, or a branch on the
// sign, cost more than the rest of filing a record): the magnitude shrinks one step going down
// from a positive float or up from a negative one and grows the other way, and a zero the
// conversion gave carries the sign of x, so that a step across it lands on the smallest float of
// that sign. A step from an infinity the conversion gave lands on the largest float.
inline float float_stepped(float f, bool step, bool up) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // 1 for a positive float, -1 for a negative one: the step up; its negation the step down.
  const int32_t away = 1 | (bits >> 31);
  bits += step ? (up ? away : -away) : 0;
  std::memcpy(&f, &bits, sizeof bits);
  return f;
}
inline float float_below(double x) {
  const float f = float_stepped(static_cast<float>(x), static_cast<double>(static_cast<float>(x)) > x, false);
  return f == HUGE_VALF ? FLT_MAX : f;
}
inline float float_above(double x) {
  const float f = float_stepped(static_cast<float>(x), static_cast<double>(static_cast<float>(x)) < x, true);
  return f == -HUGE_VALF ? -FLT_MAX : f;
}

#if defined(__SSE2__)
// float_below of four numbers at once: the two conversions and the step on the bits of each, in
// pairs and fours instead of one at a time (filing a record rounds six).
inline __m128 floats_below4(__m128d x01, __m128d x23) {
  const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(x01), _mm_cvtpd_ps(x23));
  const __m128d back01 = _mm_cvtps_pd(f), back23 = _mm_cvtps_pd(_mm_movehl_ps(f, f));
  // Where the float lies above its number: the pairs' masks, one 32-bit lane each.
  const __m128 above = _mm_shuffle_ps(_mm_castpd_ps(_mm_cmpgt_pd(back01, x01)), _mm_castpd_ps(_mm_cmpgt_pd(back23, x23)),
                                      _MM_SHUFFLE(2, 0, 2, 0));
  const __m128i bits = _mm_castps_si128(f);
  const __m128i away = _mm_or_si128(_mm_set1_epi32(1), _mm_srai_epi32(bits, 31));
  const __m128 stepped = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_and_si128(away, _mm_castps_si128(above))));
  const __m128 infinite = _mm_cmpeq_ps(stepped, _mm_set1_ps(HUGE_VALF));
  return _mm_or_ps(_mm_andnot_ps(infinite, stepped), _mm_and_ps(infinite, _mm_set1_ps(FLT_MAX)));
}
#endif

// The low corner lo and the high corner hi negated, each rounded down to a float: rounding -x
// down is rounding x up, negated, so a box rounded outwards and screened as PatchScreenFloatBox
// reads it (and, with lo and hi swapped, such a screen's limits).
inline void screened_floats_below(const double* lo, const double* hi, float* out) {
#if defined(__SSE2__)
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d minusHi12 = _mm_xor_pd(_mm_loadu_pd(hi + 1), sign);
  const __m128d loHi = _mm_unpacklo_pd(_mm_load_sd(lo + 2), _mm_xor_pd(_mm_load_sd(hi), sign));
  _mm_storeu_ps(out, floats_below4(_mm_loadu_pd(lo), loHi));
  _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), floats_below4(minusHi12, minusHi12));
#else
  for (int i = 0; i < 3; ++i) out[i] = float_below(lo[i]), out[3 + i] = float_below(-hi[i]);
#endif
}

}  // namespace

void patch_screened_floats(const double* lo, const double* hi, float* out) { screened_floats_below(lo, hi, out); }

void PatchCells3::reset(double cell, const double* origin) {
  cell_ = cell > 0 && std::isfinite(cell) ? cell : 1.0;
  for (int i = 0; i < 3; ++i) origin_[i] = std::isfinite(origin[i]) ? origin[i] : 0.0;
  levels_.assign(kTopLevel + 1, {});
  topFiled_ = 0;
  levelFiled_.assign(kTopLevel + 1, false);
  pool_.clear();
  boxes_.clear();
  cellsRead_ = 0;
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
        Cell& cell = levels_[static_cast<size_t>(level)][key(x, y, z)];
        // A cell that holds items or is marked has its cells above marked; one emptied by the
        // searches (its mark cleared, see collect) or new is marked up again.
        const bool marked = cell.first >= 0 || cell.below;
        pool_.push(&cell.first, item);
        if (marked) continue;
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

bool PatchCells3::collect(int level, int64_t x, int64_t y, int64_t z, const Query& q, bool descend) const {
  Cell* cell = levels_[static_cast<size_t>(level)].find(key(x, y, z));
  if (!cell) return true;
  ++cellsRead_;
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
  if (!descend || level == 0 || !cell->below) return cell->first < 0 && !cell->below;
  const int finer = level - 1;
  const int64_t c[3] = {x, y, z};
  int64_t from[3], to[3];
  for (int i = 0; i < 3; ++i) {
    from[i] = std::max(2 * c[i], coarser(q.a[i], finer));
    to[i] = std::min(2 * c[i] + 1, coarser(q.b[i], finer));
  }
  bool empty = true;
  for (int64_t i = from[0]; i <= to[0]; ++i) {
    for (int64_t j = from[1]; j <= to[1]; ++j) {
      for (int64_t k = from[2]; k <= to[2]; ++k) empty = collect(finer, i, j, k, q, true) && empty;
    }
  }
  // The finer cells outside the box, only while all inside are empty: whether they are empty too.
  for (int64_t i = 2 * x; empty && i <= 2 * x + 1; ++i) {
    for (int64_t j = 2 * y; empty && j <= 2 * y + 1; ++j) {
      for (int64_t k = 2 * z; empty && k <= 2 * z + 1; ++k) {
        if (i >= from[0] && i <= to[0] && j >= from[1] && j <= to[1] && k >= from[2] && k <= to[2]) continue;
        const Cell* other = levels_[static_cast<size_t>(finer)].find(key(i, j, k));
        empty = !other || (other->first < 0 && !other->below);
      }
    }
  }
  // Once the front has passed, every item below has gone: the mark is cleared so that later
  // searches skip the cell instead of walking the emptied cells the front left behind, which
  // grow with the face while the live front does not.
  if (empty) cell->below = false;
  return cell->first < 0 && !cell->below;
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
  if (!local(lo, hi)) return false;
  gatherNear(lo, hi, out, gone, context);
  return true;
}

void PatchCells3::gatherNear(const double* lo, const double* hi, std::vector<uint32_t>* out, Gone gone,
                             const void* context) const {
  Query q{lo, hi, {0, 0, 0}, {0, 0, 0}, out, gone, context};
  span(lo, hi, q.a, q.b);
  for (int i = 0; i < 3; ++i) {
    if (!(lo[i] <= hi[i]) || q.b[i] < q.a[i]) return;
  }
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
}

PatchScreenFloatBox::PatchScreenFloatBox(const double* lo, const double* hi) : limits_{0, 0, 0, 0, 0, 0, HUGE_VALF, HUGE_VALF} {
  screened_floats_below(hi, lo, limits_);
}

void PatchCellGrid::reset(const double* lo, const double* hi, double cell, size_t most) {
  double extent[3];
  for (int i = 0; i < 3; ++i) {
    // A box whose side is no finite number gets one cell that way.
    const bool finite = std::isfinite(hi[i] - lo[i]) && lo[i] <= hi[i];
    origin[i] = finite ? lo[i] : 0.0;
    extent[i] = finite ? hi[i] - lo[i] : 0.0;
  }
  if (!(cell > 0) || !std::isfinite(cell)) cell = 1.0;
  const double limit = static_cast<double>(std::max<size_t>(most, 1));
  for (;;) {
    double total = 1.0;
    for (int i = 0; i < 3; ++i) total *= std::floor(extent[i] / cell) + 1;
    if (total <= limit || cell == DBL_MAX) break;
    // A cell too small for the box: larger cells until their number is within bounds (a box too
    // large for its cells to be counted doubles them until they can be).
    cell *= std::isfinite(total) ? std::max(1.25, 0.999 * std::cbrt(total / limit)) : 2.0;
    if (!std::isfinite(cell)) cell = DBL_MAX;
  }
  inverse = 1.0 / cell;
  for (int i = 0; i < 3; ++i) {
    size[i] = static_cast<int32_t>(std::floor(extent[i] * inverse)) + 1;
    last[i] = static_cast<double>(size[i] - 1);
  }
}

namespace {
// A record whose box spans more flat cells than this is filed in pieces along its segment.
constexpr int64_t kMostFlatCells = 8;
// The side of a long item's cell in flat cells: a search near long items spans many flat cells,
// and reads a long item once for each of its cells it meets. Four cut the instructions of a plate
// cut between many holes by 5 % against two and 10 % against one; eight hardly more, with looser
// pieces.
constexpr double kLongCells = 4.0;

// The item of an entry no cell holds.
constexpr uint32_t kFreeEntry = ~uint32_t{0};
inline uint64_t found(uint32_t item, uint32_t where) { return (uint64_t{item} << 32) | where; }
}  // namespace

void PatchRecordCells::reset(double cell, double flat, const double* origin, const double* lo, const double* hi, size_t most) {
  cell_ = cell > 0 && std::isfinite(cell) ? cell : 1.0;
  if (!(flat > 0 && std::isfinite(flat))) flat = cell_;
  for (int i = 0; i < 3; ++i) origin_[i] = std::isfinite(origin[i]) ? origin[i] : 0.0;
  // Flat cells twice their size: a search reads a handful of records from a cell or two instead of
  // the same records again from up to eight (a little fewer instructions for a torus and a sphere
  // than cells of the size or half of it; larger ones read more that lie apart).
  grid_.reset(lo, hi, 2 * flat, most);
  heads_.assign(grid_.cells(), -1);
  longGrid_.reset(lo, hi, kLongCells * 2 * flat, most);
  longHeads_.assign(longGrid_.cells(), -1);
  entries_.clear();
  free_ = -1;
  held_ = 0;
  longs_.clear();
  freeLong_ = -1;
  freeLongs_ = 0;
  stamp_ = 0;
  for (int i = 0; i < 3; ++i) {
    lowest_[i] = HUGE_VAL, highest_[i] = -HUGE_VAL;
    oddLo_[i] = 0, oddHi_[i] = -1;
  }
  numbers_ = false;
  spanned_ = false;
}

int32_t PatchRecordCells::take() {
  ++held_;
  if (free_ >= 0) {
    const int32_t e = free_;
    free_ = entries_[static_cast<size_t>(e)].next;
    return e;
  }
  entries_.emplace_back();
  return static_cast<int32_t>(entries_.size() - 1);
}

void PatchRecordCells::unlink(int32_t* link, int32_t e) const {
  Entry& entry = entries_[static_cast<size_t>(e)];
  if (entry.item >= kLong) {
    // The last piece of a long item unlinked frees its place.
    const int32_t place = static_cast<int32_t>(entry.item - kLong);
    Long& item = longs_[static_cast<size_t>(place)];
    if (--item.entries == 0) {
      item.next = freeLong_;
      freeLong_ = place;
      ++freeLongs_;
    }
  }
  *link = entry.next;
  entry.item = kFreeEntry;
  entry.next = free_;
  free_ = e;
  --held_;
}

void PatchRecordCells::insert(uint32_t item, const double* a, const double* b, float* box) {
  const double lo[3] = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2])};
  const double hi[3] = {std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2])};
  float screened[6];
  screened_floats_below(lo, hi, screened);
  patch_copy6(box, screened);
  // The nominal cells of a coordinate grow with it, so the filed range is that of the lowest and
  // highest coordinates, turned into cells when a search asks; only a box with a NaN is turned
  // into cells at once (its cells do not follow the order of its coordinates).
  // The sum is a number when every coordinate is one (and not two opposite infinities).
  // The range is turned into cells again only when it grows: most items fall inside it.
  if (!std::isnan(lo[0] + lo[1] + lo[2] + hi[0] + hi[1] + hi[2])) {
    const bool grown = (lo[0] < lowest_[0]) | (lo[1] < lowest_[1]) | (lo[2] < lowest_[2]) | (hi[0] > highest_[0]) |
                       (hi[1] > highest_[1]) | (hi[2] > highest_[2]) | !numbers_;
    if (grown) {
      for (int i = 0; i < 3; ++i) lowest_[i] = std::min(lowest_[i], lo[i]), highest_[i] = std::max(highest_[i], hi[i]);
      numbers_ = true;
      spanned_ = false;
    }
  } else {
    spanned_ = false;
    for (int i = 0; i < 3; ++i) {
      int64_t c = clamp_cell((lo[i] - origin_[i]) / cell_), d = clamp_cell((hi[i] - origin_[i]) / cell_);
      if (d < c) std::swap(c, d);
      if (oddHi_[i] < oddLo_[i]) oddLo_[i] = c, oddHi_[i] = d;
      else oddLo_[i] = std::min(oddLo_[i], c), oddHi_[i] = std::max(oddHi_[i], d);
    }
  }
  int32_t ca[3], cb[3];
  grid_.span(lo, hi, ca, cb);
  const int64_t cells = int64_t{cb[0] - ca[0] + 1} * (cb[1] - ca[1] + 1) * (cb[2] - ca[2] + 1);
  if (cells > kMostFlatCells) {
    insertLong(item, a, b, lo, hi, screened);
    return;
  }
  // The cells of a row along x are side by side, the rows of a layer a row's length apart.
  const size_t row = static_cast<size_t>(grid_.size[0]), layer = row * static_cast<size_t>(grid_.size[1]);
  int32_t* heads = heads_.data();
  size_t first = grid_.index(ca[0], ca[1], ca[2]);
  for (int32_t z = ca[2]; z <= cb[2]; ++z, first += layer) {
    size_t cell = first;
    for (int32_t y = ca[1]; y <= cb[1]; ++y, cell += row) {
      for (int32_t x = 0; x <= cb[0] - ca[0]; ++x) {
        const int32_t e = take();
        Entry& entry = entries_[static_cast<size_t>(e)];
        entry.item = item;
        entry.next = heads[cell + static_cast<size_t>(x)];
        patch_copy6(entry.box, screened);
        heads[cell + static_cast<size_t>(x)] = e;
      }
    }
  }
}

void PatchRecordCells::insertLong(uint32_t item, const double* a, const double* b, const double* lo, const double* hi,
                                  const float* screened) {
  int32_t place = freeLong_;
  if (place >= 0) {
    freeLong_ = longs_[static_cast<size_t>(place)].next;
    --freeLongs_;
  } else {
    place = static_cast<int32_t>(longs_.size());
    longs_.emplace_back();
  }
  Long& filed = longs_[static_cast<size_t>(place)];
  // Stamped with a search already made: the next search gives it when it meets it.
  filed.item = item;
  filed.stamp = stamp_;
  filed.entries = 0;
  filed.next = -1;
  patch_copy6(filed.box, screened);
  const uint32_t tag = kLong + static_cast<uint32_t>(place);
  // Pieces no longer than a long item's cell along any axis, so that each meets at most two cells
  // a side; a box with an infinity or a NaN is one piece, filed in the cells its box spans.
  double pieces = 1.0;
  bool finite = true;
  for (int i = 0; i < 3; ++i) {
    const double cells = (hi[i] - lo[i]) * longGrid_.inverse;
    finite = finite && std::isfinite(cells);
    if (finite) pieces = std::max(pieces, std::ceil(cells));
  }
  // Never more pieces than the cells of the grid along its sides: a segment that leaves the grid
  // counts its outside in the border cells.
  const double most = static_cast<double>(longGrid_.size[0]) + longGrid_.size[1] + longGrid_.size[2];
  const int64_t n = finite ? static_cast<int64_t>(std::min(pieces, most)) : 1;
  double from[3] = {a[0], a[1], a[2]};
  for (int64_t k = 1; k <= n; ++k) {
    double to[3];
    const double t = static_cast<double>(k) / static_cast<double>(n);
    for (int i = 0; i < 3; ++i) to[i] = k == n ? b[i] : a[i] + (b[i] - a[i]) * t;
    // The piece between the points, widened by far more than their rounding (a few units in the
    // last place of the ends' coordinates) and kept inside the whole box.
    double pieceLo[3], pieceHi[3];
    for (int i = 0; i < 3; ++i) {
      const double slack = finite ? (std::fabs(a[i]) + std::fabs(b[i])) * 0x1p-40 : 0.0;
      pieceLo[i] = finite ? std::max(lo[i], std::min(from[i], to[i]) - slack) : lo[i];
      pieceHi[i] = finite ? std::min(hi[i], std::max(from[i], to[i]) + slack) : hi[i];
    }
    patch_copy3(from, to);
    float piece[6];
    screened_floats_below(pieceLo, pieceHi, piece);
    int32_t ca[3], cb[3];
    longGrid_.span(pieceLo, pieceHi, ca, cb);
    for (int32_t z = ca[2]; z <= cb[2]; ++z) {
      for (int32_t y = ca[1]; y <= cb[1]; ++y) {
        for (int32_t x = ca[0]; x <= cb[0]; ++x) {
          int32_t* head = &longHeads_[longGrid_.index(x, y, z)];
          // A cell the previous piece met already holds the item first: its entry takes in the
          // piece instead.
          if (*head >= 0 && entries_[static_cast<size_t>(*head)].item == tag) {
            float* held = entries_[static_cast<size_t>(*head)].box;
            for (int j = 0; j < 6; ++j) held[j] = std::min(held[j], piece[j]);
            continue;
          }
          const int32_t e = take();
          Entry& entry = entries_[static_cast<size_t>(e)];
          entry.item = tag;
          entry.next = *head;
          patch_copy6(entry.box, piece);
          *head = e;
          ++longs_[static_cast<size_t>(place)].entries;
        }
      }
    }
  }
}

bool PatchRecordCells::local(const double* lo, const double* hi) const {
  if (!spanned_) {
    for (int i = 0; i < 3; ++i) {
      int64_t a = 0, b = -1;
      if (numbers_) a = clamp_cell((lowest_[i] - origin_[i]) / cell_), b = clamp_cell((highest_[i] - origin_[i]) / cell_);
      if (oddLo_[i] <= oddHi_[i]) {
        if (numbers_) a = std::min(a, oddLo_[i]), b = std::max(b, oddHi_[i]);
        else a = oddLo_[i], b = oddHi_[i];
      }
      filedLo_[i] = a, filedHi_[i] = b;
    }
    spanned_ = true;
  }
  // The box's cells cover the filed range when its low cell is at or below the range's low cell
  // and its high cell at or above the range's high cell: compared on the cell coordinates before
  // the floor and the clamp (the clamp's ends cover everything on their side).
  bool all = true;
  for (int i = 0; i < 3; ++i) {
    if (!(lo[i] <= hi[i])) return false;
    const double a = (lo[i] - origin_[i]) / cell_, b = (hi[i] - origin_[i]) / cell_;
    all = all && (filedLo_[i] == kCellLimit || !(a >= static_cast<double>(filedLo_[i] + 1))) &&
          (filedHi_[i] == -kCellLimit || b >= static_cast<double>(filedHi_[i]));
  }
  return !all;
}

template <bool Longs, class Gone, class Give>
void PatchRecordCells::walk(const PatchCellGrid& grid, int32_t* heads, const double* lo, const double* hi, const Gone& gone,
                            const Give& give) const {
  int32_t a[3], b[3];
  grid.span(lo, hi, a, b);
  const size_t cells = static_cast<size_t>(b[0] - a[0] + 1) * static_cast<size_t>(b[1] - a[1] + 1) *
                       static_cast<size_t>(b[2] - a[2] + 1);
  auto item_of = [&](const Entry& entry) { return Longs ? longs_[entry.item - kLong].item : entry.item; };
  if (cells > held_) {
    // A box over more cells than there are entries: the entries screened one by one cost less
    // (a free one holds no item).
    for (const Entry& entry : entries_) {
      if (entry.item == kFreeEntry || (entry.item >= kLong) != Longs) continue;
      const uint32_t item = item_of(entry);
      if (!gone(item)) give(entry, static_cast<int32_t>(&entry - entries_.data()), item);
    }
    return;
  }
  // The cells of a row along x are side by side, the rows of a layer a row's length apart.
  const size_t row = static_cast<size_t>(grid.size[0]), layer = row * static_cast<size_t>(grid.size[1]);
  const size_t length = static_cast<size_t>(b[0] - a[0]) + 1;
  int32_t* first = heads + grid.index(a[0], a[1], a[2]);
  for (int32_t z = a[2]; z <= b[2]; ++z, first += layer) {
    int32_t* cells = first;
    for (int32_t y = a[1]; y <= b[1]; ++y, cells += row) {
      for (int32_t* cell = cells; cell != cells + length; ++cell) {
        int32_t* link = cell;
        while (*link >= 0) {
          const int32_t e = *link;
          Entry& entry = entries_[static_cast<size_t>(e)];
          const uint32_t item = item_of(entry);
          if (gone(item)) {
            // Unlinked, and free for the next record filed.
            unlink(link, e);
            continue;
          }
          link = &entry.next;
          give(entry, e, item);
        }
      }
    }
  }
}

template <class Gone>
void PatchRecordCells::gather(const double* lo, const double* hi, std::vector<uint64_t>* out, const Gone& gone) const {
  const PatchScreenFloatBox screen(lo, hi);
  walk<false>(grid_, heads_.data(), lo, hi, gone, [&](const Entry& entry, int32_t e, uint32_t item) {
    if (screen.meets(entry.box)) out->push_back(found(item, static_cast<uint32_t>(e)));
  });
  // The long items' cells, when any holds one.
  if (longs_.size() == static_cast<size_t>(freeLongs_)) return;
  // A long item met in several cells is given at the first: stamped with this search's number
  // (all stamps cleared when the numbers run out).
  if (++stamp_ == 0) {
    for (Long& filed : longs_) filed.stamp = 0;
    stamp_ = 1;
  }
  walk<true>(longGrid_, longHeads_.data(), lo, hi, gone, [&](const Entry& entry, int32_t, uint32_t item) {
    Long& filed = longs_[entry.item - kLong];
    if (filed.stamp == stamp_ || !screen.meets(entry.box)) return;
    filed.stamp = stamp_;
    out->push_back(found(item, entry.item));
  });
}

namespace {

// Every live record, for a box too large for the cells; false, as the searches answer then. Reads
// the records not yet used up when last asked, and those made since, instead of every record made:
// near an apex the boxes hold everything filed again and again while the used-up records pile up.
bool all_live_records(const VornPatchFaceter* f, std::vector<uint32_t>* out) {
  out->clear();
  PatchFrontIndex& ix = f->index;
  const uint32_t count = f->recordCount();
  if (ix.unusedListed > count) ix.unused.clear(), ix.unusedListed = 0;
  for (uint32_t r = ix.unusedListed; r < count; ++r) ix.unused.push_back(r);
  ix.unusedListed = count;
  // Used-up records never come back; a record not used up may still lack a live segment.
  size_t kept = 0;
  for (const uint32_t r : ix.unused) {
    if (front_record(f, r)[1] < 0) continue;
    ix.unused[kept++] = r;
    if (front_segment_live(f, r)) out->push_back(r);
  }
  ix.unused.resize(kept);
  return false;
}

}  // namespace

namespace {

// The margin of the wide box about a box along each axis: the box's own width that way, at least
// `least` (half a nominal cell, and the tolerance: the asks pad their boxes by up to twice that)
// and at most four times that. Not the box's largest side every way: a long thin triangle (along a
// cone's generators, or across the gap between two finely cut holes) grown so would take in whole
// stretches of the short sides around it, which every ask of the advance screens, the more of them
// the more finely those sides are cut. Nor its full width along a long side: the next triangle
// across such a gap shares the long side, and lies within a few cells of it, while a margin of the
// gap's width each way gathered the sides of the holes around, a share of the front that grows as
// the holes are cut finer.
constexpr double kMostMargin = 4.0;
void wide_margin(const double* lo, const double* hi, double least, double* margin) {
  for (int i = 0; i < 3; ++i) margin[i] = std::min(std::max(hi[i] - lo[i], least), kMostMargin * least);
}

// The least width along one axis of a box whose wide box (see wide_margin) is at least half the
// kept box's width: a list kept from a larger triangle would cost each ask of a much smaller one
// the records of the whole larger box. The wide width of a box of width x is x + 2 margin(x), which
// grows with x: 3x between least and four times that, x plus twice the margin's end on either side.
double narrowest_served(double keptWidth, double least) {
  const double half = keptWidth / 2, most = kMostMargin * least;
  if (half <= 3 * least) return half - 2 * least;
  if (half <= 3 * most) return half / 3;
  return half - 2 * most;
}

// Whether a record is used up for good, as the cells ask of every record they hold. A record's node
// is never negative, so its segment is live exactly when it has a next record: one read of the
// front instead of two in a row.
struct RecordGone {
  const VornPatchFaceter* f;
  bool operator()(uint32_t r) const { return front_record(f, r)[1] < 0; }
};

// How near_list answers for a box.
enum class NearList { kAll, kAlone, kKept };

// Makes the kept list hold the box when it can (kKept: the list is live and up to date). kAlone:
// the box alone was gathered into out and boxes (a wider box would reach past what is filed).
// kAll: the box is too large for the cells, and out has every live record.
NearList near_list(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out,
                   std::vector<double>* boxes) {
  out->clear();
  if (boxes) boxes->clear();
  index_records(f);
  PatchFrontIndex& ix = f->index;
  // Used-up records never come back: the cells drop them as the searches meet them.
  const RecordGone gone{f};
  // A box inside the last wide one, and not much narrower, is local as that was: records filed
  // since were added to its list, and those used up since are dropped from it here.
  const double* narrowest = ix.nearNarrowest;
  if (!(ix.nearValid && patch_box_inside(lo, hi, ix.nearLo, ix.nearHi) &&
        (hi[0] - lo[0] >= narrowest[0]) & (hi[1] - lo[1] >= narrowest[1]) & (hi[2] - lo[2] >= narrowest[2]))) {
    if (!ix.records.ready()) {
      all_live_records(f, out);
      return NearList::kAll;
    }
    // Wider by the box's width along each axis (see wide_margin): an advance first asks about its
    // whole candidate triangle, and its later asks (the sides, the apex moved to a nearer node,
    // the crossings) fall inside, and so does the next advance's triangle about every second time,
    // which then screens the list instead of walking the cells again. Wider by a sixteenth, nearly
    // every advance gathered anew; by twice the width, the longer screens cost more than the
    // gathers saved. The wide box is local whenever the box is but near the ends of what is
    // filed, where the box alone is gathered.
    const double least = std::max(0.5 * ix.records.cell(), f->tolerance);
    double margin[3];
    wide_margin(lo, hi, least, margin);
    const double wideLo[3] = {lo[0] - margin[0], lo[1] - margin[1], lo[2] - margin[2]};
    const double wideHi[3] = {hi[0] + margin[0], hi[1] + margin[1], hi[2] + margin[2]};
    if (!ix.records.local(wideLo, wideHi)) {
      if (!ix.records.local(lo, hi)) {
        all_live_records(f, out);
        return NearList::kAll;
      }
      ix.nearValid = false;
      ++ix.nearVersion;
      ix.found.clear();
      ix.records.gather(lo, hi, &ix.found, gone);
      sort_unique(&ix.found);
      for (uint64_t r : ix.found) {
        out->push_back(item_key(r));
        if (boxes) {
          const float* b = ix.records.box(r);
          boxes->insert(boxes->end(), b, b + 6);
        }
      }
      return NearList::kAlone;
    }
    ix.found.clear();
    ix.records.gather(wideLo, wideHi, &ix.found, gone);
    sort_unique(&ix.found);
    const size_t count = ix.found.size();
    ix.nearRecords.resize(count);
    ix.nearBoxes.resize(6 * count);
    for (size_t k = 0; k < count; ++k) {
      const float* box = ix.records.box(ix.found[k]);
      double* near = &ix.nearBoxes[6 * k];
      near[0] = box[0], near[1] = box[1], near[2] = box[2], near[3] = box[3], near[4] = box[4], near[5] = box[5];
      ix.nearRecords[k] = item_key(ix.found[k]);
    }
    patch_copy3(ix.nearLo, wideLo);
    patch_copy3(ix.nearHi, wideHi);
    for (int i = 0; i < 3; ++i) ix.nearNarrowest[i] = narrowest_served(wideHi[i] - wideLo[i], least);
    ix.nearValid = true;
    ++ix.nearVersion;
    ix.nearChecked = ix.frontChanges;
    return NearList::kKept;
  }
  // Records are made and used up only by changes of the front: with none since the last
  // screening, the list holds live records only (the many asks of one advance come between two
  // changes).
  if (ix.nearChecked == ix.frontChanges) return NearList::kKept;
  size_t kept = 0;
  const size_t near = ix.nearRecords.size();
  for (size_t k = 0; k < near; ++k) {
    const uint32_t r = ix.nearRecords[k];
    if (!front_segment_live(f, r)) continue;
    ix.nearRecords[kept] = r;
    patch_copy6(&ix.nearBoxes[6 * kept], &ix.nearBoxes[6 * k]);
    ++kept;
  }
  ix.nearRecords.resize(kept);
  ix.nearBoxes.resize(6 * kept);
  ix.nearChecked = ix.frontChanges;
  ++ix.nearVersion;
  return NearList::kKept;
}

}  // namespace

bool front_records_near(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out,
                        std::vector<double>* boxes) {
  const NearList answer = near_list(f, lo, hi, out, boxes);
  if (answer != NearList::kKept) return answer == NearList::kAlone;
  PatchFrontIndex& ix = f->index;
  // The box in locals: the appends below could write where lo and hi point, so the compiler would
  // read them again for every record.
  const PatchScreenBox box(lo, hi);
  const size_t near = ix.nearRecords.size();
  const uint32_t* records = ix.nearRecords.data();
  for (size_t k = 0; k < near; ++k) {
    if (!box.meets(&ix.nearBoxes[6 * k])) continue;
    out->push_back(records[k]);
    if (boxes) boxes->insert(boxes->end(), &ix.nearBoxes[6 * k], &ix.nearBoxes[6 * k] + 6);
  }
  return true;
}

bool front_records_meeting(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint64_t>* out) {
  out->clear();
  index_records(f);
  const PatchRecordCells& cells = f->index.records;
  if (!cells.ready() || !cells.local(lo, hi)) return false;
  cells.gather(lo, hi, out, RecordGone{f});
  return true;
}

PatchRecordList front_records_list(const VornPatchFaceter* f, const double* lo, const double* hi, std::vector<uint32_t>* out,
                                   std::vector<double>* boxes) {
  PatchRecordList list;
  const NearList answer = near_list(f, lo, hi, out, boxes);
  if (answer == NearList::kAll) return list;
  const PatchFrontIndex& ix = f->index;
  if (answer == NearList::kAlone) {
    list.records = out, list.boxes = boxes, list.lo = lo, list.hi = hi;
    return list;
  }
  list.records = &ix.nearRecords, list.boxes = &ix.nearBoxes, list.lo = ix.nearLo, list.hi = ix.nearHi;
  list.version = ix.nearVersion;
  return list;
}

void PatchPointCells::build(const std::vector<double>& points, double cell, size_t most) {
  const size_t count = points.size() / 3;
  // A point with a coordinate that is no number lies in no box: it is left out.
  auto number = [&](size_t g) { return !std::isnan(points[3 * g] + points[3 * g + 1] + points[3 * g + 2]); };
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (size_t g = 0; g < count; ++g) {
    if (!number(g)) continue;
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], points[3 * g + i]), hi[i] = std::max(hi[i], points[3 * g + i]);
  }
  grid_.reset(lo, hi, cell, most);
  const uint32_t kNone = ~uint32_t{0};
  std::vector<uint32_t> cellOf(count, kNone);
  starts_.assign(grid_.cells() + 1, 0);
  for (size_t g = 0; g < count; ++g) {
    if (!number(g)) continue;
    const double* p = &points[3 * g];
    cellOf[g] = static_cast<uint32_t>(grid_.index(grid_.at(0, p[0]), grid_.at(1, p[1]), grid_.at(2, p[2])));
    ++starts_[cellOf[g] + 1];
  }
  for (size_t c = 0; c + 1 < starts_.size(); ++c) starts_[c + 1] += starts_[c];
  const size_t filed = starts_.back();
  items_.resize(filed);
  // Filled from each cell's start, which then ends where the cell ends; shifted back after.
  for (size_t g = 0; g < count; ++g) {
    if (cellOf[g] != kNone) items_[starts_[cellOf[g]]++] = static_cast<uint32_t>(g);
  }
  for (size_t c = starts_.size() - 1; c > 0; --c) starts_[c] = starts_[c - 1];
  starts_[0] = 0;
  // Each cell's points by their first coordinate: the cells of a row along it follow each other,
  // so a row's points are in that order too. A cell of one point or none is left as it is (the
  // points lie on a surface through a block of cells, which leaves many such cells).
  const size_t cells = grid_.cells();
  for (size_t c = 0; c < cells; ++c) {
    if (starts_[c + 1] - starts_[c] < 2) continue;
    std::sort(items_.begin() + starts_[c], items_.begin() + starts_[c + 1],
              [&](uint32_t a, uint32_t b) { return points[3 * static_cast<size_t>(a)] < points[3 * static_cast<size_t>(b)]; });
  }
  xs_.resize(filed);
  yz_.resize(2 * filed);
  for (size_t k = 0; k < filed; ++k) {
    const double* p = &points[3 * static_cast<size_t>(items_[k])];
    xs_[k] = p[0], yz_[2 * k] = p[1], yz_[2 * k + 1] = p[2];
  }
}

namespace {
// Rows of up to this many points are stepped through to the box's low x; longer ones halved.
constexpr uint32_t kPointsStepped = 16;
}  // namespace

bool PatchPointCells::gather(const double* lo, const double* hi, int64_t most, std::vector<uint32_t>* out) const {
  if (!((lo[0] <= hi[0]) & (lo[1] <= hi[1]) & (lo[2] <= hi[2]))) return false;
  int32_t a[3], b[3];
  grid_.span(lo, hi, a, b);
  const int64_t cells = int64_t{b[0] - a[0] + 1} * (b[1] - a[1] + 1) * (b[2] - a[2] + 1);
  if (cells > most) return false;
  // The cells of a row along x are side by side, and so are their points, in the order of their
  // x: the points of a row within the box's x are one run. The rows of a layer
  // are a row's length apart.
  const size_t row = static_cast<size_t>(grid_.size[0]), layer = row * static_cast<size_t>(grid_.size[1]);
  const size_t length = static_cast<size_t>(b[0] - a[0]) + 1;
  const uint32_t* starts = starts_.data();
  const uint32_t* items = items_.data();
  const double* xs = xs_.data();
  const double* yz = yz_.data();
  // The box in locals: the appends could write where lo and hi point.
  const double l0 = lo[0], l1 = lo[1], l2 = lo[2], h0 = hi[0], h1 = hi[1], h2 = hi[2];
  size_t first = grid_.index(a[0], a[1], a[2]);
  for (int32_t z = a[2]; z <= b[2]; ++z, first += layer) {
    size_t cell = first;
    for (int32_t y = a[1]; y <= b[1]; ++y, cell += row) {
      const uint32_t end = starts[cell + length];
      uint32_t k = starts[cell];
      // The run's start: stepped to over a short row, halved to over a long one (cells much wider
      // than the points' spacing, as on a face whose patches are long and narrow, hold rows of
      // thousands, most of them below the box).
      if (end - k > kPointsStepped) {
        k = static_cast<uint32_t>(std::lower_bound(xs + k, xs + end, l0) - xs);
      } else {
        while (k < end && xs[k] < l0) ++k;
      }
      for (; k < end && xs[k] <= h0; ++k) {
        const double* p = yz + 2 * static_cast<size_t>(k);
        if ((p[0] >= l1) & (p[0] <= h1) & (p[1] >= l2) & (p[1] <= h2)) out->push_back(items[k]);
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
      // Cells of twice a side's usual length: a new side's box meets a row or two of them, read
      // only within its x. Their number stays within a few per grid point, as the records' do.
      ix.gridCells.build(f->gridPoints, ix.records.cell(), 4 * static_cast<size_t>(count) + 4096);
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
    ix.uvCells = KeyTable<PatchUVCell>();
    ix.uvNodes.clear();
    ix.unsetNodes.clear();
    ix.indexedNodes = 0;
  }
  for (uint32_t n = ix.indexedNodes; n < total; ++n) {
    const double* q = f->uvOf(n);
    int64_t cu, cv;
    if (q[0] == kVornUnset || q[1] == kVornUnset || !uv_cell(q, &cu, &cv)) ix.unsetNodes.push_back(n);
    else {
      PatchUVCell& cell = ix.uvCells[uv_key(cu, cv)];
      if (cell.node < 0) cell.node = static_cast<int32_t>(n);
      else ix.uvNodes.push(&cell.more, n);
    }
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
        const PatchUVCell* cell = ix.uvCells.find(uv_key(cu, cv));
        if (!cell) continue;
        consider(static_cast<uint32_t>(cell->node));
        for (int32_t e = cell->more; e >= 0;) {
          const PatchListPool::Entry& entry = ix.uvNodes.entries[static_cast<size_t>(e)];
          consider(entry.item);
          e = entry.next;
        }
      }
    }
  }
  return best;
}
