// Winding numbers of a polygon of several rings at many points, in about logarithmic time each once
// many are asked.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

// How often the polygon winds counter-clockwise round p is the signed count of its edges that cross
// the ray from p towards +x. At first each question reads the edges of p's horizontal band: few,
// unless the band holds a long row of holes. Once the bands read come to many times the edges, a
// finer index is built, in which edges that cross far to the right of p are counted whole: between
// vertical lines at fixed x, an edge lying right of a line crosses the ray's height y as often as
// its start and end lie at or below y, with opposite signs, so the sum over all edges right of the
// line comes down to the vertices where a ring passes from edges reaching left of the line to edges
// right of it or back: a list per line sorted by height with running sums of their signs, read by
// a binary search. Only the edges between p and the next line are looked at one by one, found in a
// grid of the bands and vertical columns. The answers are those of testing every edge: an edge
// counted whole lies farther right of p than the rounding of that test can reach.
// Pt: any point type with members x and y. Edge i runs from pts[i] to pts[next[i]]; next should take
// every point to a point of its own ring, each point having one predecessor (else the bands serve).
// The index reads pts and next in place: they must outlive it and must not change.
template <typename Pt>
class VornWindingIndex {
public:
    VornWindingIndex(const std::vector<Pt>& pts, const std::vector<uint32_t>& next) : pts_(pts), next_(next)
    {
        const size_t n = pts.size();
        ymin_ = DBL_MAX;
        double ymax = -DBL_MAX, span = 0.0;
        for (const Pt& p : pts) {
            ymin_ = std::min(ymin_, p.y);
            ymax = std::max(ymax, p.y);
        }
        for (uint32_t e = 0; e < n; ++e) span += std::fabs(pts[next[e]].y - pts[e].y);
        // Bands of a few edges each, as long as the edges copied into more than one band (their
        // heights over the band height) stay within the number of edges.
        double want = n / 4.0;
        if (span > 0.0 && ymax > ymin_) want = std::min(want, n * (ymax - ymin_) / span);
        bands_ = static_cast<uint32_t>(std::clamp(want, 1.0, 1048576.0));
        height_ = (ymax - ymin_) / bands_;
        if (!(height_ > 0.0)) {
            bands_ = 1;
            height_ = 1.0;
        }
        bandStart_.assign(bands_ + 1, 0);
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t lo = band(std::min(pts[e].y, pts[next[e]].y)), hi = band(std::max(pts[e].y, pts[next[e]].y));
            for (uint32_t b = lo; b <= hi; ++b) ++bandStart_[b + 1];
        }
        for (uint32_t b = 0; b < bands_; ++b) bandStart_[b + 1] += bandStart_[b];
        bandEdges_.resize(bandStart_[bands_]);
        std::vector<uint32_t> fill(bandStart_.begin(), bandStart_.end() - 1);
        for (uint32_t e = 0; e < n; ++e) {
            const Pt& a = pts[e];
            const Pt& c = pts[next[e]];
            const uint32_t lo = band(std::min(a.y, c.y)), hi = band(std::max(a.y, c.y));
            for (uint32_t b = lo; b <= hi; ++b) bandEdges_[fill[b]++] = BandEdge{a, c, e};
        }
    }

    // How often the polygon winds counter-clockwise round p; edges skipFrom .. skipTo - 1 left out
    // (the ring p lies on, for the winding of the others round it). Not for several threads at once.
    int winding(Pt p, uint32_t skipFrom = 0, uint32_t skipTo = 0)
    {
        if (!fast_ && !tried_ && read_ > kReadsBeforeIndex * pts_.size()) buildIndex();
        if (!fast_ || !std::isfinite(p.x) || !std::isfinite(p.y)) {
            const uint32_t b = band(p.y);
            read_ += bandStart_[b + 1] - bandStart_[b];
            int w = 0;
            for (uint32_t k = bandStart_[b]; k < bandStart_[b + 1]; ++k) {
                const BandEdge& d = bandEdges_[k];
                if (!(d.edge >= skipFrom && d.edge < skipTo)) w += side(d.a, d.c, p);
            }
            return w;
        }
        return indexWinding(p, skipFrom, skipTo);
    }

    // The edge the ray from p towards +x meets first, met as in the count above, and at what x;
    // UINT32_MAX (at: DBL_MAX) when it meets none; of edges met at the same x, the lowest. For rings
    // that do not cross, the boundary round the place p lies in. Reads p's band until the finer
    // index is built (as for winding), then the cells of p's band from p's column on, up to the
    // first that holds a meeting: a long row of holes costs their edges near p, not the whole row.
    // Not for several threads at once.
    uint32_t firstHit(Pt p, double* at)
    {
        if (!fast_ && !tried_ && read_ > kReadsBeforeIndex * pts_.size()) buildIndex();
        uint32_t best = UINT32_MAX;
        *at = DBL_MAX;
        const uint32_t b = band(p.y);
        if (!fast_ || !std::isfinite(p.x) || !std::isfinite(p.y)) {
            read_ += bandStart_[b + 1] - bandStart_[b];
            for (uint32_t k = bandStart_[b]; k < bandStart_[b + 1]; ++k) {
                const BandEdge& d = bandEdges_[k];
                meet(d.a, d.c, d.edge, p, at, &best);
            }
            return best;
        }
        // An edge met at x lies in the cells of the columns round x, so none met right of the line
        // after a column is nearer than a meeting found more than a column before that line. (The
        // walk starts a column early, for the rounding of the columns an x is put in.)
        const uint32_t start = column(place(p.x));
        const uint32_t first = std::max(start > 0 ? start - 1 : 0, bandColumn_[b]);
        for (uint32_t col = first; col < bandColumn_[b] + bandCells(b); ++col) {
            const size_t cell = cellOf(b, col);
            for (uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
                const uint32_t e = entries_[k].edge;
                meet(pts_[e], pts_[next_[e]], e, p, at, &best);
            }
            if (best != UINT32_MAX && column(place(*at)) < col) break;
        }
        return best;
    }

private:
    // The bands read before the finer index pays, in edges read per edge.
    static constexpr size_t kReadsBeforeIndex = 16;

    void buildIndex()
    {
        tried_ = true;
        const std::vector<Pt>& pts = pts_;
        const std::vector<uint32_t>& next = next_;
        const uint32_t n = static_cast<uint32_t>(pts.size());
        if (n == 0 || next.size() != n) return;
        double xmin = DBL_MAX, xmax = -DBL_MAX, xspan = 0.0;
        for (const Pt& p : pts) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // the lines need order: the bands serve
            xmin = std::min(xmin, p.x);
            xmax = std::max(xmax, p.x);
        }
        std::vector<uint32_t> prev(n, UINT32_MAX);
        for (uint32_t e = 0; e < n; ++e) {
            if (next[e] >= n || prev[next[e]] != UINT32_MAX) return;
            prev[next[e]] = e;
            xspan += std::fabs(pts[next[e]].x - pts[e].x);
        }
        xabs_ = std::max(std::fabs(xmin), std::fabs(xmax));
        // Columns as many as leave a cell or two per edge. Each band has cells only from the first
        // column its edges reach within it to the last: a section running slantwise across its box (a
        // long strip turned by the layer's angle) leaves most of a full grid empty, and cells over the
        // whole box would be wider the longer the strip, each holding more of it.
        double want = n / 4.0;
        if (xspan > 0.0 && xmax > xmin) want = std::min(want, n * (xmax - xmin) / xspan);
        const double occupied = bandsWidth();
        want = xmax > xmin && occupied > 0.0 ? std::min(want, 2.0 * n * (xmax - xmin) / occupied) : 1.0;
        columns_ = static_cast<uint32_t>(std::clamp(want, 1.0, 1048576.0));
        xmin_ = xmin;
        std::vector<Span> spans(n);
        for (uint32_t e = 0; e < n; ++e) {
            const Pt& a = pts[e];
            const Pt& c = pts[next[e]];
            spans[e].lo = band(std::min(a.y, c.y));
            spans[e].hi = band(std::max(a.y, c.y));
        }
        // Fewer columns should the cells hold more than a few copies per edge, or be more than a few
        // per edge.
        std::vector<uint32_t> lastColumn(bands_);
        while (true) {
            width_ = xmax > xmin ? (xmax - xmin) / columns_ : 1.0;
            size_t copies = 0;
            bandColumn_.assign(bands_, UINT32_MAX);
            std::fill(lastColumn.begin(), lastColumn.end(), 0);
            auto reach = [&](uint32_t b, uint32_t c0, uint32_t c1) {
                bandColumn_[b] = std::min(bandColumn_[b], c0);
                lastColumn[b] = std::max(lastColumn[b], c1);
            };
            for (uint32_t e = 0; e < n; ++e) {
                Span& s = spans[e];
                const double g = place(std::min(pts[e].x, pts[next[e]].x));
                s.first = column(g);
                s.last = column(place(std::max(pts[e].x, pts[next[e]].x)));
                s.right = linesLeft(g);
                s.slanted = s.lo != s.hi && s.last - s.first > kReachColumns;
                if (!s.slanted) {
                    copies += size_t(s.hi - s.lo + 1) * (s.last - s.first + 1);
                    for (uint32_t b = s.lo; b <= s.hi; ++b) reach(b, s.first, s.last);
                } else {
                    for (uint32_t b = s.lo; b <= s.hi; ++b) {
                        uint32_t c0, c1;
                        clip(e, s, b, &c0, &c1);
                        copies += c1 - c0 + 1;
                        reach(b, c0, c1);
                    }
                }
            }
            bandCell_.assign(bands_ + 1, 0);
            for (uint32_t b = 0; b < bands_; ++b) {
                if (bandColumn_[b] == UINT32_MAX) bandColumn_[b] = lastColumn[b] + 1;  // no edge: no cell
                bandCell_[b + 1] = bandCell_[b] + (lastColumn[b] + 1 - bandColumn_[b]);
            }
            if (columns_ == 1 || (copies <= 8 * size_t(n) && bandCell_[bands_] <= 4 * size_t(n) + bands_)) break;
            columns_ = std::max(1u, columns_ / 2);
        }
        fillCells(spans);
        fillLines(spans, prev);
        fast_ = true;
    }

    // The widths of the bands' edges summed over the bands, each band's from the least x its edges
    // reach within it to the greatest.
    double bandsWidth() const
    {
        double sum = 0.0;
        for (uint32_t b = 0; b < bands_; ++b) {
            const double y0 = ymin_ + b * height_, y1 = y0 + height_;
            double lo = DBL_MAX, hi = -DBL_MAX;
            for (uint32_t k = bandStart_[b]; k < bandStart_[b + 1]; ++k) {
                double x0, x1;
                xsBetween(bandEdges_[k].a, bandEdges_[k].c, y0, y1, &x0, &x1);
                lo = std::min({lo, x0, x1});
                hi = std::max({hi, x0, x1});
            }
            if (hi > lo) sum += hi - lo;
        }
        return sum;
    }

    int indexWinding(Pt p, uint32_t skipFrom, uint32_t skipTo) const
    {
        const uint32_t n = static_cast<uint32_t>(pts_.size());
        // Beyond rounding reach: an edge crossing the ray's height more than reach right of p is
        // counted by the test, one crossing more than reach left of it is not (the reach also
        // covers the rounding of the columns an x is put in).
        const double reach = 8.0 * DBL_EPSILON * (3.0 * xabs_ + std::fabs(p.x));
        // The first line at or right of p's reach: the edges wholly right of it are counted whole.
        const uint32_t line = linesLeft(place(p.x + reach));
        int w = 0;
        if (line <= columns_) {
            const auto first = lineY_.begin() + lineStart_[line], last = lineY_.begin() + lineStart_[line + 1];
            const size_t below = std::upper_bound(first, last, p.y) - lineY_.begin();
            w = lineSum_[below] - lineSum_[lineStart_[line]];
            for (uint32_t e = skipFrom; e < skipTo && e < n; ++e) {
                const Pt& a = pts_[e];
                const Pt& c = pts_[next_[e]];
                if (linesLeft(place(std::min(a.x, c.x))) > line) w -= (a.y <= p.y) - (c.y <= p.y);
            }
        }
        // The rest one by one: edges reaching left of that line, in the columns from p's reach on the
        // left to the line, each edge where it is first met.
        const uint32_t band = this->band(p.y);
        const uint32_t from = column(place(p.x - reach)), to = std::min(line, columns_ - 1);
        auto look = [&](const Entry& d) {
            if (right_[d.edge] <= line && !(d.edge >= skipFrom && d.edge < skipTo))
                w += side(pts_[d.edge], pts_[next_[d.edge]], p);
        };
        const uint32_t last = std::min(to, bandColumn_[band] + bandCells(band) - 1);
        for (uint32_t col = std::max(from, bandColumn_[band]); col <= last && bandCells(band) > 0; ++col) {
            const size_t cell = cellOf(band, col);
            for (uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
                if (std::max(entries_[k].col, from) == col) look(entries_[k]);
            }
        }
        // Long slanted edges reaching left of the line outside the band, but not within it.
        for (uint32_t k = reachStart_[band]; k < reachStart_[band + 1]; ++k) {
            if (reach_[k].col > to) look(reach_[k]);
        }
        return w;
    }

    struct BandEdge {
        Pt a, c;  // the edge's ends, in its direction
        uint32_t edge;
    };
    struct Entry {
        uint32_t edge;
        uint32_t col;  // the column of its first cell in the band
    };
    struct Span {
        uint32_t lo, hi;        // first and last band
        uint32_t first, last;   // first and last column
        uint32_t right;         // the lines left of its least x
        bool slanted;           // long and slanted: its cells follow it band by band
    };
    // An edge is put in the cells from its least x on, also in bands where it passes farther right,
    // unless it spans more columns than this: then only in the cells it passes through, and in a
    // list of each band where it reaches left beyond them.
    static constexpr uint32_t kReachColumns = 4;

    // +1 for an edge a-c crossing the ray from p towards +x upwards, -1 downwards, else 0; an edge
    // meets the height of its lower end, not of its upper one.
    static int side(const Pt& a, const Pt& c, const Pt& p)
    {
        const double s = (c.x - a.x) * (p.y - a.y) - (p.x - a.x) * (c.y - a.y);
        if (a.y <= p.y) return c.y > p.y && s > 0.0 ? 1 : 0;
        return c.y <= p.y && s < 0.0 ? -1 : 0;
    }

    // The edge a-c (edge e) against the ray from p towards +x: kept in best when it meets the ray
    // nearer than at, or as near and with a lower number. An edge ending at p's height is met at
    // that end: worked out along the edge, a ring's rightmost point could meet its own edge a
    // rounding to the right of it.
    static void meet(const Pt& a, const Pt& c, uint32_t e, const Pt& p, double* at, uint32_t* best)
    {
        if ((a.y <= p.y) == (c.y <= p.y)) return;
        const double x = c.y == p.y   ? c.x
                         : a.y == p.y ? a.x
                                      : a.x + (p.y - a.y) * (c.x - a.x) / (c.y - a.y);
        if (x > p.x && (x < *at || (x == *at && e < *best))) {
            *at = x;
            *best = e;
        }
    }

    // The cells of band b: its columns from bandColumn_[b] on.
    uint32_t bandCells(uint32_t b) const { return static_cast<uint32_t>(bandCell_[b + 1] - bandCell_[b]); }
    // The cell of band b in column col (one of the band's columns).
    size_t cellOf(uint32_t b, uint32_t col) const { return bandCell_[b] + (col - bandColumn_[b]); }

    // The x of the part of the edge from a to c between the heights y0 and y1 at its two ends.
    static void xsBetween(const Pt& a, const Pt& c, double y0, double y1, double* x0, double* x1)
    {
        double t0 = 0.0, t1 = 1.0;
        if (c.y != a.y) {
            t0 = std::clamp((y0 - a.y) / (c.y - a.y), 0.0, 1.0);
            t1 = std::clamp((y1 - a.y) / (c.y - a.y), 0.0, 1.0);
        }
        *x0 = a.x + (c.x - a.x) * t0;
        *x1 = a.x + (c.x - a.x) * t1;
    }

    uint32_t band(double y) const
    {
        const double b = std::floor((y - ymin_) / height_);
        if (!(b > 0.0)) return 0;  // (so too a y that is not a number)
        return b >= bands_ - 1 ? bands_ - 1 : static_cast<uint32_t>(b);
    }
    // Where x lies in column widths from the first line; line l lies at l, column c between c and c + 1.
    double place(double x) const { return (x - xmin_) / width_; }
    uint32_t column(double g) const
    {
        const double c = std::floor(g);
        if (!(c > 0.0)) return 0;
        return c >= columns_ - 1 ? columns_ - 1 : static_cast<uint32_t>(c);
    }
    // The lines left of a place: one more than the last line, columns_ + 1, for a place right of all.
    uint32_t linesLeft(double g) const
    {
        const double l = std::ceil(g);
        if (!(l > 0.0)) return 0;
        return l >= columns_ + 1 ? columns_ + 1 : static_cast<uint32_t>(l);
    }

    // The columns of a long slanted edge's cells in band b: those its part between the band's heights
    // passes through (a little beyond them, for the rounding of the band a height is put in, and a
    // little wider), from its first column on when that is near.
    void clip(uint32_t e, const Span& s, uint32_t b, uint32_t* c0, uint32_t* c1) const
    {
        const double slack = 1e-6 * height_ + 4.0 * DBL_EPSILON * (std::fabs(ymin_) + bands_ * height_);
        const double y0 = b == 0 ? -DBL_MAX : ymin_ + b * height_ - slack;
        const double y1 = b + 1 == bands_ ? DBL_MAX : ymin_ + (b + 1) * height_ + slack;
        double x0, x1;
        xsBetween(pts_[e], pts_[next_[e]], y0, y1, &x0, &x1);
        const double pad = 8.0 * DBL_EPSILON * xabs_;
        *c0 = std::max(s.first, column(place(std::min(x0, x1) - pad)));
        *c1 = std::max(*c0, std::min(s.last, column(place(std::max(x0, x1) + pad))));
        if (*c0 <= s.first + kReachColumns) *c0 = s.first;
    }
    void cells(uint32_t e, const Span& s, uint32_t b, uint32_t* c0, uint32_t* c1) const
    {
        if (s.slanted) return clip(e, s, b, c0, c1);
        *c0 = s.first;
        *c1 = s.last;
    }

    void fillCells(const std::vector<Span>& spans)
    {
        const uint32_t n = static_cast<uint32_t>(pts_.size());
        cellStart_.assign(bandCell_[bands_] + 1, 0);
        reachStart_.assign(bands_ + 1, 0);
        for (uint32_t e = 0; e < n; ++e) {
            const Span& s = spans[e];
            for (uint32_t b = s.lo; b <= s.hi; ++b) {
                uint32_t c0, c1;
                cells(e, s, b, &c0, &c1);
                for (uint32_t c = c0; c <= c1; ++c) ++cellStart_[cellOf(b, c) + 1];
                if (c0 > s.first) ++reachStart_[b + 1];
            }
        }
        for (size_t k = 1; k < cellStart_.size(); ++k) cellStart_[k] += cellStart_[k - 1];
        for (size_t k = 1; k < reachStart_.size(); ++k) reachStart_[k] += reachStart_[k - 1];
        entries_.resize(cellStart_.back());
        reach_.resize(reachStart_.back());
        std::vector<uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
        std::vector<uint32_t> fillReach(reachStart_.begin(), reachStart_.end() - 1);
        for (uint32_t e = 0; e < n; ++e) {
            const Span& s = spans[e];
            for (uint32_t b = s.lo; b <= s.hi; ++b) {
                uint32_t c0, c1;
                cells(e, s, b, &c0, &c1);
                const Entry entry{e, c0};
                for (uint32_t c = c0; c <= c1; ++c) entries_[fill[cellOf(b, c)]++] = entry;
                if (c0 > s.first) reach_[fillReach[b]++] = entry;
            }
        }
    }

    // Edge e lies wholly right of the lines before spans[e].right. At a vertex whose edge in and edge
    // out differ in that, the lines between see a ring pass from one side to the other: the vertex
    // counts +1 on them when the edge out lies right (the edges right of a line add up to their
    // starts at or below y less their ends there), -1 when the edge in does.
    void fillLines(const std::vector<Span>& spans, const std::vector<uint32_t>& prev)
    {
        const uint32_t n = static_cast<uint32_t>(pts_.size());
        const uint32_t lines = columns_ + 1;
        lineStart_.assign(lines + 2, 0);
        for (uint32_t v = 0; v < n; ++v) {
            const uint32_t out = spans[v].right, in = spans[prev[v]].right;
            for (uint32_t l = std::min(out, in); l < std::max(out, in); ++l) ++lineStart_[l + 1];
        }
        for (uint32_t l = 0; l <= lines; ++l) lineStart_[l + 1] += lineStart_[l];
        right_.resize(n);
        for (uint32_t e = 0; e < n; ++e) right_[e] = spans[e].right;
        std::vector<std::pair<double, int>> marks(lineStart_[lines + 1]);
        std::vector<uint32_t> fill(lineStart_.begin(), lineStart_.end() - 1);
        for (uint32_t v = 0; v < n; ++v) {
            const uint32_t out = spans[v].right, in = spans[prev[v]].right;
            const int sign = out > in ? 1 : -1;
            for (uint32_t l = std::min(out, in); l < std::max(out, in); ++l) marks[fill[l]++] = {pts_[v].y, sign};
        }
        for (uint32_t l = 0; l <= lines; ++l) {
            std::sort(marks.begin() + lineStart_[l], marks.begin() + lineStart_[l + 1],
                      [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
                          return a.first < b.first;
                      });
        }
        // One running sum over all lines: a line's count is a difference of two of its entries.
        lineY_.resize(marks.size());
        lineSum_.assign(marks.size() + 1, 0);
        for (size_t k = 0; k < marks.size(); ++k) {
            lineY_[k] = marks[k].first;
            lineSum_[k + 1] = lineSum_[k] + marks[k].second;
        }
    }

    const std::vector<Pt>& pts_;
    const std::vector<uint32_t>& next_;
    std::vector<uint32_t> bandStart_;  // per band, its edges
    std::vector<BandEdge> bandEdges_;
    size_t read_ = 0;                  // edges read in bands
    bool tried_ = false, fast_ = false;
    double xabs_ = 0.0, ymin_ = 0.0, height_ = 1.0, xmin_ = 0.0, width_ = 1.0;
    uint32_t bands_ = 1, columns_ = 1;
    std::vector<uint32_t> right_;      // per edge, the lines it lies wholly right of
    std::vector<uint32_t> lineStart_;  // per line, its marks
    std::vector<double> lineY_;        // the marks' heights, ascending on each line
    std::vector<int> lineSum_;         // running sum of their signs
    std::vector<size_t> bandCell_;     // per band, its first cell (and one past the last band's)
    std::vector<uint32_t> bandColumn_;  // per band, the column of its first cell
    std::vector<uint32_t> cellStart_;  // cells band by band, column by column
    std::vector<Entry> entries_;
    std::vector<uint32_t> reachStart_;  // per band, its long slanted edges that reach left of it elsewhere
    std::vector<Entry> reach_;
};
