// Contour and hatch blocks of a CLI layer: laser settings, "$$POLYLINE" and "$$HATCHES" records, fills.
#include "app/cli_writer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/hatch_cells.h"
#include "app/hatch_stripes.h"
#include "app/layer_foresight.h"
#include "app/hatch_lines.h"
#include "app/loop_offset.h"
#include "app/mesh_slice.h"
#include "app/region_offset.h"
#include "app/segment2d.h"
#include "vorn/geom/VornBox.h"
#include "vorn/geom/units.h"

namespace {

// Fills that would need more cells or stripes than this are refused rather than run for hours.
constexpr double kMaxFillCells = 1e7;

bool fail(CliWriter& writer, const std::string& message)
{
    if (writer.error.empty())
        writer.error = message;
    return false;
}

std::string with_number(const char* text, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return std::string(text) + buf;
}

// x and y of the layer point mapped to the model.
inline void to_model(double* out, const VornTransform& frame, const double* p)
{
    const double layer[3] = {p[0], p[1], 0.0};
    double model[3];
    vorn_transform_apply_point(model, &frame, layer);
    out[0] = model[0];
    out[1] = model[1];
}

// ",v" for each of n values times scale, as whole numbers with int_coords, else with the decimals.
void put_scaled(CliOutput& out, const double* values, int n, double scale, int decimals, bool int_coords)
{
    if (int_coords) {
        for (int i = 0; i < n; ++i) {
            out.put(',');
            out.whole(cli_round_whole(values[i] * scale));
        }
        return;
    }
    char* at = out.claim(n * (kCliNumberMaxChars + 1));
    for (int i = 0; i < n; ++i) {
        *at++ = ',';
        at = cli_put_fixed(at, values[i] * scale, decimals);
    }
    out.commit(at);
}

// ",x,y" of a model point in the file's unit and form.
void put_coordinates(CliWriter& writer, const double* model)
{
    put_scaled(*writer.file, model, 2, writer.params->scale, writer.decimals, writer.params->int_coords);
}

// "%g %g %g %g\n": a model point and the vector to the next one.
void put_gp_vector(CliOutput& gp, const double* p, double dx, double dy)
{
    gp.general(p[0]);
    gp.put(' ');
    gp.general(p[1]);
    gp.put(' ');
    gp.general(dx);
    gp.put(' ');
    gp.general(dy);
    gp.put('\n');
}

void put_record_head(CliOutput& out, const char* record, int32_t a, int64_t b)
{
    out.put(record);
    out.whole(a);
    out.put(',');
    out.whole(b);
}

// Writes hatches of one layer frame: each end mapped to the model as to_model does and written as
// put_coordinates does, with what those look up per point looked up once.
class HatchPlacer {
public:
    HatchPlacer(CliWriter& writer, const VornTransform& frame)
        : writer_(writer), frame_(frame), scale_(writer.params->scale), decimals_(writer.decimals),
          int_coords_(writer.params->int_coords)
    {
        // A frame that turns and moves maps with w = 1: only the sums of x and y are left, added in the
        // same order (z = 0 still adds its 0 times the z column, which may make a -0 a 0).
        const double* e = frame.e;
        affine_ = e[3] == 0.0 && e[7] == 0.0 && e[11] == 0.0 && e[15] == 1.0;
        zx_ = 0.0 * e[8];
        zy_ = 0.0 * e[9];
    }

    // Hatch from-to, both in the layer frame.
    void put(const double* from, const double* to)
    {
        double p[2], q[2];
        toModel(p, from);
        toModel(q, to);
        const double ends[4] = {p[0], p[1], q[0], q[1]};
        put_scaled(*writer_.file, ends, 4, scale_, decimals_, int_coords_);
        if (writer_.gp_layer_file) {
            put_gp_vector(*writer_.gp_layer_file, p, q[0] - p[0], q[1] - p[1]);
            writer_.gp_layer_file->put('\n');
        }
    }

private:
    void toModel(double* out, const double* p) const
    {
        const double x = p[0], y = p[1];
        // Not a finite number: w is none either, and the general map answers accordingly.
        if (!affine_ || !std::isfinite(x) || !std::isfinite(y)) {
            to_model(out, frame_, p);
            return;
        }
        const double* e = frame_.e;
        out[0] = x * e[0] + y * e[4] + zx_ + e[12];
        out[1] = x * e[1] + y * e[5] + zy_ + e[13];
    }

    CliWriter& writer_;
    const VornTransform& frame_;
    double scale_;
    int decimals_;
    bool int_coords_;
    bool affine_ = false;
    double zx_ = 0.0, zy_ = 0.0;
};

bool is_separator(const double* p)
{
    return p[0] == kCliUnset;
}

// Start point and point count of every loop of a separated list.
struct LoopSpan {
    uint32_t start;
    uint32_t count;
};

VornVec<LoopSpan> split_loops(const VornVec<double>& list)
{
    VornVec<LoopSpan> loops;
    const uint32_t points = list.count() / 2;
    uint32_t start = 0;
    for (uint32_t i = 0; i < points; ++i) {
        if (is_separator(&list[2 * i])) {
            loops.append({start, i - start});
            start = i + 1;
        }
    }
    if (points > 0)
        loops.append({start, points - start});
    return loops;
}

// Checks a loop's bounds and points before it is offset.
bool check_loop(CliWriter& writer, const VornVec<double>& list, uint32_t start, uint32_t count)
{
    if (static_cast<uint64_t>(start) + count > list.count() / 2) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Bad index: start=%u sz=%u", start, count);
        return fail(writer, buf);
    }
    for (uint32_t i = start; i < start + count; ++i) {
        if (list[2 * i] == kCliUnset || list[2 * i + 1] == kCliUnset)
            return fail(writer, "Internal error: NULL point");
    }
    return true;
}

bool region_box(const VornVec<double>& region, VornBox2& box)
{
    vorn_box2_unset(&box);
    vorn_box2_add_list(&box, region.items(), region.count());
    return vorn_box2_is_set(box);
}

VornBox2 make_box(double xmin, double ymin, double xmax, double ymax)
{
    VornBox2 box;
    box.xmin = xmin;
    box.ymin = ymin;
    box.xmax = xmax;
    box.ymax = ymax;
    return box;
}

bool hatch_failed(CliWriter& writer, double spacing)
{
    return fail(writer, with_number("Hatch lines cannot be drawn at a spacing of ", spacing));
}

// A length of the parameters in millimetres, for messages.
double param_mm(const CliWriter& writer, double value)
{
    return value * writer.param_to_part * writer.part_to_mm;
}

// "-hatch 0.1 (0.0001 mm)": the spacing as given and in millimetres.
std::string hatch_named(const CliWriter& writer)
{
    char text[96];
    std::snprintf(text, sizeof text, "-hatch %g (%g mm)", writer.params->hatch, param_mm(writer, writer.params->hatch));
    return text;
}

// Whether a layer's fill, as foreseen, stays within what a layer may write and take.
bool fill_fits(const FillForesight& foreseen)
{
    return !(foreseen.hatches > kMaxLayerHatches) && !(foreseen.steps > kMaxLayerFillSteps);
}

// Fails the writer for a fill foreseen beyond a layer's budget, naming the figure and the options
// (`layout`) that made it.
bool fill_refused(CliWriter& writer, const char* fill, const FillForesight& foreseen, const std::string& layout)
{
    char text[512];
    if (foreseen.hatches > kMaxLayerHatches)
        std::snprintf(text, sizeof text,
                      "The %s of a layer would draw about %.3g hatch vectors, more than the %.0f one layer may hold: %s",
                      fill, foreseen.hatches, kMaxLayerHatches, layout.c_str());
    else
        std::snprintf(text, sizeof text,
                      "The %s of a layer would take about %.3g steps, more than the %.3g one layer may take: %s", fill,
                      foreseen.steps, kMaxLayerFillSteps, layout.c_str());
    return fail(writer, text);
}

// The hatches of one cell. When all cells share one angle they are cut from one family of lines, so
// the region's loops are crossed once per layer, not once per cell; otherwise each cell has its own
// family, narrowed to the cell's lines and built from the edges near the cell where `near` can.
class CellHatcher {
public:
    CellHatcher(const VornVec<double>& region, double spacing, bool oneAngle, VornCellEdges* near)
        : region_(region), spacing_(spacing), oneAngle_(oneAngle), near_(near)
    {
    }

    bool cell(CliWriter& writer, VornVec<double>& hatches, const VornBox2& cell, double angle, size_t column,
              size_t row)
    {
        hatches.clear();
        if (!oneAngle_)
            state_ = near_ && near_->build(family_, column, row, angle)
                         ? 1
                         : family_.build(region_, spacing_, angle, kVornUnitDegree, kVornUnset, &cell);
        else if (!built_)
            state_ = family_.build(region_, spacing_, angle, kVornUnitDegree, kVornUnset);
        built_ = true;
        if (state_ < 0 || (state_ > 0 && family_.cut(hatches, cell, 1) < 0))
            return hatch_failed(writer, spacing_);
        return true;
    }

private:
    const VornVec<double>& region_;
    double spacing_;
    bool oneAngle_;
    VornCellEdges* near_;
    VornHatchFamily family_;
    bool built_ = false;
    int state_ = 0;
};

}  // namespace

bool has_loop_wider_than(const VornVec<double>& list, double width)
{
    for (const LoopSpan& loop : split_loops(list)) {
        const double* xy = list.items() + 2 * loop.start;
        double perimeter = 0.0;
        for (uint32_t i = 0; i < loop.count; ++i) {
            const double* b = xy + 2 * ((i + 1) % loop.count);
            perimeter += std::hypot(b[0] - xy[2 * i], b[1] - xy[2 * i + 1]);
        }
        if (perimeter > 0.0 && 2.0 * std::fabs(vorn_polygon2_area(xy, 2 * loop.count)) / perimeter > width)
            return true;
    }
    return false;
}

void write_power_speed_focus(CliWriter& writer, const CliPass& pass)
{
    CliOutput& out = *writer.file;
    out.put("$$POWER/");
    out.general(pass.power);
    out.put("\n$$SPEED/");
    out.general(pass.speed);
    out.put('\n');
    if (pass.focus != kCliUnset) {
        out.put("$$FOCUS/");
        out.general(pass.focus);
        out.put('\n');
    }
}

int write_point_segment(CliWriter& writer, const VornTransform& frame, const double* point, const double* next)
{
    if (is_separator(point))
        return fail(writer, "Have NULL point -- bailing");
    double p[2];
    to_model(p, frame, point);
    if (writer.gp_layer_file) {
        double q[2];
        to_model(q, frame, next);
        put_gp_vector(*writer.gp_layer_file, p, q[0] - p[0], q[1] - p[1]);
    }
    put_coordinates(writer, p);
    return 1;
}

int write_last_point(CliWriter& writer, const VornTransform& frame, const double* point)
{
    if (is_separator(point))
        return fail(writer, "Have NULL point -- bailing");
    double p[2];
    to_model(p, frame, point);
    if (writer.gp_layer_file)
        put_gp_vector(*writer.gp_layer_file, p, 0.0, 0.0);
    put_coordinates(writer, p);
    return 1;
}

int write_contour_piece(CliWriter& writer, const double* pts, uint32_t count, const VornTransform& frame, int32_t code)
{
    if (count == 0)
        return 1;
    CliOutput& out = *writer.file;
    ++writer.records;
    const uint32_t n = count + 1;  // the first point again closes it
    auto point = [&](uint32_t i) { return pts + 2 * (i % count); };
    if (writer.params->polyline) {
        put_record_head(out, "$$POLYLINE/1,", code, n);
        for (uint32_t i = 0; i + 1 < n; ++i)
            if (!write_point_segment(writer, frame, point(i), point(i + 1)))
                return 0;
        if (!write_last_point(writer, frame, point(n - 1)))
            return 0;
        out.put('\n');
        if (writer.gp_layer_file)
            writer.gp_layer_file->put('\n');
    } else {
        put_record_head(out, "$$HATCHES/", 1, n - 1);
        HatchPlacer placer(writer, frame);
        for (uint32_t i = 0; i + 1 < n; ++i)
            placer.put(point(i), point(i + 1));
        out.put('\n');
    }
    return 1;
}

namespace {

bool check_loops(CliWriter& writer, const VornVec<double>& list)
{
    for (const LoopSpan& loop : split_loops(list))
        if (!check_loop(writer, list, loop.start, loop.count))
            return false;
    return true;
}

// Whether offsetting `list` by distance gave `moved` at a loss, with its rings gathered once for the
// layer where given.
bool offset_loses(const VornVec<double>& list, const VornRegionRings* rings, const VornVec<double>& moved,
                  double distance, double tol, const VornRegionCrossings* crossings)
{
    return rings ? vorn_region_offset_loses(*rings, moved, distance, tol, crossings)
                 : vorn_region_offset_loses(list, moved, distance, tol, crossings);
}

// Appends the pieces of a separated list to out, each closed (its first point repeated).
void append_closed(VornVec<double>& out, const VornVec<double>& pieces)
{
    for (const LoopSpan& piece : split_loops(pieces)) {
        if (piece.count == 0)
            continue;
        if (out.count() > 0) {
            out.append(kCliUnset);
            out.append(kCliUnset);
        }
        const double* pts = pieces.items() + 2 * piece.start;
        for (uint32_t i = 0; i <= piece.count; ++i) {
            out.append(pts[2 * (i % piece.count)]);
            out.append(pts[2 * (i % piece.count) + 1]);
        }
    }
}

}  // namespace

int write_contours(CliWriter& writer, const CliPass& pass, const VornVec<double>& list, const VornTransform& frame,
                   double distance, double tol, const VornRegionCrossings* crossings, const VornRegionRings* rings)
{
    write_power_speed_focus(writer, pass);
    if (!check_loops(writer, list))
        return 0;
    // All loops are moved together, so that where a wall is thinner than twice the distance the
    // contours of its two sides meet and join instead of crossing the wall and leaving the material,
    // and loops that overlap (solids touching on the plane) give one contour round their union.
    VornVec<double> moved;
    VornVec<int32_t> codes;
    if (vorn_region_offset(moved, codes, list, distance, tol, crossings) < 0)
        ++writer.union_failures;
    else if (offset_loses(list, rings, moved, distance, tol, crossings))
        ++writer.offset_losses;
    const VornVec<LoopSpan> loops = split_loops(moved);
    for (uint32_t i = 0; i < loops.count(); ++i) {
        const int32_t code = i < codes.count() ? codes[i] : kVornLoopOpen;
        if (!write_contour_piece(writer, moved.items() + 2 * loops[i].start, loops[i].count, frame, code))
            return 0;
    }
    return 1;
}

int offset_loop(CliWriter& writer, VornVec<double>& out, const VornVec<double>& list, uint32_t start,
                uint32_t count, double distance, double tol)
{
    if (!check_loop(writer, list, start, count))
        return 0;
    VornVec<double> offset;
    if (vorn_loop_offset(offset, list.items() + 2 * start, count, distance, tol) <= 0)
        return 1;
    append_closed(out, offset);
    return 1;
}

namespace {

// Whether two outer (counter-clockwise) loops of the list have boxes that overlap or come within tol:
// only then can bodies overlap or touch on the plane, and the costlier test for crossing loops is
// worth making.
bool outer_boxes_overlap(const VornVec<double>& list, double tol)
{
    std::vector<VornBox2> boxes;
    for (const LoopSpan& loop : split_loops(list)) {
        const double* p = list.items() + 2 * loop.start;
        if (!(vorn_polygon2_area(p, 2 * loop.count) > 0.0)) continue;
        VornBox2 box;
        for (uint32_t i = 0; i < loop.count; ++i) vorn_box2_add_xy(&box, p[2 * i], p[2 * i + 1]);
        boxes.push_back(box);
    }
    std::sort(boxes.begin(), boxes.end(), [](const VornBox2& a, const VornBox2& b) { return a.xmin < b.xmin; });
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size() && boxes[j].xmin <= boxes[i].xmax + tol; ++j) {
            if (vorn_box2_intersects(&boxes[i], &boxes[j], tol)) return true;
        }
    }
    return false;
}

}  // namespace

int offset_loops(CliWriter& writer, VornVec<double>& out, const VornVec<double>& list, double distance, double tol,
                 const VornRegionCrossings* crossings, const VornRegionRings* rings)
{
    if (outer_boxes_overlap(list, tol) && (crossings ? crossings->ringsCross() : vorn_region_rings_cross(list, tol))) {
        if (!check_loops(writer, list))
            return 0;
        // Loops of bodies that overlap: the fill is that of their union, as the contours are; one by
        // one, the hatches would run only where an even number of them lie.
        VornVec<double> moved;
        VornVec<int32_t> codes;
        if (vorn_region_offset(moved, codes, list, distance, tol, crossings) < 0) {
            ++writer.union_failures;
            return 1;
        }
        append_closed(out, moved);
    } else {
        for (const LoopSpan& loop : split_loops(list))
            if (!offset_loop(writer, out, list, loop.start, loop.count, distance, tol))
                return 0;
    }
    if (offset_loses(list, rings, out, distance, tol, crossings))
        ++writer.offset_losses;
    return 1;
}

void write_hatch_list(CliWriter& writer, const VornVec<double>& hatches, const VornTransform& frame)
{
    const uint32_t count = hatches.count() / 4;
    if (count == 0)
        return;
    CliOutput& out = *writer.file;
    ++writer.records;
    put_record_head(out, "$$HATCHES/", 1, count);
    HatchPlacer placer(writer, frame);
    for (uint32_t k = 0; k < count; ++k)
        placer.put(&hatches[4 * k], &hatches[4 * k + 2]);
    out.put('\n');
}

int write_stripe_fill(CliWriter& writer, const CliPass& pass, const VornVec<double>& region,
                      const VornTransform& frame)
{
    write_power_speed_focus(writer, pass);
    const CliParams& params = *writer.params;
    const double f = writer.param_to_part;
    const double stripe = f * params.width;
    const double step = stripe - f * params.stripe_overlap;
    const double spacing = f * params.hatch;
    VornBox2 box;
    if (!region_box(region, box))
        return 1;
    const double w = box.xmax - box.xmin;
    const double h = box.ymax - box.ymin;
    if (spacing > 2.0 * (w + h))
        return 1;
    if (!(step > 0.0) || (box.xmax - box.xmin) / step > kMaxFillCells)
        return fail(writer, with_number("Stripe step (width - overlap) too small: ", step));
    const FillForesight foreseen = foresee_stripe_fill(region, spacing, stripe, step);
    if (!fill_fits(foreseen)) {
        char layout[256];
        std::snprintf(layout, sizeof layout, "%s in stripes of -width %g less -stripe-overlap %g (one every %g mm)",
                      hatch_named(writer).c_str(), params.width, params.stripe_overlap,
                      param_mm(writer, params.width - params.stripe_overlap));
        return fill_refused(writer, "stripe fill", foreseen, layout);
    }

    std::vector<double> xmin, xmax;
    for (double x = box.xmin - 0.01 * w; x < box.xmax; x += step) {
        // A step below the rounding of x there would never get past the part.
        if (!(x + step > x))
            return fail(writer, with_number("Stripe step (width - overlap) too small: ", step));
        xmin.push_back(x);
        xmax.push_back(x + stripe);
    }
    if (xmin.empty())
        return 1;
    // One family of lines for the layer, cut into all stripes in one pass over its lines.
    VornHatchFamily family;
    const int built = family.build(region, spacing, 0.0, kVornUnitDegree, kVornUnset);
    if (built < 0)
        return hatch_failed(writer, spacing);
    if (built == 0)
        return 1;
    std::vector<VornVec<double>> hatches;
    const size_t cut = vorn_hatch_stripes(hatches, family, xmin, xmax, box.ymin - h, box.ymax + h, 1);
    for (size_t i = 0; i < cut; ++i)
        write_hatch_list(writer, hatches[i], frame);
    return cut == xmin.size() ? 1 : hatch_failed(writer, spacing);
}

int write_chess_fill(CliWriter& writer, const CliPass& pass, const VornVec<double>& region,
                     const VornTransform& frame)
{
    write_power_speed_focus(writer, pass);
    const CliParams& params = *writer.params;
    const double f = writer.param_to_part;
    const double cx = f * params.length;
    const double cy = f * params.width;
    const double spacing = f * params.hatch;
    VornBox2 box;
    if (!region_box(region, box))
        return 1;
    if (!(cx > 0.0) || !(cy > 0.0))
        return fail(writer, "Chessboard cells must have a positive size");
    double gx0, gy0;
    vorn_chess_corner(box, cx, cy, &gx0, &gy0);
    if (((box.xmax - gx0) / cx + 1.0) * ((box.ymax - gy0) / cy + 1.0) > kMaxFillCells)
        return fail(writer, with_number("Chessboard cells too small for the part: ", cx));
    const VornCellGrid grid = vorn_chess_grid(box, gx0, gy0, cx, cy);
    if (!grid.whole)
        return fail(writer, with_number("Chessboard cells too small for the part: ", cx));
    const bool one_angle = params.theta == 0.0;
    const FillForesight foreseen = foresee_chess_fill(region, box, grid, spacing, params.theta);
    if (!fill_fits(foreseen)) {
        char layout[256];
        std::snprintf(layout, sizeof layout, "%s in cells of -length %g by -width %g (%g by %g mm)%s",
                      hatch_named(writer).c_str(), params.length, params.width, param_mm(writer, params.length),
                      param_mm(writer, params.width), one_angle ? "" : ", each turned by -theta and hatched on its own");
        return fill_refused(writer, "chessboard fill", foreseen, layout);
    }

    VornVec<double> hatches;
    std::unique_ptr<VornCellEdges> near;
    if (!one_angle)
        near.reset(new VornCellEdges(region, grid, spacing, kVornUnset));
    CellHatcher hatcher(region, spacing, one_angle, near.get());
    uint32_t k = 0;  // counts every visited cell, hatched or not
    for (size_t i = 0; i < grid.xs.size(); ++i) {
        for (size_t j = 0; j < grid.ys.size(); ++j) {
            ++k;
            const double gx = grid.xs[i], gy = grid.ys[j];
            const VornBox2 cell = make_box(gx, gy, gx + cx, gy + cy);
            if (!hatcher.cell(writer, hatches, cell, k * params.theta, i, j))
                return 0;
            write_hatch_list(writer, hatches, frame);
        }
    }
    return 1;
}
