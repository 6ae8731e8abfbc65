// uv_sampling: where a face's parameter domain needs interior points. The parameter box is split into
// cells, in u or in v, until each is flat enough to be one pair of triangles within the chord
// tolerance; the centres of flat cells that were split both ways become samples. Their cells' sides
// give the stretch of v in the triangulation's plane (uv_stretch.h), and the finest cell counts along
// u and v the one stretch that makes the finest cells square, used where no cell was sampled.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class VornSurface;
class VornUVCreases;

// Why a face fails whose surface needs more samples than one face may take for the tolerance (the
// sampler's bounds, and the faceter's on its parameter bounds and triangulation).
constexpr const char* kNeedsMoreSamples = "the surface needs more samples than a face may take for the tolerance";

// 1 when the unit normal of the surface at (u, v) lies within about 25 degrees of the line of n
// (either way), and also where the surface has no usable normal (nothing to disagree with).
int vorn_normals_agree(const double* n, const VornSurface* surface, double u, double v);
// 1 when the turn from a->b to b->c has a cosine above limit; a zero step counts as a right angle.
int vorn_is_straight(const double* a, const double* b, const double* c, double limit);

class VornUVSampler {
public:
  // The arrays start with the buffers the last sampler of the thread left (vorn_thread_spare.h).
  VornUVSampler(const VornSurface* surface, double tolerance, double cosine);
  ~VornUVSampler();
  VornUVSampler(const VornUVSampler&) = delete;
  VornUVSampler& operator=(const VornUVSampler&) = delete;
  // Keeps a buffer of samples taken from a sampler (its elements dropped) for the thread's next
  // sampler, when it is larger than the one kept.
  static void keepSamples(std::vector<double>* samples);

  // Where a cell lies against the face: wholly outside it (the cell is not split), across its
  // loops, or wholly inside and clear of them.
  enum Place { kOutside, kAcross, kInside };
  // Optional: the place of a cell; without it every cell is across. A cell inside the face has
  // only inside cells within it, which are not asked again.
  std::function<Place(double ua, double va, double ub, double vb)> placeCell;
  // Optional: the centre of a flat cell across the loops is a sample only where it answers true
  // (inside the face); a centre of an inside cell always is.
  std::function<bool(double u, double v)> keepCentre;
  // Optional: the surface's crease lines in its own parameters. A cell across one that is not flat
  // is split on the line, not at its middle: the halves beside a crease never come out flat, and
  // halving them on went down to the tolerance in rows along the line.
  const VornUVCreases* creases = nullptr;
  // Most cells one sampling may test: sixteen million is several times what a sphere needs at a
  // millionth of its size, so only a surface with a jump, or a tolerance no sane part asks for,
  // reaches it.
  uint64_t maxCells = uint64_t(1) << 24;
  // Most samples one sampling may give (the points a face may take).
  uint64_t maxSamples = UINT64_MAX;
  // Most samples a sampling may be foreseen to need (foresees), beyond the margin the look ahead
  // keeps; unlike maxSamples it does not bound the samples taken.
  uint64_t maxForeseenSamples = UINT64_MAX;
  // A sampling that has tested this many cells is large enough to be worth foreseeing (foresees):
  // when the box is foreseen to pass the bounds the sampling fails at once instead of after
  // millions of cells.
  uint64_t foreseeAfter = uint64_t(1) << 16;

  // Samples the box (u-min, v-min, u-max, v-max). False, with failure() set, when the box is empty
  // or the splitting ran away (more cells or a deeper chain than any sane surface and tolerance need).
  bool sample(const double* box);

  // Whether the box may be sampled within the bounds as far as a coarse look foresees (see
  // vorn_foresee_cells); false, with failure() set, when not. Costs a few thousand evaluations.
  bool foresees(const double* box);

  // u, v per sample, in the order of the splitting (lower half first).
  std::vector<double> samples;
  // Per sample, the sides in u and in v of the cell it is the centre of.
  std::vector<double> cellSides;
  // Per sample, how wide its cell is in space: the shorter of its longer side along u and its longer
  // side along v.
  std::vector<double> cellSpans;
  // Per sample, 1 when its cell lies wholly inside the face: it is clear of the loops by at least
  // half the cell's shorter side, in any stretch of v.
  std::vector<char> insideCell;
  uint64_t cellsU = 1, cellsV = 1;
  // The factor for v that makes the finest cells square: (cellsV / height) / (cellsU / width).
  double vFactor = 1.0;
  const char* failure() const { return why; }
  // Cells the last sampling tested.
  uint64_t cellsTested() const { return cells; }

private:
  // A surface point of the splitting, with its normal once asked for: a corner is shared by the
  // cells on both sides of a split and by their children, and is evaluated once.
  struct Corner {
    double p[3];
    double n[3];
    double normalLength;
    int normal;  // 0 not evaluated yet, 1 evaluated, -1 the surface has none there
  };
  // One cell: its corners (u-min v-min, u-min v-max, u-max v-min, u-max v-max), and the middles
  // of its sides the split before it already evaluated (null where not: u sides at um, v sides
  // at vm).
  struct Cell {
    double ua, va, ub, vb;
    Corner* corner[4];
    const double* uMiddle[2];
    const double* vMiddle[2];
  };
  // Tests the cell and accepts or splits it; sets its finest counts of cells.
  // budget: how often more along this chain of splits the corner normals may refuse a cell.
  void sampleCell(int budget, bool splitU, bool splitV, uint64_t* countU, uint64_t* countV, const Cell& cell,
                  Place place, int depth);
  // vorn_normals_agree for a corner, evaluating its normal on first use.
  bool cornerAgrees(const double* n, Corner* corner, double u, double v) const;
  // cornerAgrees for corner q of the cell, the normal of a corner on a crease line taken on the
  // cell's side of it: the surfaces turn there, and the other side's normal refused flat cells
  // beside the line until the budget ran out, crowding samples along it.
  bool cornerAgreesBeside(const double* n, const Cell& cell, int q) const;
  // The corner's surface normal at (u, v) and its length, or the mark that it has none.
  void evaluateCornerNormal(Corner* corner, double u, double v) const;
  // Distance of m from the chord x-y, or from x when the chord is shorter than the tolerance;
  // passes when it is below the tolerance and m's foot lies on the chord.
  bool chordTest(const double* x, const double* y, const double* m, double* deviation) const;
  void fail(const char* what);
  // vorn_foresee_cells of the box, cells placed outside the face (placeCell) counting none.
  void foreseeCells(double* leaves, double* twoWay) const;
  // Room for eight times the samples so far (at least 1024).
  void makeRoom();

  const VornSurface* surface;
  double tol;
  double cosine;
  uint64_t cells = 0;
  double box[4] = {0.0, 0.0, 0.0, 0.0};
  const char* why = nullptr;
};
