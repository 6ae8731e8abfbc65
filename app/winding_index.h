// Winding numbers of a polygon of several rings at many points, each looking at a few edges only.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

// The polygon's edges by horizontal bands, so that a winding number looks at a few edges only: about
// as many as cross a horizontal line, in bands that hold copies of their edges' ends, read in order.
// Pt: any point type with members x and y. Edge i runs from pts[i] to pts[next[i]].
template <typename Pt>
class VornWindingIndex {
public:
    VornWindingIndex(const std::vector<Pt>& pts, const std::vector<uint32_t>& next)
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
        start_.assign(bands_ + 1, 0);
        for (uint32_t e = 0; e < n; ++e) {
            uint32_t lo, hi;
            range(pts[e], pts[next[e]], &lo, &hi);
            for (uint32_t b = lo; b <= hi; ++b) ++start_[b + 1];
        }
        for (uint32_t b = 0; b < bands_; ++b) start_[b + 1] += start_[b];
        edges_.resize(start_[bands_]);
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t e = 0; e < n; ++e) {
            const Pt& a = pts[e];
            const Pt& c = pts[next[e]];
            uint32_t lo, hi;
            range(a, c, &lo, &hi);
            for (uint32_t b = lo; b <= hi; ++b) edges_[fill[b]++] = Entry{a.x, a.y, c.x, c.y, e};
        }
    }

    // How often the polygon winds counter-clockwise round p; edges skipFrom .. skipTo - 1 left out
    // (the ring p lies on, for the winding of the others round it).
    int winding(Pt p, uint32_t skipFrom = 0, uint32_t skipTo = 0) const
    {
        const uint32_t b = band(p.y);
        int w = 0;
        for (uint32_t k = start_[b]; k < start_[b + 1]; ++k) {
            const Entry& d = edges_[k];
            if (d.edge >= skipFrom && d.edge < skipTo) continue;
            const double side = (d.cx - d.ax) * (p.y - d.ay) - (p.x - d.ax) * (d.cy - d.ay);
            if (d.ay <= p.y) {
                if (d.cy > p.y && side > 0.0) ++w;
            } else if (d.cy <= p.y && side < 0.0) {
                --w;
            }
        }
        return w;
    }

private:
    struct Entry {
        double ax, ay, cx, cy;  // the edge's ends, in its direction
        uint32_t edge;
    };
    uint32_t band(double y) const
    {
        const double b = std::floor((y - ymin_) / height_);
        if (!(b > 0.0)) return 0;  // (so too a y that is not a number)
        return b >= bands_ - 1 ? bands_ - 1 : static_cast<uint32_t>(b);
    }
    void range(const Pt& a, const Pt& c, uint32_t* lo, uint32_t* hi) const
    {
        *lo = band(std::min(a.y, c.y));
        *hi = band(std::max(a.y, c.y));
    }

    double ymin_ = 0.0, height_ = 1.0;
    uint32_t bands_ = 1;
    std::vector<uint32_t> start_;
    std::vector<Entry> edges_;
};
