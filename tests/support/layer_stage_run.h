// Runs the layer stage of a mesh at the default settings, quietly and on one thread, for benchmarks
// that time it.
#pragma once

#include <chrono>
#include <string>

#include "app/cli_writer.h"
#include "vorn/mesh/store/VornMesh.h"

// Writes the mesh's layers (layer thickness in mm) to out; answers write_shell's status and puts the
// seconds it took in *seconds.
inline int run_layer_stage(const std::string& out, VornMesh& mesh, double layerThickness, std::string& error,
                           double* seconds)
{
    CliParams params;
    init_cli_params(params);
    params.layer_thickness = layerThickness;
    CliWriteSettings settings;
    settings.console = nullptr;
    settings.fixed_date = true;
    settings.threads = 1;
    const auto start = std::chrono::steady_clock::now();
    const int ok = write_shell(out, params, mesh, 2, kCliNoLayer, kCliNoLayer, settings, error);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
}
