// The road of one run: the STEP file read into a design, its shapes meshed until one is written.
#pragma once

#include <cstdint>
#include <string>

#include "app/CliParams.h"

class VornDesign;
class stp_shape_representation;
struct VornMeshOptions;

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitError = 2;  // usage and processing errors

// Where and how a shape is written; `status` becomes kExitError when the slicer or writer failed.
struct ShapeOutput {
    const VornMeshOptions* options = nullptr;
    const CliParams* params = nullptr;
    std::string path;
    uint32_t first_layer = kCliNoLayer;
    uint32_t last_layer = kCliNoLayer;
    int status = kExitOk;
};

// Walks the design's shape_representation instances (subtypes too) and processes them until one is
// written; prints "Done processing shape" then. 1 when one was written, else 0.
int process_first_shape(VornDesign* design, ShapeOutput& out);

// Meshes the shape's items in order; the first one that gives a mesh is sliced into the CLI file.
// 1 when an item was meshed and handed to the writer (whatever the writer answered), else 0.
int process_shape(stp_shape_representation* shape, ShapeOutput& out);

// Everything after the command line: the schema library, the design, the chosen shapes, the CLI
// file. Answers the exit status; console lines go to standard output.
int run_plydrum(const RunOptions& run, CliParams& params);
