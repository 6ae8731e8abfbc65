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
struct CliWriteReport;
struct VornTransform;

// The path of a layer's gnuplot file: stem-NNNN.txt (the layer's index) in dir (the working
// directory when empty).
std::string cli_gp_path(const std::string& dir, const char* stem, uint32_t index);

// One gnuplot file of a layer. It is made anew: a link in its place is replaced, not followed, and a
// file that is the run's input (or a directory, a device) is left as it is. A file that cannot be
// made or written whole is named in the writer's report, and one written in part is removed.
struct CliGnuplotFile {
    std::string name;
    std::FILE* fp = nullptr;
    std::unique_ptr<CliOutput> out;

    void open(CliWriter& writer, const std::string& path);
    void close(CliWriter& writer);
};

// The two gnuplot files of a layer.
struct CliGnuplotFiles {
    CliGnuplotFile layer;
    CliGnuplotFile slice;

    // Opens the layer's two files (in the writer's gnuplot directory) and hands them to the writer.
    void open(CliWriter& writer, uint32_t index, uint32_t count);
    // Takes them back from the writer, flushed and closed.
    void close(CliWriter& writer);
};

// The lines naming the gnuplot files that could not be written whole ("" when none).
std::string gnuplot_failure_lines(const CliWriteReport& report);

// The section's points in model coordinates, one per line, a blank line between loops.
void cli_write_slice_points(CliOutput& gp, const VornVec<double>& points, const VornTransform& frame);
