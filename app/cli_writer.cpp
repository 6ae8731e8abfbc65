// The CLI file of one mesh: units, layer count, header, and the road through each layer (its gnuplot
// files in cli_gnuplot, the safe save in cli_save).
#include "app/cli_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/cli_gnuplot.h"
#include "app/cli_save.h"
#include "app/cli_units.h"
#include "app/console_status.h"
#include "app/layer_foresight.h"
#include "app/loop_offset.h"
#include "app/mesh_slice.h"
#include "app/region_offset.h"
#include "app/number_text.h"
#include "vorn/geom/VornBox.h"
#include "vorn/mesh/store/VornMesh.h"

namespace {

bool fail(CliWriter& writer, const std::string& message)
{
    if (writer.error.empty())
        writer.error = message;
    return false;
}

// Float noise in H / dz (0.3 / 0.05 = 5.999999999999999) must not add a layer on the top face.
constexpr double kLayerCountSlack = 1e-9;

// Lengths of the slicing itself, in millimetres whatever unit the mesh is sliced in, so that a part
// sliced in its own unit is cut as it is in millimetres: a point this near a layer's plane is on it,
// and offset loops are chorded to this.
constexpr double kSliceSnapMm = 1e-8;
constexpr double kOffsetChordMm = 0.0001;

// A layer costs at least its record and its slice however thin the part: counted as one of a part
// this wide, so that a needle (a damaged file: a micrometre wide, a hundred kilometres tall) cannot
// ask for billions of layers.
constexpr double kLeastLayerWidthMm = 10.0;

// Thinner than any powder bed lays: the layers a run may ask for are at most those of a part of the
// largest size in layers this thin, whatever the thickness asked (-layer 1e-7 on a 40 mm part asked
// for 400 million layers).
constexpr double kFinestLayerMm = 0.01;

// A run is refused when it would do more work than a whole part of the largest size: the layers it
// asks for within the part times the part's width, against those of a cube of that size. So a tall
// thin part is sliced whole, and a tall wide one a stretch of layers at a time; a part wider than any
// build (a damaged file, or one in the wrong unit) is refused even for one layer. Layers asked for
// above the part are written with their heights only, but none above the part's top and the largest
// build both: an end beyond that would write gigabytes of empty records. A part within the largest
// size may ask for no more layers than one of that size in the finest layers a powder bed lays.
bool run_size_refused(CliWriter& writer, const VornBox3& box, double dz, double layers, uint32_t first_layer,
                      uint32_t last_layer)
{
    const double width_mm = std::max(box.xmax - box.xmin, box.ymax - box.ymin) * writer.part_to_mm;
    const double extent_mm = std::max(width_mm, (box.zmax - box.zmin) * writer.part_to_mm);
    const double build_layers = std::floor(kMaxPartExtentMm / (dz * writer.part_to_mm));
    const double begin = first_layer == kCliNoLayer ? 0.0 : first_layer;
    const double end = last_layer == kCliNoLayer ? layers : last_layer;
    char text[256];
    if (end > std::max(layers, build_layers)) {
        // Heights from the part's bottom: the layer records' own heights start wherever the part does.
        std::snprintf(text, sizeof text,
                      "-last %u asks for layers up to %.6g mm above the part's bottom: beyond its height (%.6g mm) "
                      "and any build (%g mm at most)",
                      last_layer, end * dz * writer.part_to_mm, layers * dz * writer.part_to_mm, kMaxPartExtentMm);
        fail(writer, text);
        return true;
    }
    if (extent_mm <= kMaxPartExtentMm) {
        const double asked_layers = std::max(0.0, std::min(end, layers) - begin);
        const double finest_layers =
            std::floor(kMaxPartExtentMm / kFinestLayerMm * kMaxPartExtentMm / std::max(width_mm, kLeastLayerWidthMm));
        if (asked_layers > finest_layers) {
            std::snprintf(text, sizeof text,
                          "Layers of %.6g mm: %.0f layers asked, more than a part this wide may have (%.0f, as many as the "
                          "largest build in layers of %g mm)",
                          dz * writer.part_to_mm, asked_layers, finest_layers, kFinestLayerMm);
            fail(writer, text);
            return true;
        }
        return false;
    }
    std::snprintf(text, sizeof text, "The part measures %s mm across: larger than any build (%g mm at most)",
                  number_apart(extent_mm, kMaxPartExtentMm).c_str(), kMaxPartExtentMm);
    std::string message = text;
    if (width_mm <= kMaxPartExtentMm) {
        const double asked = std::max(0.0, std::min(end, layers) - begin);
        const double most = std::floor(build_layers * kMaxPartExtentMm / std::max(width_mm, kLeastLayerWidthMm));
        if (asked <= most)
            return false;
        std::snprintf(text, sizeof text, "; of its layers %.0f at most can be sliced in one run, %.0f were asked%s",
                      most, asked,
                      first_layer == kCliNoLayer && last_layer == kCliNoLayer
                          ? ": slice it in stretches with -first and -last"
                          : "");
        message += text;
    }
    fail(writer, message);
    return true;
}

CliDate local_date()
{
    CliDate date;
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (localtime_r(&now, &parts)) {
        date.day = static_cast<unsigned>(parts.tm_mday);
        date.month = static_cast<unsigned>(parts.tm_mon + 1);
        date.year = static_cast<unsigned>(parts.tm_year + 1900);
    }
    return date;
}


// Whether each offset of the layer's section stays within the points an offset may put on the arcs
// round the section's corners; the writer fails, naming the option, if not.
bool offsets_fit(CliWriter& writer, const VornVec<double>& points)
{
    const CliParams& params = *writer.params;
    const struct {
        const char* option;
        double value;
    } offsets[] = {{"-offset1", params.offset1}, {"-offset2", params.offset2}, {"-offset-hatch", params.offset_hatch}};
    for (const auto& offset : offsets) {
        const double distance = offset.value * writer.param_to_part;
        const double arcs = vorn_offset_arc_points(points, distance, writer.offset_tol);
        if (!(arcs > kMaxOffsetArcPoints)) continue;
        char text[320];
        std::snprintf(text, sizeof text,
                      "Moving the section's loops by %s %g (%g mm) would round their corners with about %.3g points, "
                      "more than the %.0f one offset of a layer may make",
                      offset.option, offset.value, distance * writer.part_to_mm, arcs, kMaxOffsetArcPoints);
        return fail(writer, text);
    }
    return true;
}

// The layer's section, contours and fill (layers above 0 only).
bool write_layer_blocks(CliWriter& writer, uint32_t index, double z)
{
    const CliParams& params = *writer.params;
    if (!writer.slicer)
        return fail(writer, "Internal error: no mesh to slice");
    VornVec<double> points;
    VornVec<int32_t> codes;
    VornTransform frame;
    const double angle = index * params.rot + params.init_rot;
    std::string messages;
    const int sliced =
        writer.slicer->sliceLayer(points, &frame, codes, index, z, angle, writer.log ? &messages : nullptr);
    if (!messages.empty())
        writer.log->lines.emplace_back(stdout, std::move(messages));
    ++writer.report.sliced_layers;
    writer.report.sliced_zmin = std::min(writer.report.sliced_zmin, z);
    writer.report.sliced_zmax = std::max(writer.report.sliced_zmax, z);
    const VornSectionResult& result = writer.slicer->lastResult();
    if (!result.ok || result.openChains || result.droppedLoops)
        writer.report.lossy_layers.push_back(index);
    writer.report.open_chains.add(index, z, result.openChains, result.failure);
    if (!sliced || points.count() == 0)
        return true;
    ++writer.report.layers_with_geometry;
    const bool material = has_loop_wider_than(points, writer.sliver_width);
    if (material)
        ++writer.report.layers_beyond_slivers;
    // One search for crossing loops serves the twist check and every offset of the layer. Loops that
    // touch within the offsets' tolerance (bodies side by side, their shared side apart or overlapping
    // by float noise) are offset as their union, as loops that overlap are.
    const VornRegionCrossings crossings = vorn_region_crossings(points, writer.offset_tol);
    // And one gathering of the loops serves the loss checks of the offsets.
    const VornRegionRings rings(points);
    // A sound section's loop crosses itself only within the chord tolerance: a lobe it winds round the
    // wrong way wider than that is material its outline leaves out, or a hole it makes up.
    const double twist = vorn_region_twist_width(points, writer.offset_tol, &crossings);
    if (twist > std::max({writer.sliver_width, writer.file_imprecision, writer.offset_tol})) {
        writer.report.twisted.emplace_back(index, z);
        if (writer.report.lossy_layers.empty() || writer.report.lossy_layers.back() != index)
            writer.report.lossy_layers.push_back(index);
    }

    if (writer.gp_slice_file)
        cli_write_slice_points(*writer.gp_slice_file, points, frame);
    if (!offsets_fit(writer, points))
        return false;
    const double f = writer.param_to_part;
    const uint32_t losses = writer.offset_losses, failures = writer.union_failures;
    const uint64_t records = writer.records;
    if (!write_contours(writer, params.contour1_pass, points, frame, params.offset1 * f, writer.offset_tol,
                        &crossings, &rings))
        return false;
    if (!write_contours(writer, params.contour2_pass, points, frame, params.offset2 * f, writer.offset_tol,
                        &crossings, &rings))
        return false;
    VornVec<double> region;
    if (!offset_loops(writer, region, points, params.offset_hatch * f, writer.offset_tol, &crossings, &rings))
        return false;
    if (writer.union_failures != failures) {
        writer.report.ununited.emplace_back(index, z);
        if (writer.report.lossy_layers.empty() || writer.report.lossy_layers.back() != index)
            writer.report.lossy_layers.push_back(index);
    } else if (writer.offset_losses != losses) {
        writer.report.offset_lost.emplace_back(index, z);
        if (writer.report.lossy_layers.empty() || writer.report.lossy_layers.back() != index)
            writer.report.lossy_layers.push_back(index);
    }
    if (params.fill_pattern == kFillChess && !write_chess_fill(writer, params.hatch_pass, region, frame))
        return false;
    if (params.fill_pattern == kFillStripe && !write_stripe_fill(writer, params.hatch_pass, region, frame))
        return false;
    // Material too thin for every offset is not built at all: lost, though no loop was. A layer whose
    // loops could not be united is named for that cause already.
    if (writer.records != records)
        ++writer.report.layers_built;
    else if (material && writer.union_failures == failures)
        writer.report.unbuilt.emplace_back(index, z);
    return true;
}


}  // namespace

namespace {

// "Layer 3 z=1.5" or "4 layers from layer 3 z=1.5 to layer 9 z=4.5".
std::string layers_named(const std::vector<std::pair<uint32_t, double>>& layers)
{
    char where[160];
    if (layers.size() == 1)
        std::snprintf(where, sizeof where, "Layer %u z=%g", layers[0].first, layers[0].second);
    else
        std::snprintf(where, sizeof where, "%zu layers from layer %u z=%g to layer %u z=%g", layers.size(),
                      layers.front().first, layers.front().second, layers.back().first, layers.back().second);
    return where;
}

}  // namespace

namespace {

// The layers named and what happened there (with its newline); "" for no layer.
std::string layers_line(const std::vector<std::pair<uint32_t, double>>& layers, const char* what)
{
    return layers.empty() ? "" : layers_named(layers) + what;
}

}  // namespace

std::string offset_lost_line(const CliWriteReport& report)
{
    return layers_line(report.offset_lost, ": offsetting the section's loops lost a part or a hole of it wide "
                                           "enough to keep a loop: contours or fill are missing or wrong there\n");
}

std::string twisted_line(const CliWriteReport& report)
{
    return layers_line(report.twisted,
                       ": a section loop crosses itself by more than the chord tolerance, and what it winds round the "
                       "wrong way is left out or made a hole: the mesh is wrong there (a face flipped or on the wrong "
                       "side)\n");
}

std::string ununited_line(const CliWriteReport& report)
{
    return layers_line(report.ununited,
                       ": the section's loops (bodies overlapping on the plane) cross one another too often to take "
                       "their union: contours and fill are missing there\n");
}

std::string unbuilt_line(const CliWriteReport& report)
{
    return layers_line(report.unbuilt, ": the section holds material but is too thin for the offsets: it gets no "
                                       "contour and no hatch, and is not built\n");
}

void CliConsoleLog::print() const
{
    for (const auto& line : lines)
        console_put(line.first, line.second.c_str());
}

void cli_say(CliWriter& writer, const char* format, ...)
{
    if (!writer.console)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n <= 0)
        return;
    if (writer.log)
        writer.log->lines.emplace_back(writer.console, std::string(line));
    else
        console_put(writer.console, line);
}

bool cli_layer_written(CliWriter& writer, double bytes_so_far)
{
    // The console gone (its reader closed the pipe, its disk full): what the run says is lost from
    // here on, so it stops rather than slice on for nobody.
    if (console_failed(writer.console)) {
        if (writer.error.empty()) writer.error = console_failure(writer.console) + ": the run stops";
        return false;
    }
    if (writer.file && writer.file->failed()) {
        if (writer.error.empty())
            writer.error = "Cannot write CLI file: " + writer.path + ": " + std::strerror(writer.file->error());
        return false;
    }
    return cli_size_so_far_allowed(writer, bytes_so_far);
}

namespace {

// Decimals of the header's unit: eight, and more where eight would round a fine written unit away
// (-scale 1e9 wrote "$$UNITS/0.00000000": millimetres per unit zero).
int units_decimals(double mm_per_unit)
{
    constexpr int kLeastDecimals = 8;
    constexpr int kMostDecimals = 30;
    int decimals = kLeastDecimals;
    while (decimals < kMostDecimals) {
        const double scale = std::pow(10.0, decimals);
        if (std::fabs(std::round(mm_per_unit * scale) / scale - mm_per_unit) <= 1e-7 * mm_per_unit)
            break;
        ++decimals;
    }
    return decimals;
}

}  // namespace

void write_header(CliWriter& writer, uint32_t layer_count)
{
    CliOutput& out = *writer.file;
    out.put("$$HEADERSTART\n$$ASCII\n");
    const double mm_per_unit = writer.part_to_mm / writer.params->scale;
    out.format("$$UNITS/%.*f\n", units_decimals(mm_per_unit), mm_per_unit);
    out.format("$$DATE/%02u%02u%02u\n", writer.date.day, writer.date.month, writer.date.year % 100);
    out.put("$$LABEL/1,\"part \"\n");
    out.format("$$LAYERS/%u\n", layer_count);
    out.put("$$HEADEREND\n$$GEOMETRYSTART\n");
}

namespace {

// Heights written as whole numbers stay apart and evenly spaced when the layer thickness, in the
// written unit, is a whole number, or so many units that rounding moves a layer by at most 0.5 % of
// it (-quick's tenth of the part in micrometres); 0.5 mm layers would be written at 0, 1, 1, 2, 2, ...
constexpr double kLeastRoundedStep = 100.0;

bool whole_layer_step(CliWriter& writer, double step)
{
    const double whole = std::round(step);
    if ((whole >= 1.0 && std::fabs(step - whole) <= 1e-6 * step) || step >= kLeastRoundedStep)
        return true;
    // The least power of ten that makes the step whole, for the message.
    double factor = 10.0;
    while (factor < 1e9 && std::fabs(step * factor - std::round(step * factor)) > 1e-6 * step * factor)
        factor *= 10.0;
    char text[320];
    std::snprintf(text, sizeof text,
                  "With -int the layer heights are written as whole numbers, but the layer thickness is %g of the "
                  "written unit: give a -scale that makes it whole (such as -scale %g)",
                  step, writer.params->scale * factor);
    return fail(writer, text);
}

// Numbers are written rounded to their last decimal (to a whole unit with -int): layers thinner than
// that step would be written at one height, hatch lines closer than it on one another. `length` is in
// the mesh's unit.
bool apart_when_written(CliWriter& writer, double length, const char* what, const char* result)
{
    const CliParams& params = *writer.params;
    const double step = params.int_coords ? 1.0 : std::pow(10.0, -writer.decimals);
    // Float noise in the factors must not refuse a thickness of exactly one step.
    if (params.scale * length >= step * (1.0 - 1e-9))
        return true;
    const double mm_per_written = writer.part_to_mm / params.scale;
    char text[320];
    std::snprintf(text, sizeof text, "%s %g mm is finer than the step of the written numbers (%g mm): %s", what,
                  length * writer.part_to_mm, step * mm_per_written, result);
    return fail(writer, text);
}

// Decimals of numbers written in a unit of `mm_per_unit` millimetres: four, and one more for each
// tenfold of the unit beyond ten millimetres, so that the last decimal's step stays below 10 um
// (metres, as -use-part-unit or -scale may give, would otherwise be rounded to 0.1 mm); -1 for a
// unit so coarse that no count of decimals written keeps that.
int written_decimals(double mm_per_unit)
{
    if (!(mm_per_unit > 0.0) || !std::isfinite(mm_per_unit))
        return -1;
    const int decades = static_cast<int>(std::floor(std::log10(mm_per_unit) + 1e-9));
    const int decimals = 4 + std::max(0, decades - 1);
    return decimals <= kCliMaxDecimals ? decimals : -1;
}

// Beyond 2^53 a double no longer holds every whole number: a -scale that large writes float noise
// in place of the part's last digits, and -int clamps coordinates to 64 bits.
constexpr double kLargestExactWhole = 9007199254740992.0;

bool written_coordinates_exact(CliWriter& writer, const VornBox3& box)
{
    const double reach = std::max({std::fabs(box.xmin), std::fabs(box.xmax), std::fabs(box.ymin), std::fabs(box.ymax),
                                   std::fabs(box.zmin), std::fabs(box.zmax)}) * writer.params->scale;
    if (reach < kLargestExactWhole)
        return true;
    char text[240];
    std::snprintf(text, sizeof text,
                  "With -scale %g the part's coordinates reach %g written units: more than a number keeps to the "
                  "unit (%g)",
                  writer.params->scale, reach, kLargestExactWhole);
    return fail(writer, text);
}

}  // namespace

int write_layer(CliWriter& writer, uint32_t index, uint32_t layer_count, double z)
{
    const CliParams& params = *writer.params;
    cli_say(writer, "===Slice layer: %u/%u z=%g\n", index, layer_count, z);
    CliGnuplotFiles gp;
    if (params.gp)
        gp.open(writer, index, layer_count);
    if (writer.gp_layer_file)
        writer.gp_layer_file->format("#layer %u/%u z=%g\n", index, layer_count, z);

    CliOutput& out = *writer.file;
    out.put("$$LAYER/");
    const double height = params.scale * z;
    if (params.int_coords)
        out.whole(cli_round_whole(height));
    else
        out.fixed(height, writer.decimals);
    out.put('\n');

    // Layer 0 lies on the bottom face: its record alone marks the start height.
    const bool ok = index == 0 || write_layer_blocks(writer, index, z);
    gp.close(writer);
    return ok ? 1 : 0;
}

int write_layers(CliWriter& writer, VornMesh& mesh, uint32_t first_layer, uint32_t last_layer)
{
    const CliParams& params = *writer.params;
    writer.decimals = written_decimals(writer.part_to_mm / params.scale);
    if (writer.decimals < 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "With -scale %g the written unit is %g mm: too coarse for coordinates to keep 10 um in %d decimals",
                      params.scale, writer.part_to_mm / params.scale, kCliMaxDecimals);
        return fail(writer, text);
    }
    VornBox3 box;
    mesh.getBoundingBox(&box, nullptr);
    if (!vorn_box3_is_set(box))
        return fail(writer, "The part's mesh has no points: nothing to slice");
    if (!written_coordinates_exact(writer, box))
        return 0;
    const double height = box.zmax - box.zmin;

    double dz;
    if (params.quick) {
        dz = height / 10.0;
    } else if (params.layer_thickness != kCliUnset) {
        dz = params.layer_thickness * writer.param_to_part;
    } else {
        if (params.layer_count == kCliNoLayer || params.layer_count == 0)
            return fail(writer, "No layer thickness and no layer count");
        dz = height / params.layer_count;
    }
    double layers = 0.0;
    if (height > 0.0) {
        if (!(dz > 0.0))
            return fail(writer, "Layer thickness must be positive");
        layers = std::ceil(height / dz - kLayerCountSlack);
        if (params.int_coords && !whole_layer_step(writer, params.scale * dz))
            return 0;
    }
    writer.height_mm = height * writer.part_to_mm;
    writer.layer_mm = dz * writer.part_to_mm;
    if (run_size_refused(writer, box, dz, layers, first_layer, last_layer))
        return 0;
    if (height > 0.0 && !apart_when_written(writer, dz, "Layer thickness", "layers would be written at one height"))
        return 0;
    const bool fills = params.fill_pattern == kFillChess || params.fill_pattern == kFillStripe;
    if (fills && !apart_when_written(writer, params.hatch * writer.param_to_part, "Hatch spacing",
                                     "hatch lines would be written on one another"))
        return 0;
    if (!(layers < 4294967295.0))
        return fail(writer, "Layer thickness too small for the part: too many layers");
    const uint32_t count = static_cast<uint32_t>(layers);
    // A range that starts above the part's top would end the run with no layer written at all.
    if (first_layer != kCliNoLayer && count > 0 && first_layer >= count)
        return fail(writer, "No layer from -first " + std::to_string(first_layer) + ": the part has " +
                                std::to_string(count) + " layers, 0 to " + std::to_string(count - 1));

    writer.report.layer_count = count;
    const uint32_t begin = first_layer == kCliNoLayer ? 0 : first_layer;
    const uint32_t end = last_layer == kCliNoLayer ? count : last_layer;
    // The part's count, also for a stretch of it; a file holding more records (-last above the part)
    // counts those, so that a reader trusting the header does not stop before the file's end.
    write_header(writer, std::max(count, end > begin ? end - begin : 0u));
    if (begin < end) {
        // A face within the file's imprecision of a layer is taken as lying in it, but only up to the
        // chord tolerance: beyond that the mesh tells a slope from a level face, and a sloppy file's
        // stated imprecision (a millimetre) would flatten real chamfers at every layer they cross.
        const double level_reach =
            writer.sliver_width > 0 ? std::min(writer.file_imprecision, writer.sliver_width) : writer.file_imprecision;
        VornMeshSlicer slicer(mesh, nullptr, kSliceSnapMm / writer.part_to_mm, level_reach);
        // Slivers: loops thinner than the chord tolerance or, where larger, the file's own imprecision,
        // below which no finer tolerance resolves anything (the two sheets of a fold the file writes a
        // micrometre apart cut a sliver at every tolerance).
        slicer.setSliverWidth(writer.sliver_width > 0 ? std::max(writer.sliver_width, writer.file_imprecision) : 0.0);
        slicer.gatherOpenChains();
        writer.slicer = &slicer;
        writer.report.mesh_closed = slicer.meshIsClosedManifold();
        const CliSizeEstimate estimate = cli_estimated_bytes(writer, begin, end, count, box.zmin, dz);
        const int ok = writer.error.empty() && cli_size_allowed(writer, estimate, end - begin) &&
                       write_layer_range(writer, begin, end, count, box.zmin, dz);
        writer.slicer = nullptr;
        if (!ok)
            return 0;
    }
    writer.file->put("$$GEOMETRYEND\n");
    return 1;
}

int write_mesh(CliWriter& writer, VornMesh& mesh, int32_t part_unit, uint32_t first_layer, uint32_t last_layer)
{
    const CliParams& params = *writer.params;
    double part_factor = cli_unit_factor(part_unit, kUnitMillimetre);
    // A loop thinner than the chord tolerance the mesh was faceted at is a sliver it cannot tell
    // from a line: leaving it out loses nothing (the copy made below does not keep the options).
    const double chord_tol = mesh.options.tolerance > 0 ? mesh.options.tolerance : 0.0;
    writer.sliver_width = chord_tol;
    writer.file_imprecision = mesh.strayVertexAllowance;
    if (!cli_length_unit_known(part_unit)) {
        // No length unit from the file: the model's numbers are taken as millimetres.
        if (writer.console)
            std::fprintf(writer.console, "Part length unit unknown; taken as millimetres\n");
        part_unit = kUnitMillimetre;
        part_factor = 1.0;
    }
    if (params.use_part_unit) {
        writer.param_to_part = cli_unit_factor(params.unit, part_unit);
        writer.part_to_mm = part_factor;
        writer.offset_tol = kOffsetChordMm / part_factor;
        return write_layers(writer, mesh, first_layer, last_layer);
    }
    // Millimetre output: the parameters are converted to millimetres and the mesh is sliced in them.
    writer.param_to_part = cli_unit_factor(params.unit, kUnitMillimetre);
    writer.part_to_mm = 1.0;
    if (part_factor == 1.0)
        return write_layers(writer, mesh, first_layer, last_layer);
    writer.sliver_width = chord_tol * part_factor;
    writer.report.part_to_sliced = part_factor;
    writer.file_imprecision *= part_factor;
    VornTransform scaled;
    vorn_transform_scale(&scaled, nullptr, part_factor);
    VornMesh copy;
    copy.copyFrom(&mesh, &scaled);
    return write_layers(writer, copy, first_layer, last_layer);
}

double mesh_width_across(VornMesh& mesh)
{
    VornBox3 box;
    mesh.getBoundingBox(&box, nullptr);
    if (!vorn_box3_is_set(box)) return 0.0;
    return std::min(box.xmax - box.xmin, box.ymax - box.ymin);
}

std::string thinner_than_tolerance_message(VornMesh& mesh, double to_mm)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "Every section of the part is thinner than the chord tolerance: nothing to build (the part is %.6g mm "
                  "across in x or y, the chord tolerance %.6g mm)",
                  mesh_width_across(mesh) * to_mm, mesh.options.tolerance * to_mm);
    return text;
}

int write_shell(const std::string& path, const CliParams& params, VornMesh& mesh, int32_t part_unit,
                uint32_t first_layer, uint32_t last_layer, const CliWriteSettings& settings, std::string& error)
{
    error.clear();
    CliSave save;
    std::FILE* fp = cli_save_open(path, &save, settings.output_fd);
    if (!fp) {
        // A special output exists: what failed is its temporary elsewhere, which the message names.
        const int open_errno = errno;
        error = "Cannot open CLI file for writing: " + path +
                (save.special ? " (its temporary " + save.temp_base + ")" : "") + ": " + std::strerror(open_errno);
        return 0;
    }
    if (settings.console)
        std::fprintf(settings.console, "write_shell: %u %u\n", first_layer, last_layer);

    CliOutput out(fp);
    CliWriter writer;
    writer.params = &params;
    writer.file = &out;
    writer.console = settings.console;
    writer.gp_dir = settings.gp_dir;
    writer.input_path = settings.input_path;
    writer.date = settings.fixed_date ? settings.date : local_date();
    writer.threads = settings.threads;
    writer.path = path;
    writer.written_at = cli_save_directory(save);
    writer.max_bytes = settings.max_bytes;

    int written = write_mesh(writer, mesh, part_unit, first_layer, last_layer);
    // Where the layers' own lines went.
    std::fputs(writer.report.open_chains.line().c_str(), stdout);
    std::fputs(offset_lost_line(writer.report).c_str(), stdout);
    std::fputs(twisted_line(writer.report).c_str(), stdout);
    std::fputs(gnuplot_failure_lines(writer.report).c_str(), stdout);
    std::fputs(ununited_line(writer.report).c_str(), stdout);
    if (settings.report)
        *settings.report = writer.report;
    const CliWriteReport& report = writer.report;
    // Layer 0 is never cut: a part of one layer (lower than the layer thickness) gives nothing either.
    if (written && report.layers_with_geometry == 0 && (report.sliced_layers > 0 || report.layer_count <= 1)) {
        std::string message = "No layer of the part has contours: nothing to build";
        // -layer 1 on a part 0.45 mm high: say why rather than leave the user to doubt the part.
        if (report.layer_count <= 1 && writer.height_mm > 0.0) {
            char text[200];
            std::snprintf(text, sizeof text,
                          " (the part is %.6g mm high, no more than one layer of %.6g mm: layer 0, on its bottom, is "
                          "never cut)",
                          writer.height_mm, writer.layer_mm);
            message += text;
        }
        fail(writer, message);
        written = 0;
    }
    // A part whose every section is thinner than the chord tolerance is nothing the mesh resolves: a
    // part squashed flat, or one whose unit makes it a millionth of its size.
    if (written && report.layers_with_geometry > 0 && report.layers_beyond_slivers == 0) {
        const double to_mm = cli_unit_factor(part_unit, kUnitMillimetre);
        fail(writer, thinner_than_tolerance_message(mesh, to_mm > 0.0 && to_mm != kCliUnset ? to_mm : 1.0));
        written = 0;
    }
    // Sections the offsets leave nothing of: a file of layer heights alone would build nothing.
    if (written && report.layers_with_geometry > 0 && report.layers_built == 0) {
        const CliParams& p = params;
        // A stretch asked for by -first and -last is what this run builds, not the whole part.
        const bool stretch = first_layer != kCliNoLayer || last_layer != kCliNoLayer;
        char text[320];
        std::snprintf(text, sizeof text,
                      "No layer %s gets a contour or a hatch: nothing to build (every section %s is too thin for the "
                      "offsets -offset1 %g, -offset2 %g and -offset-hatch %g)",
                      stretch ? "written" : "of the part", stretch ? "written" : "of the part", p.offset1, p.offset2,
                      p.offset_hatch);
        fail(writer, text);
        written = 0;
    } else if (written) {
        std::fputs(unbuilt_line(report).c_str(), stdout);
    }
    // A console that failed on the last lines: the file is not kept for a run whose messages are lost.
    if (written && !cli_layer_written(writer, static_cast<double>(out.total())))
        written = 0;
    const bool flushed = out.flush();
    errno = 0;
    const bool closed = std::fclose(fp) == 0;
    const int close_errno = errno;
    if (!written || !flushed || !closed) {
        if (!written)
            error = writer.error.empty() ? "Writing the CLI file failed" : writer.error;
        else
            error = "Cannot write CLI file: " + path + ": " + std::strerror(flushed ? close_errno : out.error());
        cli_save_discard(save);
        return 0;
    }
    return cli_save_commit(save, error);
}
