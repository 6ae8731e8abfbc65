// The size of a CLI file, estimated before its layers are written, against the most a run may write
// and the room left where it is written: a thickness or spacing mistyped by powers of ten asks for
// hundreds of gigabytes (-layer 1e-4 on a 100 mm cube: about 114 GB).
#pragma once

#include <cstdint>
#include <string>

struct CliWriter;

// The most a run writes without being told otherwise (-max-size raises it).
constexpr double kCliDefaultMaxGigabytes = 200.0;

// A run's output as estimated before its layers are written: the CLI file, and the gnuplot files its
// layers write beside it with -gp.
struct CliSizeEstimate {
    double cli = 0.0;
    double gnuplot = 0.0;
};

// Slices a few layers spread over first_layer .. end - 1 (at heights zmin + i * dz) into nothing but
// a count of their bytes, and answers the file's estimated size: what the writer holds so far (the
// header) and the mean sample times the layers to come, and so for the gnuplot files. The writer's
// slicer must be set; nothing of the samples reaches a file, the console or the writer's report; a
// sample that fails gives the writer its error, as the layer would in its turn. Ranges of few layers
// are not sampled: their layers are the estimate's whole cost, and the size is checked as they are
// written.
CliSizeEstimate cli_estimated_bytes(CliWriter& writer, uint32_t first_layer, uint32_t end, uint32_t layer_count,
                                    double zmin, double dz);

// Whether the files estimated may be written: the CLI and gnuplot files together within the writer's
// limit, and each within the free space of its file system (together where they share one).
// Otherwise the writer fails with the estimate in the message (`layers` the layers the CLI file holds).
bool cli_size_allowed(CliWriter& writer, const CliSizeEstimate& bytes, uint32_t layers);

// Whether the file written so far (`bytes`) stays within the writer's limit; fails the writer if not.
bool cli_size_so_far_allowed(CliWriter& writer, double bytes);

// "114 GB", "3.5 MB", "812 bytes".
std::string cli_size_text(double bytes);
