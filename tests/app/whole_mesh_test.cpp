// Faceting a part finer when the chord tolerance asked leaves its mesh with faults: each tolerance is
// faceted once, and the mesh returned is the one the item's cache answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/whole_mesh.h"
#include "kest/kest_mesh_make.h"
#include "support/kest_meshing.h"

namespace {

// Meshes finished: the progress hook hears every face of a mesh, the last one once per mesh.
uint32_t g_meshes_faceted = 0;
void count_finished_meshes(uint32_t done, uint32_t total)
{
    if (done == total) ++g_meshes_faceted;
}

std::string whole_mesh_fixture(const std::string& name)
{
    std::ifstream in(std::string(PLYDRUM_SOURCE_DIR "/tests/app/data/solids/") + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// A finer mesh that mends nothing leaves the coarser one standing as it was made: it used to be
// faceted a third time. Where going finer mends the faults, the last mesh is kept.
TEST(WholeMesh, EachToleranceIsFacetedOnce)
{
    const std::string shell = "#48=CLOSED_SHELL('',(#33,#38,#47));";
    std::string open_cylinder = whole_mesh_fixture("cylinder_metre.stp");
    ASSERT_NE(open_cylinder.find(shell), std::string::npos);
    // Side and top only: every finer mesh has more open edges along the missing bottom's rim.
    open_cylinder.replace(open_cylinder.find(shell), shell.size(), "#48=CLOSED_SHELL('',(#33,#47));");
    const struct {
        const char* caption;
        std::string text;
        uint32_t item, shape;
        double tolerance;  // in the part's unit
        bool kept_coarser;
    } cases[] = {
        {"open cylinder in metres", open_cylinder, 49, 55, 0.001, true},
        {"sphere, 2 mm", whole_mesh_fixture("sphere_no_bounds.stp"), 8, 14, 2.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::string path = std::string(P_tmpdir) + "/whole_mesh_" + std::to_string(getpid()) + ".stp";
        std::ofstream(path, std::ios::binary) << c.text;
        KestDesign design(path);
        std::remove(path.c_str());
        ASSERT_TRUE(design.design) << design.messages;
        VornMeshOptions options = kest_run_mesh_options();
        options.tolerance = c.tolerance;
        g_meshes_faceted = 0;
        kest_set_mesh_progress(&count_finished_meshes);
        testing::internal::CaptureStdout();
        std::unique_ptr<KestMesh> mesh(
            mesh_whole_within(design.at(c.item), design.at(c.shape), options, kKestRunRelativeTolerance));
        const std::string console = testing::internal::GetCapturedStdout();
        kest_set_mesh_progress(nullptr);
        ASSERT_TRUE(mesh) << console;
        const size_t tries = occurrences(console, "faceting again at ");
        ASSERT_GE(tries, 1u) << console;
        EXPECT_EQ(g_meshes_faceted, tries + 1) << console;
        EXPECT_EQ(console.find("Kept the mesh with the fewest faults") != std::string::npos, c.kept_coarser)
            << console;
        EXPECT_EQ(options.tolerance == c.tolerance, c.kept_coarser) << options.tolerance;
        EXPECT_EQ(kest_mesh_find(design.at(c.item), design.at(c.shape), nullptr), mesh.get());
    }
}
