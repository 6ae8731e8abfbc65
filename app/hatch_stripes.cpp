// The hatches of a stripe fill, cut from one family of lines along x in a single pass over its lines.
#include "app/hatch_stripes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Where a value falls among the rising bounds of cells about evenly spaced (stripes): guessed from the
// spacing, then walked to the exact place.
class Bounds {
public:
    explicit Bounds(const std::vector<double>& bounds) : b_(bounds), n_(bounds.size())
    {
        if (n_ > 1 && bounds.back() > bounds.front())
            perUnit_ = static_cast<double>(n_ - 1) / (bounds.back() - bounds.front());
    }
    // The first cell whose bound lies above x (the count when none does).
    size_t firstAbove(double x) const
    {
        size_t i = guess(x);
        while (i > 0 && b_[i - 1] > x) --i;
        while (i < n_ && !(b_[i] > x)) ++i;
        return i;
    }
    // The first cell whose bound lies at or above x.
    size_t firstAtOrAbove(double x) const
    {
        size_t i = guess(x);
        while (i > 0 && b_[i - 1] >= x) --i;
        while (i < n_ && !(b_[i] >= x)) ++i;
        return i;
    }

private:
    size_t guess(double x) const
    {
        const double at = (x - b_.front()) * perUnit_;
        if (!(at > 0.0)) return 0;
        return at < static_cast<double>(n_) ? static_cast<size_t>(at) : n_;
    }
    const std::vector<double>& b_;
    size_t n_;
    double perUnit_ = 0.0;
};

bool finite_and_rising(const std::vector<double>& bounds)
{
    for (size_t i = 0; i < bounds.size(); ++i) {
        if (!std::isfinite(bounds[i]) || (i > 0 && bounds[i] < bounds[i - 1])) return false;
    }
    return true;
}

}  // namespace

size_t vorn_hatch_stripes(std::vector<VornVec<double>>& out, const VornHatchFamily& f, const std::vector<double>& xmin,
                          const std::vector<double>& xmax, double ymin, double ymax, int alternate)
{
    const size_t n = std::min(xmin.size(), xmax.size());
    out.clear();
    out.resize(n);
    auto cell = [&](size_t i) { return VornBox2{xmin[i], ymin, xmax[i], ymax}; };
    auto one_by_one = [&]() {
        for (size_t i = 0; i < n; ++i) {
            if (f.cut(out[i], cell(i), alternate) < 0) {
                out[i].clear();
                return i;
            }
        }
        return n;
    };
    // One pass holds when the cells differ only in their x range: every line then lies in all of them
    // or in none and counts alike for the alternation, and a line along x has its point across on the
    // y axis, so each cell holds its own x range of it. A span reaches into the cells whose range ends
    // after its start and starts before its end, found among them as their bounds rise; the spans of a
    // line must rise along it for that, as for cut()'s search.
    if (n == 0 || f.lineStart_.empty() || !f.ordered_ || !(f.u_[0] == 1.0 && f.u_[1] == 0.0) ||
        !std::isfinite(ymin) || !std::isfinite(ymax) || !finite_and_rising(xmin) || !finite_and_rising(xmax))
        return one_by_one();
    int64_t k0, k1;
    for (size_t i = 0; i < n; ++i) {
        int64_t c0, c1;
        const VornBox2 box = cell(i);
        if (!vorn_box2_is_set(box) || !f.cellLines(box, &c0, &c1) || (i > 0 && (c0 != k0 || c1 != k1)))
            return one_by_one();
        k0 = c0;
        k1 = c1;
    }
    // The lines that meet the cells, and the cells each span of them reaches into: [reach[j], reach[j + 1])
    // for the span at j. Each cell's list gets room for all the spans reaching into it at once.
    const int64_t kFirst = std::max(k0, f.kLo_), kLast = std::min(k1, f.kHi_);
    auto line_in_cells = [&](int64_t k, double* q) {
        f.linePoint(k, q);
        return f.lineStart_[k - f.kLo_] < f.lineStart_[k - f.kLo_ + 1] && f.alongXInRows(ymin, ymax, q);
    };
    const Bounds starts(xmin), ends(xmax);
    const double* s = f.spans_.data();
    std::vector<uint32_t> reach(f.spans_.size());
    std::vector<int64_t> change(n + 1, 0);  // spans reaching into cell c: the sum of change[0 .. c]
    for (int64_t k = kFirst; k <= kLast; ++k) {
        double q[2];
        if (!line_in_cells(k, q)) continue;
        for (uint32_t j = f.lineStart_[k - f.kLo_]; j < f.lineStart_[k - f.kLo_ + 1]; j += 2) {
            reach[j] = static_cast<uint32_t>(ends.firstAbove(s[j]));
            reach[j + 1] = static_cast<uint32_t>(std::max<size_t>(reach[j], starts.firstAtOrAbove(s[j + 1])));
            ++change[reach[j]];
            --change[reach[j + 1]];
        }
    }
    // Where each cell's next hatch goes, in room beyond its list's end that the list takes in at the end;
    // none for a list that could not have the room (its hatches are appended one by one).
    std::vector<double*> put(n, nullptr);
    int64_t spans = 0;
    for (size_t c = 0; c < n; ++c) {
        spans += change[c];
        if (spans > 0 && out[c].reserveMore(4 * static_cast<uint64_t>(spans))) put[c] = out[c].items() + out[c].count();
    }
    for (int64_t k = kFirst; k <= kLast; ++k) {
        double q[2];
        if (!line_in_cells(k, q)) continue;
        const uint32_t first = f.lineStart_[k - f.kLo_], last = f.lineStart_[k - f.kLo_ + 1];
        const bool backwards = alternate && ((k - k0) & 1);
        const uint32_t pairs = (last - first) / 2;
        for (uint32_t m = 0; m < pairs; ++m) {
            const uint32_t j = first + 2 * (backwards ? pairs - 1 - m : m);
            for (uint32_t c = reach[j]; c < reach[j + 1]; ++c) {
                double ca, cb;
                if (!f.alongXInColumn(xmin[c], xmax[c], q, &ca, &cb)) continue;
                if (put[c])
                    put[c] = f.putLine(put[c], q, ca, cb, j, j + 2, backwards);
                else
                    f.cutLine(out[c], q, ca, cb, j, j + 2, backwards);
            }
        }
    }
    for (size_t c = 0; c < n; ++c) {
        if (put[c]) out[c].extend(static_cast<uint64_t>(put[c] - (out[c].items() + out[c].count())));
    }
    return n;
}
