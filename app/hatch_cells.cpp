// A region's boundary edges sorted into the cells of a chessboard, each cell cut from its own edges.
//
// A cell's hatches depend on more than its own edges: whether a line enters the cell inside the
// material is the winding number there, which the whole boundary before it decides. Each cell takes
// the edges reaching a margin around it (the near ones) and finds, for every line meeting it, the
// winding at a point P a little before the cell along the line, from which the near crossings give
// the spans inside the cell exactly as the whole line's crossings would.
//
// The winding at P is found exactly for one line of the cell (the base): at a point farther than any
// rounding from every edge it is the winding number of the point, which a vertical line through the
// column (sorted crossings, summed) and a short level segment give. Between two neighbouring lines
// the far edges cross both lines before their P or both after (the strip between the lines near the
// P's holds near edges only), so what the far edges add to the winding changes only at the vertices
// that lie between the two lines where a far edge meets a near one: counted with the lines' own
// rounded sides, the winding carries over exactly from line to line.
#include "app/hatch_cells.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vorn/geom/VornBox.h"
#include "vorn/geom/units.h"

namespace {

// Vertical lines through each column that a cell's winding may be found on.
constexpr double kColumnFractions[] = {0.5123, 0.3071, 0.7319};
// How far before the cell the base point is tried, in steps.
constexpr double kBaseSteps[] = {1.0, 1.37, 1.73, 2.41};
// Lines of a run of neighbouring lines tried as its base.
constexpr size_t kBaseTries = 8;

// The largest magnitude among the region's points and the grid's corners; infinity for a point that
// is not a finite number.
double region_magnitude(const VornVec<double>& region, const VornCellGrid& grid)
{
    double m = 0.0;
    const double* xy = region.items();
    vorn_region_edges(region, [&](uint32_t p, uint32_t, uint32_t, uint32_t) {
        for (int a = 0; a < 2; ++a) {
            const double c = xy[2 * p + a];
            m = std::isfinite(c) ? std::max(m, std::fabs(c)) : INFINITY;
        }
    });
    if (!grid.xs.empty() && !grid.ys.empty()) {
        m = std::max({m, std::fabs(grid.xs.front()), std::fabs(grid.xs.back() + grid.length),
                      std::fabs(grid.ys.front()), std::fabs(grid.ys.back() + grid.width)});
    }
    return m;
}

// The distances the cells work with, all far above the rounding of coordinates of this magnitude:
// eps, the least distance from every edge of a point whose winding is taken; slack, what separates the
// near edges' crossings from the far ones'; step, how far before its cell a line's P lies.
struct Distances {
    double eps, slack, step, margin;
};
Distances distances(const VornCellGrid& grid, double spacing, double tol, double magnitude)
{
    Distances d;
    d.eps = 4.0 * tol + 1e-12 * magnitude;
    d.slack = 2.0 * d.eps;
    d.step = 4.0 * d.eps;
    // The strip between two neighbouring lines near their P's reaches a line spacing past the cell.
    d.margin = std::min(1.5 * spacing, 0.5 * std::min(grid.length, grid.width)) + 4.0 * d.step + 4.0 * d.slack;
    return d;
}

// Calls cell(c) for every cell (column-major index) whose box widened by m the edge p-q may reach.
template <typename CellFn>
void each_cell_reached(const double* p, const double* q, const VornCellGrid& g, double m, CellFn cell)
{
    const std::vector<double>& xs = g.xs;
    const std::vector<double>& ys = g.ys;
    const size_t nc = xs.size(), nr = ys.size();
    const double x0 = std::min(p[0], q[0]), x1 = std::max(p[0], q[0]);
    size_t i = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), x0 - m - g.length) - xs.begin());
    while (i > 0 && xs[i - 1] + g.length + m >= x0) --i;
    for (; i < nc && xs[i] - m <= x1; ++i) {
        if (xs[i] + g.length + m < x0) continue;
        // The edge's part over the column, widened: its y range there.
        double ya = p[1], yb = q[1];
        if (q[0] != p[0]) {
            const double a = std::max(x0, xs[i] - m), b = std::min(x1, xs[i] + g.length + m);
            const double ta = std::min(1.0, std::max(0.0, (a - p[0]) / (q[0] - p[0])));
            const double tb = std::min(1.0, std::max(0.0, (b - p[0]) / (q[0] - p[0])));
            ya = p[1] + (q[1] - p[1]) * ta;
            yb = p[1] + (q[1] - p[1]) * tb;
        }
        const double ylo = std::min(ya, yb) - m, yhi = std::max(ya, yb) + m;
        size_t j = static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), ylo - g.width) - ys.begin());
        while (j > 0 && ys[j - 1] + g.width >= ylo) --j;
        for (; j < nr && ys[j] <= yhi; ++j) {
            if (ys[j] + g.width >= ylo) cell(i * nr + j);
        }
    }
}

}  // namespace

VornCellGrid vorn_chess_grid(const VornBox2& box, double x0, double y0, double length, double width)
{
    VornCellGrid grid;
    grid.x0 = x0;
    grid.y0 = y0;
    grid.length = length;
    grid.width = width;
    for (double x = x0; x < box.xmax && grid.whole; x += length) {
        grid.xs.push_back(x);
        grid.whole = x + length > x;
    }
    for (double y = y0; y < box.ymax && grid.whole; y += width) {
        grid.ys.push_back(y);
        grid.whole = y + width > y;
    }
    return grid;
}

void vorn_chess_corner(const VornBox2& box, double length, double width, double* x0, double* y0)
{
    *x0 = (std::trunc(box.xmin / length) - 1.0) * length;
    *y0 = (std::trunc(box.ymin / width) - 1.0) * width;
}

double vorn_cell_edge_touches(const VornVec<double>& region, const VornCellGrid& grid, double spacing)
{
    const double magnitude = region_magnitude(region, grid);
    if (!std::isfinite(magnitude) || !(spacing > 0.0)) return 0.0;
    // How far around a cell the edges it takes reach.
    const double m = distances(grid, spacing, kVornHatchTol, magnitude).margin;
    const double* xy = region.items();
    double touches = 0.0;
    vorn_region_edges(region, [&](uint32_t p, uint32_t q, uint32_t, uint32_t) {
        each_cell_reached(xy + 2 * p, xy + 2 * q, grid, m, [&](size_t) { touches += 1.0; });
    });
    return touches;
}

VornCellEdges::VornCellEdges(const VornVec<double>& region, const VornCellGrid& grid, double spacing, double tol)
    : xy_(region.items()), grid_(grid), spacing_(spacing), tol_(tol == DBL_MIN || !(tol > 0.0) ? kVornHatchTol : tol)
{
    const size_t cells = grid_.xs.size() * grid_.ys.size();
    if (!std::isfinite(spacing) || !(spacing > 0.0) || region.count() < 4 || cells == 0) return;
    VornBox2 box;
    vorn_box2_add_list(&box, region);
    if (!vorn_box2_is_set(box) || std::hypot(box.xmax - box.xmin, box.ymax - box.ymin) < tol_) return;
    const double magnitude = region_magnitude(region, grid_);
    // Lines are placed by whole multiples of the spacing: far from the origin in spacings, or at
    // magnitudes whose products overflow, the plain build decides.
    if (!std::isfinite(magnitude) || magnitude > 1e100 || magnitude > 1e15 * spacing) return;
    const Distances d = distances(grid_, spacing_, tol_, magnitude);
    eps_ = d.eps;
    slack_ = d.slack;
    step_ = d.step;
    margin_ = d.margin;

    vorn_region_edges(region, [&](uint32_t p, uint32_t q, uint32_t start, uint32_t end) {
        const uint32_t i = static_cast<uint32_t>(edges_.size());
        const uint32_t count = end - start;  // edges of the loop, the first at index i - (p - start)
        const uint32_t first = i - (p - start);
        edges_.push_back({p, q, p == start ? first + count - 1 : i - 1, p + 1 == end ? first : i + 1});
    });
    cellStart_.assign(cells + 1, 0);
    double touches = 0.0;
    for (const Edge& e : edges_) {
        each_cell_reached(point(e.p), point(e.q), grid_, margin_, [&](size_t c) {
            ++cellStart_[c + 1];
            touches += 1.0;
        });
    }
    if (touches > kVornMostCellEdgeTouches) return;
    for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    cellEdges_.resize(cellStart_[cells]);
    std::vector<uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (uint32_t e = 0; e < edges_.size(); ++e)
        each_cell_reached(point(edges_[e].p), point(edges_[e].q), grid_, margin_,
                          [&](size_t c) { cellEdges_[fill[c]++] = e; });
    mark_.assign(edges_.size(), 0);

    // The vertical lines of each column, crossed by the edges of the column's cells, each edge once.
    const size_t nr = grid_.ys.size();
    columns_.resize(grid_.xs.size());
    for (size_t i = 0; i < grid_.xs.size(); ++i) {
        for (double fraction : kColumnFractions) {
            ColumnLine line;
            line.x = grid_.xs[i] + fraction * grid_.length;
            const double x = line.x;
            ++stamp_;
            std::vector<std::pair<double, int32_t>> found;
            for (uint32_t k = cellStart_[i * nr]; k < cellStart_[(i + 1) * nr]; ++k) {
                const uint32_t e = cellEdges_[k];
                if (mark_[e] == stamp_) continue;
                mark_[e] = stamp_;
                const double* p = point(edges_[e].p);
                const double* q = point(edges_[e].q);
                if ((p[0] < x) == (q[0] < x)) continue;
                found.push_back({p[1] + (q[1] - p[1]) * ((x - p[0]) / (q[0] - p[0])), q[0] > p[0] ? 1 : -1});
            }
            std::sort(found.begin(), found.end());
            line.sum.push_back(0);
            for (const auto& f : found) {
                line.ys.push_back(f.first);
                line.sum.push_back(line.sum.back() + f.second);
            }
            columns_[i].push_back(std::move(line));
        }
    }
    usable_ = true;
}

bool VornCellEdges::safe(const double* z, const uint32_t* first, const uint32_t* last) const
{
    for (const uint32_t* k = first; k < last; ++k) {
        const double* p = point(edges_[*k].p);
        const double* q = point(edges_[*k].q);
        const double d[2] = {q[0] - p[0], q[1] - p[1]};
        const double w[2] = {z[0] - p[0], z[1] - p[1]};
        const double dd = d[0] * d[0] + d[1] * d[1];
        const double t = dd > 0.0 ? std::min(1.0, std::max(0.0, (w[0] * d[0] + w[1] * d[1]) / dd)) : 0.0;
        const double ex = w[0] - t * d[0], ey = w[1] - t * d[1];
        if (!(ex * ex + ey * ey > eps_ * eps_)) return false;
    }
    return true;
}

bool VornCellEdges::windingAt(const double* z, size_t column, const uint32_t* first, const uint32_t* last,
                              int64_t* w) const
{
    for (const ColumnLine& line : columns_[column]) {
        const double c[2] = {line.x, z[1]};
        if (!safe(c, first, last)) continue;
        // Up the column's line to z's height, then along the level to z.
        int64_t winding = line.sum[std::lower_bound(line.ys.begin(), line.ys.end(), z[1]) - line.ys.begin()];
        const double lo = std::min(c[0], z[0]), hi = std::max(c[0], z[0]);
        int64_t between = 0;
        for (const uint32_t* k = first; k < last; ++k) {
            const double* p = point(edges_[*k].p);
            const double* q = point(edges_[*k].q);
            if ((p[1] > z[1]) == (q[1] > z[1])) continue;
            const double x = p[0] + (q[0] - p[0]) * ((z[1] - p[1]) / (q[1] - p[1]));
            if (x >= lo && x < hi) between += q[1] < p[1] ? 1 : -1;
        }
        *w = winding + (z[0] > c[0] ? between : -between);
        return true;
    }
    return false;
}

bool VornCellEdges::build(VornHatchFamily& f, size_t column, size_t row, double angle)
{
    if (!usable_ || column >= grid_.xs.size() || row >= grid_.ys.size()) return false;
    const size_t c = column * grid_.ys.size() + row;
    const VornBox2 cell{grid_.xs[column], grid_.ys[row], grid_.xs[column] + grid_.length, grid_.ys[row] + grid_.width};
    const double a = vorn_unit_convert(angle, kVornUnitDegree, kVornUnitRadian);
    if (a == DBL_MIN || !std::isfinite(a)) return false;
    f.lineStart_.clear();
    f.spans_.clear();
    f.ordered_ = false;
    f.spacing_ = spacing_;
    f.tol_ = tol_;
    f.turn(a);
    const double* u = f.u_;
    const double* v = f.v_;
    if (u[0] == 1.0 && u[1] == 0.0) return false;
    int64_t k0, k1;
    if (!f.cellLines(cell, &k0, &k1)) return false;
    const double s = spacing_, merge = tol_;

    // The lines that cut() takes in this cell: those holding some of it.
    struct Line {
        int64_t k;
        double o, ca, cb, p;
        int64_t nearBefore, winding;
        uint32_t begin, end;  // crossings_[begin .. end)
    };
    std::vector<Line> lines;
    std::vector<int32_t> lineOf(static_cast<size_t>(k1 - k0 + 1), -1);
    for (int64_t k = k0; k <= k1; ++k) {
        double q[2], ca, cb;
        f.linePoint(k, q);
        if (!f.cellPart(cell, q, &ca, &cb)) continue;
        lineOf[static_cast<size_t>(k - k0)] = static_cast<int32_t>(lines.size());
        lines.push_back({k, static_cast<double>(k) * s, ca, cb, 0.0, 0, 0, 0, 0});
    }
    f.kLo_ = k0;
    f.kHi_ = k1;

    // The near edges' crossings with those lines, computed as the families compute them.
    const uint32_t* first = cellEdges_.data() + cellStart_[c];
    const uint32_t* last = cellEdges_.data() + cellStart_[c + 1];
    ++stamp_;
    for (const uint32_t* e = first; e < last; ++e) mark_[*e] = stamp_;
    crossings_.clear();
    for (const uint32_t* e = first; e < last && !lines.empty(); ++e) {
        const double* p = point(edges_[*e].p);
        const double* q = point(edges_[*e].q);
        const double vp = p[0] * v[0] + p[1] * v[1], vq = q[0] * v[0] + q[1] * v[1];
        if (vp == vq) continue;
        const int64_t ka = static_cast<int64_t>(std::max(std::ceil(std::min(vp, vq) / s) - 1.0, static_cast<double>(k0)));
        const int64_t kb = static_cast<int64_t>(std::min(std::ceil(std::max(vp, vq) / s) + 1.0, static_cast<double>(k1)));
        const double up = p[0] * u[0] + p[1] * u[1], uq = q[0] * u[0] + q[1] * u[1];
        for (int64_t k = ka; k <= kb; ++k) {
            const double o = static_cast<double>(k) * s;
            if (!vorn_hatch_crosses(vp - o, vq - o)) continue;
            const int32_t line = lineOf[static_cast<size_t>(k - k0)];
            if (line < 0) continue;
            crossings_.push_back({static_cast<uint32_t>(line), VornHatchFamily::crossingAt(up, uq, vp, vq, o), vq > vp ? 1 : 0});
        }
    }
    std::sort(crossings_.begin(), crossings_.end(), [](const Crossing& x, const Crossing& y) {
        return x.line != y.line ? x.line < y.line : x.at < y.at;
    });
    for (uint32_t i = 0, n = 0; n < lines.size(); ++n) {
        lines[n].begin = i;
        while (i < crossings_.size() && crossings_[i].line == n) ++i;
        lines[n].end = i;
    }
    // Whether the first crossing at or after P starts a group of its own, as it must for the spans to
    // be taken up from P: no crossing lies within twice the merging distance before P.
    auto clear_before = [&](const Line& l, double p, double* moved) {
        const Crossing* b = crossings_.data() + l.begin;
        const Crossing* e = crossings_.data() + l.end;
        const Crossing* at = std::lower_bound(b, e, p - 2.0 * merge, [](const Crossing& x, double t) { return x.at < t; });
        if (at == e || !(at->at < p)) return true;
        *moved = at->at - 3.0 * merge;
        return false;
    };

    // Runs of neighbouring lines between which the winding carries over: the strip between two lines
    // near their P's (no farther back than four steps) lies among the near edges' reach.
    const size_t n = lines.size();
    std::vector<char> joined(n, 0);  // joined[i]: lines i and i + 1 carry over
    auto inside = [&](double x, double y) {
        return x >= cell.xmin - margin_ + slack_ && x <= cell.xmax + margin_ - slack_ &&
               y >= cell.ymin - margin_ + slack_ && y <= cell.ymax + margin_ - slack_;
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        const double ulo = std::min(lines[i].ca, lines[i + 1].ca) - 4.0 * step_ - slack_;
        const double uhi = std::max(lines[i].ca, lines[i + 1].ca) + slack_;
        const double vlo = lines[i].o - slack_, vhi = lines[i + 1].o + slack_;
        bool in = true;
        for (double uu : {ulo, uhi})
            for (double vv : {vlo, vhi}) in = in && inside(uu * u[0] + vv * v[0], uu * u[1] + vv * v[1]);
        joined[i] = in;
    }

    // Each run's base: a line whose point a little before the cell keeps clear of every edge.
    std::vector<char> isBase(n, 0);
    for (size_t r = 0; r < n;) {
        size_t end = r;
        while (end + 1 < n && joined[end]) ++end;
        bool found = false;
        for (size_t b = r; b <= end && b < r + kBaseTries && !found; ++b) {
            double q[2];
            f.linePoint(lines[b].k, q);
            for (double steps : kBaseSteps) {
                const double p = lines[b].ca - steps * step_;
                const double z[2] = {q[0] + p * u[0], q[1] + p * u[1]};
                int64_t w;
                double moved;
                if (!safe(z, first, last) || !clear_before(lines[b], p, &moved) ||
                    !windingAt(z, column, first, last, &w))
                    continue;
                lines[b].p = p;
                lines[b].winding = w;
                isBase[b] = 1;
                found = true;
                break;
            }
        }
        if (!found) return false;
        r = end + 1;
    }
    // The other lines' P: a step before the cell, moved back past crossings that would merge across it.
    for (size_t i = 0; i < n; ++i) {
        if (isBase[i]) continue;
        double p = lines[i].ca - step_;
        double moved;
        while (!clear_before(lines[i], p, &moved)) {
            p = moved;
            if (p < lines[i].ca - 4.0 * step_) return false;
        }
        lines[i].p = p;
    }
    for (Line& l : lines) {
        for (uint32_t i = l.begin; i < l.end && crossings_[i].at < l.p; ++i)
            l.nearBefore += crossings_[i].flag == 0 ? 1 : -1;
    }

    // What the far edges add between neighbouring lines: at each vertex between them where a far edge
    // before the P's meets a near edge, the far edge's crossing comes or goes.
    std::vector<int64_t> change(n, 0);  // change[i]: from line i to i + 1
    auto far_end = [&](const double* x, int64_t term) {
        const double vx = x[0] * v[0] + x[1] * v[1];
        const size_t above = static_cast<size_t>(
            std::lower_bound(lines.begin(), lines.end(), vx, [](const Line& l, double t) { return t > l.o; }) -
            lines.begin());  // the first line with vx at or below it
        if (above == 0 || above >= n) return;
        const size_t i = above - 1;
        if (!joined[i]) return;
        if (x[0] * u[0] + x[1] * u[1] < lines[i].p) change[i] += term;
    };
    for (const uint32_t* e = first; e < last && n > 1; ++e) {
        const Edge& edge = edges_[*e];
        if (mark_[edge.prev] != stamp_) far_end(point(edge.p), 1);
        if (mark_[edge.next] != stamp_) far_end(point(edge.q), -1);
    }
    for (size_t i = 0; i < n;) {
        size_t end = i;
        while (end + 1 < n && joined[end]) ++end;
        size_t b = i;
        while (!isBase[b]) ++b;
        int64_t farBefore = lines[b].winding - lines[b].nearBefore;
        for (size_t j = b + 1; j <= end; ++j) {
            farBefore += change[j - 1];
            lines[j].winding = farBefore + lines[j].nearBefore;
        }
        farBefore = lines[b].winding - lines[b].nearBefore;
        for (size_t j = b; j-- > i;) {
            farBefore -= change[j];
            lines[j].winding = farBefore + lines[j].nearBefore;
        }
        i = end + 1;
    }

    // The spans of each line from its P on, grouped as the families group crossings; one still open at
    // P starts before the cell, one open at the end runs past it.
    f.lineStart_.reserve(static_cast<size_t>(k1 - k0 + 2));
    size_t next = 0;
    for (int64_t k = k0; k <= k1; ++k) {
        f.lineStart_.push_back(static_cast<uint32_t>(f.spans_.size()));
        if (next >= n || lines[next].k != k) continue;
        const Line& l = lines[next++];
        int64_t winding = l.winding;
        if (winding > 0) f.spans_.push_back(-DBL_MAX);
        const double cutoff = l.cb + 0.5 * slack_;
        uint32_t i = l.begin;
        while (i < l.end && crossings_[i].at < l.p) ++i;
        while (i < l.end && crossings_[i].at <= cutoff) {
            const double g = crossings_[i].at;
            int64_t net = 0;
            const uint32_t group = i;
            for (; i < l.end && (i == group || !(crossings_[i].at - g >= merge)); ++i)
                net += crossings_[i].flag == 0 ? 1 : -1;
            if (winding <= 0 && winding + net > 0) f.spans_.push_back(g);
            if (winding > 0 && winding + net <= 0) f.spans_.push_back(g);
            winding += net;
        }
        if (winding > 0) f.spans_.push_back(DBL_MAX);
    }
    f.lineStart_.push_back(static_cast<uint32_t>(f.spans_.size()));
    f.ordered_ = true;
    return true;
}
