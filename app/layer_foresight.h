// What one layer asks for, foreseen from its section before it is drawn. A hatch spacing or stripe
// width mistyped by powers of ten asks a single layer for billions of hatches (-hatch 0.1 -width 1 in
// micrometres on a 10 mm cube: some 10^5 lines cut into 10^4 stripes), and an offset of hundreds of
// millimetres rounds every sharp corner of a section with thousands of points: no memory holds either,
// and the size estimate of the whole file must build such a layer before it can weigh it.
#pragma once

#include "app/hatch_cells.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornBox.h"

// The most hatch vectors one layer's fill may write. A layer's text (40 bytes or so a vector) waits in
// memory for its turn in the file, and a stripe fill holds its hatches (32 bytes a vector) until all its
// stripes are cut: 20 million vectors are about 1.5 GB. The largest sound layers come nowhere near: a
// plate 2000 mm square, solid, hatched 0.12 mm apart in 30 mm stripes is about 1.1 million.
constexpr double kMaxLayerHatches = 2e7;

// The most steps (edges and lines gone over) one layer's fill may take, a minute or two's work. Cells
// that each turn their hatches by -theta are hatched one by one, each going over the edges that reach
// it and its own lines: 1 mm cells over a 250 mm plate with a section of 10,000 edges are some 10^6.
constexpr double kMaxLayerFillSteps = 2e10;

// The most points one offset of a layer's section (a contour, or the hatched region) may put on the
// arcs round its corners, as many as a fill's hatches. At the default offsets a corner takes a few dozen;
// 10,000 sharp teeth moved 1000 mm outwards take some 35 million.
constexpr double kMaxOffsetArcPoints = 2e7;

// A layer's fill as foreseen: the hatch vectors it writes (no more than this) and the steps it takes
// (about this many).
struct FillForesight {
    double hatches = 0.0;
    double steps = 0.0;
};

// Stripes `width` wide, one every `step` along x, hatched along x at `spacing` (in the region's unit).
FillForesight foresee_stripe_fill(const VornVec<double>& region, double spacing, double width, double step);

// The chessboard `grid` over the region's box (vorn_chess_grid from vorn_chess_corner), hatched at
// `spacing`: the k-th cell visited at k x theta degrees (along x in every cell for theta 0).
FillForesight foresee_chess_fill(const VornVec<double>& region, const VornBox2& box, const VornCellGrid& grid,
                                 double spacing, double theta);
