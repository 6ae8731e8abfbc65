// The CLI writer: header, layer loop, contour and hatch blocks, and the gnuplot files of each layer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/CliOutput.h"
#include "app/CliParams.h"
#include "app/cli_size_limit.h"
#include "app/open_chain_layers.h"
#include "vorn/core/VornVec.h"
#include "vorn/geom/VornTransform.h"

struct VornRegionCrossings;
class VornRegionRings;

class VornMesh;
class VornMeshSlicer;

// "$$DATE/ddmmyy".
struct CliDate {
    unsigned day = 1;    // 1..31
    unsigned month = 1;  // 1..12
    unsigned year = 0;   // full year; written modulo 100
};

// What the layers of one written file gave, so that the caller can tell a whole part from a lossy one.
struct CliWriteReport {
    uint32_t layer_count = 0;            // layers of the part (0 for a part without height)
    uint32_t sliced_layers = 0;          // layers above 0 that were cut
    uint32_t layers_with_geometry = 0;   // of those, layers with at least one loop
    uint32_t layers_beyond_slivers = 0;  // of those, layers with a loop wider than the chord tolerance
    std::vector<uint32_t> lossy_layers;  // layers whose section failed or left cut chains open
    OpenChainLayers open_chains;         // of those, the layers that left cut chains open
    std::vector<std::pair<uint32_t, double>> offset_lost;  // of those, the layers (and heights) whose
                                                           // offset lost a part or hole that must stay
    std::vector<std::pair<uint32_t, double>> twisted;  // of those, the layers with a loop crossing
                                                       // itself by more than the chord tolerance
    uint32_t layers_built = 0;           // layers cut that got at least one contour or hatch
    uint32_t gp_failures = 0;            // gnuplot files that could not be written whole
    std::vector<std::string> gp_failure_names;  // the first of them, with their reasons
    static constexpr size_t kNamedGnuplotFailures = 10;
    std::vector<std::pair<uint32_t, double>> unbuilt;  // layers with a loop wider than the chord
                                                       // tolerance that got no contour and no hatch
    std::vector<std::pair<uint32_t, double>> ununited;  // of those, the layers whose loops cross one
                                                        // another too often to take their union
    bool mesh_closed = true;             // the sliced mesh is a closed, consistently oriented solid
    double sliced_zmin = HUGE_VAL;       // heights of the lowest and highest layers cut, in the sliced
    double sliced_zmax = -HUGE_VAL;      // mesh's unit
    double part_to_sliced = 1.0;         // the part's unit to the sliced mesh's unit

    // Adds what the layers of `more` gave (layers written after these; its layer count is not taken).
    void addLayers(const CliWriteReport& more)
    {
        sliced_layers += more.sliced_layers;
        layers_with_geometry += more.layers_with_geometry;
        layers_beyond_slivers += more.layers_beyond_slivers;
        lossy_layers.insert(lossy_layers.end(), more.lossy_layers.begin(), more.lossy_layers.end());
        open_chains.add(more.open_chains);
        offset_lost.insert(offset_lost.end(), more.offset_lost.begin(), more.offset_lost.end());
        twisted.insert(twisted.end(), more.twisted.begin(), more.twisted.end());
        layers_built += more.layers_built;
        gp_failures += more.gp_failures;
        for (const std::string& name : more.gp_failure_names)
            if (gp_failure_names.size() < kNamedGnuplotFailures) gp_failure_names.push_back(name);
        unbuilt.insert(unbuilt.end(), more.unbuilt.begin(), more.unbuilt.end());
        ununited.insert(ununited.end(), more.ununited.begin(), more.ununited.end());
        sliced_zmin = std::min(sliced_zmin, more.sliced_zmin);
        sliced_zmax = std::max(sliced_zmax, more.sliced_zmax);
    }
};

// How write_shell runs beside the parameters: where progress and gnuplot files go, and the date.
struct CliWriteSettings {
    std::FILE* console = stdout;  // progress lines; nullptr: none
    std::string gp_dir;           // directory of the gnuplot files; empty: the working directory
    std::string input_path;       // the file the part was read from: no gnuplot file replaces it
    int output_fd = -1;           // a stream the output path stands for, written as it is
    bool fixed_date = false;      // use `date` instead of the local date at the time of writing
    CliDate date;
    uint32_t threads = 0;         // threads slicing layers; 0: one per processor
    CliWriteReport* report = nullptr;  // filled with what the layers gave (also when writing failed)
    double max_bytes = kCliDefaultMaxGigabytes * 1e9;  // the largest file written (estimated first)
};

// Console lines of a layer sliced on a worker thread, kept until the layer's turn to be printed.
struct CliConsoleLog {
    std::vector<std::pair<std::FILE*, std::string>> lines;  // stream, text
    void print() const;
};

// State of one written file.
struct CliWriter {
    const CliParams* params = nullptr;
    CliOutput* file = nullptr;           // the CLI text
    CliOutput* gp_layer_file = nullptr;  // "layer-%04d.txt" of the current layer, or none
    CliOutput* gp_slice_file = nullptr;  // "slice-%04d.txt" of the current layer, or none
    double param_to_part = 1.0;          // parameter unit to the sliced mesh's unit
    double part_to_mm = 1.0;             // sliced mesh's unit to millimetres
    double offset_tol = 0.0001;          // chord tolerance of every loop offset, in the sliced mesh's unit
    int decimals = 4;                    // of written heights and coordinates (see write_layers)
    double height_mm = 0.0;              // of the part, set by write_layers
    double layer_mm = 0.0;               // of one layer, set by write_layers
    double sliver_width = 0.0;           // the mesh's chord tolerance in slicing units (0: unknown)
    double file_imprecision = 0.0;       // what the file itself cannot tell apart, in slicing units
    std::FILE* console = stdout;
    std::string gp_dir;
    std::string input_path;  // the file the part was read from
    std::string path;  // of the file being written, for messages
    std::string written_at;  // the directory its text is written to first, for messages
    double max_bytes = kCliDefaultMaxGigabytes * 1e9;  // the largest file written
    CliDate date;
    VornMeshSlicer* slicer = nullptr;  // sections of the mesh being written
    CliConsoleLog* log = nullptr;      // when set, console lines wait here instead of being printed
    uint32_t threads = 0;              // threads slicing layers; 0: one per processor
    std::string error;                 // the first failure; the file is not kept then
    uint32_t offset_losses = 0;        // contour or fill offsets that lost a part or hole that must stay
    uint64_t records = 0;              // contour and hatch records written
    uint32_t union_failures = 0;       // contour or fill offsets whose loops crossed too often to unite
    CliWriteReport report;
};

// The line naming the layers whose offset lost loops (with its newline); "" when none did.
std::string offset_lost_line(const CliWriteReport& report);
// The line naming the layers with a loop crossing itself by more than the chord tolerance.
std::string twisted_line(const CliWriteReport& report);
// The line naming the layers whose section got no contour and no hatch at all ("" when none).
std::string unbuilt_line(const CliWriteReport& report);
// The line naming the layers whose loops cross one another too often to take their union.
std::string ununited_line(const CliWriteReport& report);

// The narrower of the mesh's extents across x and y (0 for an empty mesh): no loop of a section is
// wider (twice its area over its perimeter) than that.
double mesh_width_across(VornMesh& mesh);
// The refusal of a part whose every section is thinner than the chord tolerance, naming the part's
// width across and the tolerance in millimetres (`to_mm` of the part's unit).
std::string thinner_than_tolerance_message(VornMesh& mesh, double to_mm);

// Writes the CLI file of the mesh (in the part's length unit `part_unit`) to `path`. The text goes
// to a temporary file beside `path` that replaces it only when everything was written, so a failed
// run leaves an earlier file untouched. Answers 1, or 0 with the reason in `error`; a part whose cut
// layers all came out empty is such a failure, as nothing of it would be built.
int write_shell(const std::string& path, const CliParams& params, VornMesh& mesh, int32_t part_unit,
                uint32_t first_layer, uint32_t last_layer, const CliWriteSettings& settings, std::string& error);

// Chooses the units (and scales a copy of the mesh to millimetres when needed), then write_layers.
int write_mesh(CliWriter& writer, VornMesh& mesh, int32_t part_unit, uint32_t first_layer, uint32_t last_layer);
// Header and layers first_layer .. last_layer - 1 (kCliNoLayer: from 0, up to the count). 0 on failure.
int write_layers(CliWriter& writer, VornMesh& mesh, uint32_t first_layer, uint32_t last_layer);
void write_header(CliWriter& writer, uint32_t layer_count);
// One layer; the writer's slicer must be set for layers above 0. 0 on failure.
int write_layer(CliWriter& writer, uint32_t index, uint32_t layer_count, double z);
// Layers begin .. end - 1 at heights zmin + i * dz, sliced on several threads and written in order.
int write_layer_range(CliWriter& writer, uint32_t begin, uint32_t end, uint32_t layer_count, double zmin,
                      double dz);
// After a layer was written in turn, the file so far `bytes_so_far` long: false (the writer failed,
// saying why) when the console can no longer be written, the file refused a write, or the file has
// grown past the writer's limit.
bool cli_layer_written(CliWriter& writer, double bytes_so_far);
// A console line of the writer: printed now, or kept in its log.
void cli_say(CliWriter& writer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- blocks of one layer ----
// Lists are 2D point lists (x, y pairs) whose loops are separated by (DBL_MIN, DBL_MIN) pairs; the
// frame maps layer coordinates to model coordinates. Distances are in the mesh's unit.

void write_power_speed_focus(CliWriter& writer, const CliPass& pass);
// The section's loops moved together by `distance` (into the material), as polylines (or hatches).
// `crossings` and `rings`, when given, are those of `list` (found once for the layer's offsets).
int write_contours(CliWriter& writer, const CliPass& pass, const VornVec<double>& list, const VornTransform& frame,
                   double distance, double tol, const VornRegionCrossings* crossings = nullptr,
                   const VornRegionRings* rings = nullptr);
// One closed contour of `count` points (not repeating the first) with its loop code.
int write_contour_piece(CliWriter& writer, const double* pts, uint32_t count, const VornTransform& frame, int32_t code);
// The hatch region: every loop offset by `distance`, each piece closed, pieces separated as above.
int offset_loops(CliWriter& writer, VornVec<double>& out, const VornVec<double>& list, double distance, double tol,
                 const VornRegionCrossings* crossings = nullptr, const VornRegionRings* rings = nullptr);
int offset_loop(CliWriter& writer, VornVec<double>& out, const VornVec<double>& list, uint32_t start,
                uint32_t count, double distance, double tol);
// True when a loop of the separated list is wider than `width` (twice its area over its perimeter).
bool has_loop_wider_than(const VornVec<double>& list, double width);
// One "$$HATCHES" record of a list of start, end point pairs; nothing for fewer than one hatch.
void write_hatch_list(CliWriter& writer, const VornVec<double>& hatches, const VornTransform& frame);
int write_stripe_fill(CliWriter& writer, const CliPass& pass, const VornVec<double>& region,
                      const VornTransform& frame);
int write_chess_fill(CliWriter& writer, const CliPass& pass, const VornVec<double>& region,
                     const VornTransform& frame);
// One point of a polyline (with the next point for the gnuplot vector), and the last one.
int write_point_segment(CliWriter& writer, const VornTransform& frame, const double* point, const double* next);
int write_last_point(CliWriter& writer, const VornTransform& frame, const double* point);
