// Test helper: runs the program on one form of the cylinder fixture of radius 5 from z = 0 to 10
// (tests/app/data/solids) and checks its sections.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/contour_checks.h"
#include "support/program_run.h"

// The bytes of a fixture under tests/app/data/solids.
inline std::string read_solid_fixture(const std::string& name)
{
    std::ifstream in(std::string(PLYDRUM_TEST_DATA_DIR) + "/solids/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as `file` into a fresh `dir` and slices it in layers of 1 without offset.
inline ProgramOutcome run_cylinder_form(const std::filesystem::path& dir, const std::string& file,
                                        const std::string& bytes)
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / file, std::ios::binary) << bytes;
    return run_plydrum_program(file + " -o out.cli -layer 1 -offset1 0", dir.string());
}

// The run ended with status 0 and no error, and its layers 1, 5 and 9 hold the disc of radius 5.
inline void expect_cylinder_sections(const std::filesystem::path& dir, const ProgramOutcome& run)
{
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("error"), std::string::npos) << run.out;
    std::ifstream in(dir / "out.cli", std::ios::binary);
    const std::string cli((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* layer : {"1.0000", "5.0000", "9.0000"}) {
        EXPECT_NEAR(rings_area(contour_loops(cli, layer, "90")), M_PI * 25.0, 0.005 * M_PI * 25.0) << "z=" << layer;
    }
}
