// The pairs of a polygon's edges that lie near each other, found through a grid of cells so that a
// section of thousands of loops side by side costs about as much per edge as a section of one.
#pragma once

#include <cstdint>
#include <vector>

// Edge i runs from point i to point next[i] (points as x, y pairs). The pairs are those a sweep by left
// end compares: f after e in the order of (left end, edge index), f's left end no farther right than
// e's right end + grow, and their y ranges no farther apart than grow. They are found cell by cell,
// each pair once, in no fixed order; a caller that needs the sweep's order sorts them.
class VornEdgePairs {
public:
    VornEdgePairs(const double* xy, const uint32_t* next, uint32_t n, double grow);
    // Hands the arrays back to the thread for its next set of pairs.
    ~VornEdgePairs();
    // Gives back the arrays the thread keeps for its next set: a caller done with a run of sets (a
    // layer's offsets) that goes on to other work.
    static void releaseSpare();
    VornEdgePairs(const VornEdgePairs&) = delete;
    VornEdgePairs& operator=(const VornEdgePairs&) = delete;

    // Calls visit(e, f) for each pair (e before f in the sweep's order) until it answers true; answers
    // whether one did.
    template <typename Visit>
    bool forEach(Visit visit) const
    {
        for (uint32_t c = 0; c + 1 < cellStart_.size(); ++c) {
            const uint32_t begin = cellStart_[c], end = cellStart_[c + 1];
            for (uint32_t i = begin; i < end; ++i) {
                const uint32_t a = cellEdges_[i];
                const Box& ea = box_[a];
                for (uint32_t j = i + 1; j < end; ++j) {
                    const uint32_t b = cellEdges_[j];
                    const Box& eb = box_[b];
                    if (!(eb.xlo <= ea.xhi + grow_)) break;  // (so too where a coordinate is not a number)
                    if (eb.yhi < ea.ylo - grow_ || eb.ylo > ea.yhi + grow_) continue;
                    if (cells_ > 1 && cellOfCorner(ea, eb) != c) continue;  // the pair's own cell does it
                    if (visit(a, b)) return true;
                }
            }
        }
        return false;
    }

private:
    struct Box {
        double xlo, xhi, ylo, yhi;  // the edge's own extent
    };
    struct Span {
        uint32_t c0, c1, r0, r1;  // the cells of the grown box: columns and rows
    };
    Span spanOf(const Box& b) const;
    uint32_t column(double x) const;
    uint32_t row(double y) const;
    // The cell of the lower left corner where the two grown boxes overlap: both cover it.
    uint32_t cellOfCorner(const Box& a, const Box& b) const;
    void place(uint32_t nx, uint32_t ny, bool fill);
    struct Arrays;
    static Arrays& spare();
    void trade(Arrays& arrays);

    double grow_;
    std::vector<Box> box_;  // by edge
    double x0_ = 0, y0_ = 0, cellW_ = 1, cellH_ = 1;
    uint32_t nx_ = 1, ny_ = 1, cells_ = 1;
    uint64_t entries_ = 0;
    std::vector<uint32_t> cellStart_, cellEdges_;  // each cell's edges in the sweep's order
};
