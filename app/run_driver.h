// The road of one run: the STEP file read into a design, its solid (or, failing that, another item)
// meshed and written.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "app/CliParams.h"
#include "app/instance_notes.h"

class VornDesign;
class VornObject;
class stp_representation;
class stp_shape_representation;
struct VornMeshOptions;

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitError = 2;  // usage and processing errors, and runs that lost part of the model

// Where and how a shape is written; `status` becomes kExitError when anything failed or was lost
// on the way (an item that gave no facets, faces that could not be meshed, layers that lost loops,
// the CLI file not written).
struct ShapeOutput {
    const VornMeshOptions* options = nullptr;
    const CliParams* params = nullptr;
    std::string path;
    std::string input_path;  // the file read, which no file of the run replaces
    int output_fd = -1;      // a stream the path stands for, written as it is
    uint32_t first_layer = kCliNoLayer;
    uint32_t last_layer = kCliNoLayer;
    double max_cli_bytes = kCliDefaultMaxGigabytes * 1e9;
    int status = kExitOk;
    bool cli_written = false;  // the CLI file was written whole (faults of the part may still be named)
    // Notes left before the item now meshed (by the shape's own list of items): the part's, whichever
    // item becomes it.
    InstanceNotes part_notes;
    // The design whose placements of the shape are checked before its item is sliced (null: a shape
    // given by its entity id, sliced as it is): one at a scale other than 1 is refused.
    VornDesign* placed_in = nullptr;
    // The representation the shape was found in (itself, or one whose mapped items led to it): the
    // bodies it maps besides are the part's too. Null: none but the shape's own and those tied to it.
    stp_shape_representation* mapped_from = nullptr;
    // The other shapes whose bodies were joined to the part's: not named as other parts.
    std::unordered_set<const stp_representation*> joined_shapes;
    // Edges of the bodies meshed that were drawn to a vertex a little off their curves, and the largest
    // such gap in millimetres: named on one line.
    uint32_t healed_edges = 0;
    double largest_healed_gap_mm = 0.0;
};

// Meshes one item of the shape and writes it. 1 when the item gave a mesh (whether or not the file
// could be written: the outcome is in out.status), 0 when the item is of a kind that cannot be meshed.
int process_item(stp_shape_representation* shape, VornObject* item, ShapeOutput& out);

// The shape's first solid item, else its first item that gives a mesh ("No shell" for each item
// passed over on that road). 1 when an item was meshed, else 0.
int process_shape(stp_shape_representation* shape, ShapeOutput& out);

// Without ids: the first solid of the file, else the first item that gives a mesh, over the
// shape_representation instances (subtypes too) in cursor order; "Done processing shape" after it, or
// "Shape #N not sliced: no CLI file written" when the run was refused.
// 1 when an item was meshed, else 0.
int process_first_shape(VornDesign* design, ShapeOutput& out);

// Everything after the command line: the schema library, the design, the chosen shapes, the CLI
// file. Answers the exit status; console lines go to standard output.
int run_plydrum(const RunOptions& run, CliParams& params);

// Everything after the file was read whole: units, the chosen shapes, the CLI file (with the "-simple"
// factors applied to `params`). Answers the exit status, as run_plydrum does.
int slice_design(VornDesign* design, const RunOptions& run, CliParams& params);
