// Slicing and laser settings handed to the CLI writer, the run settings beside them, and the command line.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_size_limit.h"
#include "kest/kest_mesh_make.h"
#include "vorn/geom/reals.h"

// Marks a real as unset (focus values, the thickness that defers to the layer count, tolerances).
constexpr double kCliUnset = kVornUnset;
constexpr uint32_t kCliNoLayer = 0xFFFFFFFFu;
constexpr int32_t kUnitMillimetre = 2;

// Larger than any powder-bed build: a part this size is a damaged file or one in the wrong unit, and
// its layers of hatches would take days and terabytes (a 10 m cube: 200,000 layers of 80,000 lines).
constexpr double kMaxPartExtentMm = 2000.0;

// Laser settings of one block.
struct CliPass {
    double speed;
    double power;
    double focus;  // kCliUnset: no "$$FOCUS" record
};

enum CliFillPattern : int32_t { kFillChess = 1, kFillStripe = 2 };

// Lengths are in the parameter unit (`unit`), angles in degrees.
struct CliParams {
    double length;             // chessboard cell length along x
    double width;              // chessboard cell extent along y; stripe width
    double theta;              // angle added from one chessboard cell to the next
    double hatch;              // spacing of hatch lines
    double stripe_overlap;     // overlap of neighbouring stripes
    double offset_hatch;       // offset of the hatch region
    double offset1;            // offset of contour 1
    double offset2;            // offset of contour 2
    double layer_thickness;    // kCliUnset: derive the thickness from layer_count
    uint32_t layer_count;      // used only when layer_thickness is kCliUnset
    int32_t polyline;          // 1: contours as "$$POLYLINE"; 0: as "$$HATCHES"
    int32_t fill_pattern;      // CliFillPattern; any other value: no fill
    CliPass hatch_pass;        // laser settings of the hatch fill
    CliPass contour1_pass;     // laser settings of contour 1
    CliPass contour2_pass;     // laser settings of contour 2
    double init_rot;           // rotation of layer 0
    double rot;                // rotation added per layer
    double scale;              // factor applied to every written coordinate and height
    int32_t int_coords;        // 1: coordinates and heights written as integers
    int32_t unit;              // unit id of the length parameters
    int32_t use_part_unit;     // 1: write in the part's length unit; 0: in millimetres
    int32_t gp;                // 1: write the two gnuplot files per layer
    int32_t quick;             // 1: exactly ten layers
};

// Settings of the run itself; "-clear" leaves them alone.
struct RunOptions {
    std::string file_name;
    std::vector<uint32_t> entity_ids;
    std::string output_path;              // empty: the file name with the extension ".cli"
    int output_fd = -1;                   // a stream output_path stands for, taken over (output_stream.h)
    uint32_t first_layer = kCliNoLayer;   // kCliNoLayer: from layer 0
    uint32_t last_layer = kCliNoLayer;    // exclusive; kCliNoLayer: up to the layer count
    bool simple = false;                  // layer thickness and hatch spacing times 10
    double abs_tolerance = kCliUnset;     // kCliUnset: keep the mesh options' value
    double rel_tolerance = kKestRunRelativeTolerance;  // kCliUnset: keep the mesh options' value
    double max_cli_gb = kCliDefaultMaxGigabytes;       // the largest CLI file written, in GB (1e9 bytes)
};

void init_cli_params(CliParams& params);
void reset_cli_params(CliParams& params);

enum class CliParseStatus {
    kOk,
    kUsage,  // no arguments: print the usage text; with `message` (an unknown option, a value missing):
             // print it and how to see the options, status 2
    kError,  // print `message` alone, status 2
};

// Reads the arguments after the program name into the record and the run settings.
// Console lines of the options ("rot=%g") go to `console` (nullptr: none), once the whole command
// line has been read and checked: none when it is refused. Nothing is exited here.
CliParseStatus parse_command_line(int argc, const char* const* argv, CliParams& params, RunOptions& run,
                                  std::string& message, std::FILE* console);

// Refuses values the writer cannot work with (they would loop forever or write nonsense).
bool check_cli_params(const CliParams& params, std::string& message);

void write_usage(std::FILE* out);
[[noreturn]] void print_usage();
