// Test helpers for contours: the polylines of a CLI layer's contour block, and where points lie with
// respect to the material bounded by a set of rings (x, y pairs, closing point not repeated).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using ContourRing = std::vector<double>;

// The contour loops of one block of a layer: the polylines after the block's "$$POWER/<power>" line.
inline std::vector<ContourRing> contour_loops(const std::string& text, const std::string& layer,
                                              const std::string& power)
{
    std::vector<ContourRing> loops;
    const size_t at = text.find("$$LAYER/" + layer + "\n");
    if (at == std::string::npos)
        return loops;
    size_t pos = text.find("$$POWER/" + power + "\n", at);
    const size_t next_layer = text.find("$$LAYER/", at + 1);
    while (pos != std::string::npos && pos < next_layer) {
        pos = text.find('\n', pos) + 1;
        if (pos >= text.size() || pos >= next_layer)
            break;
        if (text.compare(pos, 8, "$$SPEED/") == 0 || text.compare(pos, 8, "$$FOCUS/") == 0)
            continue;
        if (text.compare(pos, 11, "$$POLYLINE/") != 0)
            break;
        ContourRing xy;
        std::istringstream fields(text.substr(pos + 11, text.find('\n', pos) - pos - 11));
        std::string field;
        for (int k = 0; std::getline(fields, field, ','); ++k)
            if (k >= 3)
                xy.push_back(std::atof(field.c_str()));
        loops.push_back(xy);
    }
    return loops;
}

// The area the rings enclose, each counted with its sign (counter-clockwise positive).
inline double rings_area(const std::vector<ContourRing>& rings)
{
    double sum = 0.0;
    for (const ContourRing& r : rings) {
        const size_t n = r.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            sum += r[2 * i] * r[2 * j + 1] - r[2 * j] * r[2 * i + 1];
        }
    }
    return 0.5 * sum;
}

// The loops of a gnuplot section file ("x y" lines, loops separated by empty lines).
inline std::vector<ContourRing> gnuplot_rings(const std::string& path)
{
    std::vector<ContourRing> rings(1);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        double x, y;
        if (std::istringstream(line) >> x >> y) {
            rings.back().push_back(x);
            rings.back().push_back(y);
        } else if (!rings.back().empty()) {
            rings.emplace_back();
        }
    }
    rings.erase(std::remove_if(rings.begin(), rings.end(), [](const ContourRing& r) { return r.size() < 6; }),
                rings.end());
    return rings;
}

inline double distance_to_rings(const std::vector<ContourRing>& rings, double x, double y)
{
    double best = 1e300;
    for (const ContourRing& ring : rings) {
        const size_t n = ring.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const double ax = ring[2 * i], ay = ring[2 * i + 1];
            const double bx = ring[2 * ((i + 1) % n)], by = ring[2 * ((i + 1) % n) + 1];
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double t = len2 > 0.0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0;
            t = std::min(1.0, std::max(0.0, t));
            best = std::min(best, std::hypot(ax + t * dx - x, ay + t * dy - y));
        }
    }
    return best;
}

// Inside the material: inside an odd number of the (nested, apart) rings.
inline bool inside_rings(const std::vector<ContourRing>& rings, double x, double y)
{
    bool in = false;
    for (const ContourRing& ring : rings) {
        const size_t n = ring.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const double xi = ring[2 * i], yi = ring[2 * i + 1], xj = ring[2 * j], yj = ring[2 * j + 1];
            if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj))
                in = !in;
        }
    }
    return in;
}
