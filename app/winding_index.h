// Winding numbers of a polygon of several rings at many points, each looking at a few edges only.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

// The polygon's edges by horizontal bands, so that a winding number looks at a few edges only.
// Pt: any point type with members x and y. Edge i runs from pts[i] to pts[next[i]]; both vectors must
// outlive the index.
template <typename Pt>
class VornWindingIndex {
public:
    VornWindingIndex(const std::vector<Pt>& pts, const std::vector<uint32_t>& next) : pts_(pts), next_(next)
    {
        const size_t n = pts.size();
        ymin_ = DBL_MAX;
        double ymax = -DBL_MAX;
        for (const Pt& p : pts) {
            ymin_ = std::min(ymin_, p.y);
            ymax = std::max(ymax, p.y);
        }
        bands_ = static_cast<uint32_t>(std::clamp(std::sqrt(static_cast<double>(n)), 1.0, 4096.0));
        height_ = (ymax - ymin_) / bands_;
        if (!(height_ > 0.0)) {
            bands_ = 1;
            height_ = 1.0;
        }
        start_.assign(bands_ + 1, 0);
        for (uint32_t e = 0; e < n; ++e) {
            uint32_t lo, hi;
            range(e, &lo, &hi);
            for (uint32_t b = lo; b <= hi; ++b) ++start_[b + 1];
        }
        for (uint32_t b = 0; b < bands_; ++b) start_[b + 1] += start_[b];
        edges_.resize(start_[bands_]);
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t e = 0; e < n; ++e) {
            uint32_t lo, hi;
            range(e, &lo, &hi);
            for (uint32_t b = lo; b <= hi; ++b) edges_[fill[b]++] = e;
        }
    }

    // How often the polygon winds counter-clockwise round p; edges skipFrom .. skipTo - 1 left out
    // (the ring p lies on, for the winding of the others round it).
    int winding(Pt p, uint32_t skipFrom = 0, uint32_t skipTo = 0) const
    {
        const uint32_t b = band(p.y);
        int w = 0;
        for (uint32_t k = start_[b]; k < start_[b + 1]; ++k) {
            const uint32_t e = edges_[k];
            if (e >= skipFrom && e < skipTo) continue;
            const Pt& a = pts_[e];
            const Pt& c = pts_[next_[e]];
            const double side = (c.x - a.x) * (p.y - a.y) - (p.x - a.x) * (c.y - a.y);
            if (a.y <= p.y) {
                if (c.y > p.y && side > 0.0) ++w;
            } else if (c.y <= p.y && side < 0.0) {
                --w;
            }
        }
        return w;
    }

private:
    uint32_t band(double y) const
    {
        const double b = std::floor((y - ymin_) / height_);
        return b <= 0.0 ? 0 : (b >= bands_ - 1 ? bands_ - 1 : static_cast<uint32_t>(b));
    }
    void range(uint32_t e, uint32_t* lo, uint32_t* hi) const
    {
        const Pt& a = pts_[e];
        const Pt& c = pts_[next_[e]];
        *lo = band(std::min(a.y, c.y));
        *hi = band(std::max(a.y, c.y));
    }

    const std::vector<Pt>& pts_;
    const std::vector<uint32_t>& next_;
    double ymin_ = 0.0, height_ = 1.0;
    uint32_t bands_ = 1;
    std::vector<uint32_t> start_, edges_;
};

