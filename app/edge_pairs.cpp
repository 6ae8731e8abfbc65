// Near pairs of a polygon's edges by a grid of cells.
#include "app/edge_pairs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vorn/core/vorn_thread_own.h"

namespace {

// Cell entries allowed per edge before the grid is made coarser: long edges lying across many cells
// (a plate's outline turned by the layer's angle) must not cost more than the edges themselves.
constexpr uint64_t kEntriesPerEdge = 4;
constexpr uint32_t kMaxCellsPerSide = 1u << 15;
// Up to this many edges the plain sweep (one cell) is quicker than laying out a grid.
constexpr uint32_t kGridFrom = 256;

}  // namespace

// The arrays of the thread's last finished set, kept for its next one: a layer's sections build a set
// several times over, and arrays of many megabytes taken afresh each time cost more in first touches
// of their pages than the pairs cost to find. A set made while another is alive starts empty.
struct VornEdgePairs::Arrays {
    std::vector<Box> box;
    std::vector<uint32_t> cellStart, cellEdges;
};

VornEdgePairs::Arrays& VornEdgePairs::spare() { return vorn_thread_own<Arrays, Arrays>(); }

void VornEdgePairs::trade(Arrays& arrays)
{
    arrays.box.swap(box_);
    arrays.cellStart.swap(cellStart_);
    arrays.cellEdges.swap(cellEdges_);
}

void VornEdgePairs::releaseSpare()
{
    spare() = Arrays();
}

VornEdgePairs::~VornEdgePairs()
{
    Arrays& kept = spare();
    if (kept.box.capacity() < box_.capacity()) trade(kept);
}

VornEdgePairs::VornEdgePairs(const double* xy, const uint32_t* next, uint32_t n, double grow) : grow_(grow)
{
    trade(spare());
    box_.resize(n);
    bool finite = std::isfinite(grow);
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    for (uint32_t e = 0; e < n; ++e) {
        const double* a = xy + 2 * e;
        const double* b = xy + 2 * next[e];
        const Box box{std::min(a[0], b[0]), std::max(a[0], b[0]), std::min(a[1], b[1]), std::max(a[1], b[1])};
        box_[e] = box;
        finite = finite && std::isfinite(box.xlo) && std::isfinite(box.xhi) && std::isfinite(box.ylo) &&
                 std::isfinite(box.yhi);
        xlo = e ? std::min(xlo, box.xlo) : box.xlo;
        xhi = e ? std::max(xhi, box.xhi) : box.xhi;
        ylo = e ? std::min(ylo, box.ylo) : box.ylo;
        yhi = e ? std::max(yhi, box.yhi) : box.yhi;
    }
    uint32_t nx = 1, ny = 1;
    double w = 0.0, h = 0.0;
    // Cells about as many as edges; with a coordinate that is not finite, one cell (the plain sweep).
    if (finite && n > kGridFrom) {
        x0_ = xlo - grow;
        y0_ = ylo - grow;
        w = (xhi + grow) - x0_;
        h = (yhi + grow) - y0_;
        const double side = std::max({std::sqrt(w * h / n), w / n, h / n});
        if (side > 0.0 && std::isfinite(side)) {
            nx = static_cast<uint32_t>(std::clamp(std::ceil(w / side), 1.0, double(kMaxCellsPerSide)));
            ny = static_cast<uint32_t>(std::clamp(std::ceil(h / side), 1.0, double(kMaxCellsPerSide)));
        }
    }
    for (;;) {
        cellW_ = w > 0.0 ? w / nx : 1.0;
        cellH_ = h > 0.0 ? h / ny : 1.0;
        place(nx, ny, false);
        if (entries_ <= kEntriesPerEdge * n + 4096 || (nx == 1 && ny == 1)) break;
        nx = (nx + 1) / 2;
        ny = (ny + 1) / 2;
    }
    place(nx, ny, true);
}

uint32_t VornEdgePairs::column(double x) const
{
    const double c = std::floor((x - x0_) / cellW_);
    return c <= 0.0 ? 0 : (c >= nx_ - 1 ? nx_ - 1 : static_cast<uint32_t>(c));
}

uint32_t VornEdgePairs::row(double y) const
{
    const double r = std::floor((y - y0_) / cellH_);
    return r <= 0.0 ? 0 : (r >= ny_ - 1 ? ny_ - 1 : static_cast<uint32_t>(r));
}

VornEdgePairs::Span VornEdgePairs::spanOf(const Box& b) const
{
    return {column(b.xlo - grow_), column(b.xhi + grow_), row(b.ylo - grow_), row(b.yhi + grow_)};
}

uint32_t VornEdgePairs::cellOfCorner(const Box& a, const Box& b) const
{
    return column(std::max(a.xlo, b.xlo) - grow_) * ny_ + row(std::max(a.ylo, b.ylo) - grow_);
}

// Cells are numbered column by column, so that the boxes one column reads stay in the cache.
// Counts the cell entries of an nx by ny grid, or (fill, on the grid last counted) lays the edges into
// the cells.
void VornEdgePairs::place(uint32_t nx, uint32_t ny, bool fill)
{
    nx_ = nx;
    ny_ = ny;
    cells_ = nx * ny;
    const uint32_t n = static_cast<uint32_t>(box_.size());
    if (cells_ == 1) {
        entries_ = n;
        if (fill) {
            // The plain sweep, in its order also where a coordinate is not a number.
            std::vector<std::pair<double, uint32_t>> byLeft(n);
            for (uint32_t e = 0; e < n; ++e) byLeft[e] = {box_[e].xlo, e};
            std::sort(byLeft.begin(), byLeft.end());
            cellStart_ = {0, n};
            cellEdges_.resize(n);
            for (uint32_t r = 0; r < n; ++r) cellEdges_[r] = byLeft[r].second;
        }
        return;
    }
    entries_ = 0;
    if (!fill) {
        for (uint32_t k = 0; k < n; ++k) {
            const Span s = spanOf(box_[k]);
            entries_ += static_cast<uint64_t>(s.c1 - s.c0 + 1) * (s.r1 - s.r0 + 1);
        }
        return;
    }
    // The spans are found again rather than kept from the count: an array of them per edge would
    // cost more memory than finding them costs time.
    cellStart_.assign(cells_ + 1, 0);
    for (uint32_t e = 0; e < n; ++e) {
        const Span s = spanOf(box_[e]);
        for (uint32_t c = s.c0; c <= s.c1; ++c)
            for (uint32_t r = s.r0; r <= s.r1; ++r) ++cellStart_[c * ny + r + 1];
    }
    for (uint32_t c = 0; c < cells_; ++c) cellStart_[c + 1] += cellStart_[c];
    cellEdges_.resize(cellStart_[cells_]);
    std::vector<uint32_t> at(cellStart_.begin(), cellStart_.end() - 1);
    for (uint32_t e = 0; e < n; ++e) {
        const Span s = spanOf(box_[e]);
        for (uint32_t c = s.c0; c <= s.c1; ++c)
            for (uint32_t r = s.r0; r <= s.r1; ++r) cellEdges_[at[c * ny + r]++] = e;
    }
    // Each cell in the sweep's order (all coordinates are finite here, so the order is total).
    const auto before = [this](uint32_t a, uint32_t b) {
        return box_[a].xlo < box_[b].xlo || (box_[a].xlo == box_[b].xlo && a < b);
    };
    for (uint32_t c = 0; c < cells_; ++c)
        std::sort(cellEdges_.begin() + cellStart_[c], cellEdges_.begin() + cellStart_[c + 1], before);
}
