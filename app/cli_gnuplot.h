// The gnuplot files of a layer (-gp), beside the CLI file's layer: "layer-NNNN.txt" with the layer's
// contours and hatches as vectors and "slice-NNNN.txt" with its section's points.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/CliOutput.h"
#include "vorn/core/VornVec.h"

struct CliWriter;
struct VornTransform;

// The path of a layer's gnuplot file: stem-NNNN.txt (the layer's index) in dir (the working
// directory when empty).
std::string cli_gp_path(const std::string& dir, const char* stem, uint32_t index);

// The two gnuplot files of a layer; a file that cannot be opened is simply not written.
struct CliGnuplotFiles {
    std::FILE* layer_fp = nullptr;
    std::FILE* slice_fp = nullptr;
    std::unique_ptr<CliOutput> layer;
    std::unique_ptr<CliOutput> slice;

    // Opens the layer's two files (in the writer's gnuplot directory) and hands them to the writer.
    void open(CliWriter& writer, uint32_t index, uint32_t count);
    // Takes them back from the writer, flushed and closed.
    void close(CliWriter& writer);
};

// The section's points in model coordinates, one per line, a blank line between loops.
void cli_write_slice_points(CliOutput& gp, const VornVec<double>& points, const VornTransform& frame);
