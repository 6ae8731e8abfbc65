// Real STEP files written by CAD systems (the shared data folder; skipped when it is absent): the
// item a run chooses, meshed and cut at heights whose exact section areas are known, must enclose
// those areas; files without known sections must run through with nothing lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_units.h"
#include "app/mesh_slice.h"
#include "app/run_mesh_options.h"
#include "app/shape_choice.h"
#include "kest/kest_mesh_make.h"
#include "merlo/classes/core/stp_shape_representation.h"
#include "support/contour_checks.h"
#include "support/kest_meshing.h"
#include "support/program_run.h"
#include "support/section_area.h"
#include "vorn/geom/units.h"

namespace {

const std::string kStepDir = PLYDRUM_SHARED_DIR "/data/step/";

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct FileSection {
    double z;     // mm, in the file's own coordinates
    double area;  // mm2, material minus holes
};

// The files and exact sections of the shared folder's second table. trj7_b1-ec-214.stp leaves out
// z = -18.9295: the listed area is the pin's alone, while the solid's lower body (boundary vertices
// down to z = -23.5, a plane face at y = -34.8 spanning z = -19.9 .. -11) crosses that plane too.
// Files still wrong for causes being mended elsewhere are left out until they pass: the file
// without sections bm2_pe_t4-B.stp (an open surface model, most of its boundary edges far from any
// other face, so it cannot give closed sections).
const struct {
    const char* file;
    std::vector<FileSection> sections;  // empty: the program must run through with status 0
    // Chord tolerance as a fraction of the part's diagonal; 0: the run's default.
    double relativeTolerance = 0.0;
    // Layer thickness (mm) of a run without sections.
    const char* layer = "0.5";
} kFiles[] = {
    {"brep_wv1.stp", {{10, 10000}, {30, 9900}, {50, 10000}, {70, 9200}, {90, 10000}}},
    {"trj6_c1-ct-214.stp", {{-16, 1600}, {-8, 1600}, {0, 1600}, {8, 1600}, {16, 1600}}},
    {"bug25169_box-openshell.stp", {{-8, 400}, {-4, 400}, {0, 400}, {4, 400}, {8, 400}}},
    {"trj2_f1-db-214.stp", {{-179, 0}, {-97, 0}, {-15, 0}, {67, 58036.5065}, {149, 57329.6491}}},
    {"xr1-db-214_4.stp",
     {{0.999994, 78.5398696}, {9, 78.5398696}, {17, 78.5398696}, {25, 78.5398696}, {33, 78.5398696}}},
    {"r103ec.stp", {{3.9, 3973.92514}, {11.7, 1246.97002}, {19.5, 204.679573}, {27.3, 204.679573}, {35.1, 138.230099}}},
    {"bug24283_spheres.stp",
     {{-0.8, 1.13097295}, {-0.4, 2.63893773}, {0, 3.14159265}, {0.4, 2.63893773}, {0.8, 1.13097295}}},
    // A shaft along x (inches) with a ball end, a collar and a shallow scoop cut into its top and
    // bottom. The outer heights lie 0.7-1 mm below the collar's crest, where a chord error of the
    // default tolerance (1e-4 of the diagonal, 13 um here) takes 0.6-0.9 % of the area, so the file
    // is faceted at half of it. At z = 4.643 the plane passes just above the scoop's floor: the
    // section is four loops (ball end and shaft up to the scoop; shaft beyond it with the collar; the
    // bead behind the collar; the stepped end), 149.7148 mm2 by integrating the revolved profile
    // (the figure that profile gives at the other heights matches the table's to seven digits).
    {"trj8_k1-pe-214.stp",
     {{-5.357, 22.1869619},
      {-3.357, 527.514342},
      {-1.357, 844.20174},
      {0.643, 1988.08761},
      {2.643, 685.590704},
      {4.643, 149.714781},
      {5.643, 16.4766073}},
     5e-5},
    {"trj7_b1-ec-214.stp", {{-0.549379, 7897.09905}, {17.8308, 2693.42137}}},
    // Four vertices 2.5 um off their edges' lines: the edges are drawn to them.
    {"freecad_SMB_DO_214AA.stp",
     {{0.226969, 16.5110959}, {0.689656, 16.0284771}, {1.15234, 17.7349314}, {1.61503, 14.7913259}, {2.07772, 13.808021}}},
    // Six vertices 22 um off their edges' curves on a screw 11 mm across: the edges are drawn to them.
    {"m3x6_pan_head_screw.step",
     {{-2.28336, 2.63542316}, {-1.14168, 18.0963279}, {0, 23.0688316}, {1.14168, 18.0963279}, {2.28336, 2.63542316}}},
    // Every loop a plain face_bound; a cylinder band's bottom rim holds an arc that both its faces run
    // against their one flag: it is the other arc between its vertices, and the band goes round.
    {"arm_body_b_half.step", {{3.2, 14913.1892}, {9.6, 2332.10611}, {16, 1787.0554}, {22.4, 1787.0554}, {28.8, 1696.82977}}},
    // A plane face bounded by two spline edges that share both vertices, a lens whose curves run
    // within micrometres of each other over most of its length and cross twice there. The listed
    // area at z = -53.4498 (300.25) is left out: it is above the one at z = -55.9682 while the
    // section shrinks towards the top face (271 mm2 at z = -53.05), and the mesh's volume is the
    // listed volume to 0.4 mm3 (6884.69 of 6885.11), which a section 21 mm2 short over the top
    // 2.5 mm could not be.
    {"arm_shoulder_rotation.step",
     {{-63.5236, 2003.36461}, {-61.0052, 452.865144}, {-58.4867, 323.417369}, {-55.9682, 293.129836}}},
    // Every loop a plain face_bound; the cylinder face of a tab on its top also holds the two small
    // pieces of that cylinder where two blind holes end: three loops running the face's way, none
    // inside another, each bounding a piece of its own.
    {"gripper_base.step",
     {{3.265, 2098.24641}, {9.795, 2248.81427}, {16.325, 691.850757}, {22.855, 245.002367}, {29.385, 161.772464}}},
    {"trj3_s1-ec-214.stp", {}},
    {"trj6_b1-ec-214.stp", {}},
    // A surface model whose faces meet only in space, some boundaries written twice a little apart:
    // their edges are joined into a closed mesh.
    {"trj4_k1_geo-ac-214.stp", {}},
    {"nist_ctc_01_asme1_ap242-e1.stp", {}},
    // Triangulated faces beside the B-rep: the B-rep is the solid sliced.
    {"nist_ftc_11_asme1_ap242-e2.stp", {}},
    {"screw.step", {}},
    // Under half a millimetre high: layers of 0.5 mm would cut it nowhere.
    {"abstract_pca.step", {}, 0.0, "0.05"},
};

// Relative error allowed on each section area; an empty section must be empty.
constexpr double kAreaTolerance = 0.005;

TEST(RealStepSections, ChosenSolidEnclosesTheExactSectionAreas)
{
    for (const auto& f : kFiles) {
        if (f.sections.empty()) continue;
        const std::string path = kStepDir + f.file;
        if (!exists(path)) GTEST_SKIP() << "no shared data";
        SCOPED_TRACE(f.file);
        KestDesign d(path);
        ASSERT_TRUE(d.design);
        const ShapeItem chosen = find_first_solid(d.design);
        ASSERT_TRUE(chosen.item) << "no solid found";
        // Faceted as a run at the default settings facets it.
        RunOptions run;
        if (f.relativeTolerance > 0.0) run.rel_tolerance = f.relativeTolerance;
        const VornMeshOptions options = run_mesh_options(run);
        std::unique_ptr<KestMesh> mesh;
        const std::string messages = capture_messages(
            [&] { mesh.reset(kest_mesh_make(chosen.item, chosen.shape, &options, nullptr)); });
        ASSERT_TRUE(mesh) << messages;
        // Heights and areas are in millimetres; the mesh is in the file's length unit.
        double toMm = cli_unit_factor(kest_rep_unit(chosen.shape, kVornQuantityLength), kVornUnitMillimetre);
        if (!(toMm > 0.0) || toMm == kVornUnset) toMm = 1.0;
        VornMeshSlicer slicer(*mesh);
        for (const FileSection& s : f.sections) {
            const double area = section_area_at(slicer, s.z / toMm) * toMm * toMm;
            EXPECT_NEAR(area, s.area, kAreaTolerance * s.area) << "z=" << s.z;
        }
    }
}

// Contour 1 of the CLI file (power 90) encloses each section's area, read between the two layers round
// its height.
void expect_contour_areas(const std::string& cli, const std::vector<FileSection>& sections)
{
    std::vector<std::pair<double, double>> layers;  // height, contour 1's area
    for (size_t at = cli.find("$$LAYER/"); at != std::string::npos; at = cli.find("$$LAYER/", at + 1)) {
        const std::string z = cli.substr(at + 8, cli.find('\n', at) - at - 8);
        layers.emplace_back(std::atof(z.c_str()), rings_area(contour_loops(cli, z, "90")));
    }
    for (const FileSection& s : sections) {
        SCOPED_TRACE(s.z);
        size_t k = 1;
        while (k < layers.size() && layers[k].first < s.z) ++k;
        ASSERT_LT(k, layers.size());
        const auto& [z0, a0] = layers[k - 1];
        const auto& [z1, a1] = layers[k];
        EXPECT_NEAR(a0 + (a1 - a0) * (s.z - z0) / (z1 - z0), s.area, kAreaTolerance * s.area);
    }
}

// One test per file, so that each stays well within the time a test may take under the sanitizer.
std::vector<std::string> files_without_sections()
{
    std::vector<std::string> names;
    for (const auto& f : kFiles) {
        if (f.sections.empty()) names.push_back(f.file);
    }
    return names;
}

// The program on a shared file, with `args` and "-o out.cli" in a fresh folder removed afterwards;
// `cli`, when given, receives the file written.
ProgramOutcome run_in_fresh_folder(const std::string& path, const std::string& args, std::string* cli = nullptr)
{
    char pattern[] = "/tmp/plydrum_real_XXXXXX";
    if (!mkdtemp(pattern)) return ProgramOutcome{-1, "no temporary folder"};
    const std::string dir = pattern;
    ProgramOutcome o = run_plydrum_program(path + " " + args + " -o " + dir + "/out.cli", dir);
    if (cli) {
        std::ifstream in(dir + "/out.cli", std::ios::binary);
        cli->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return o;
}

class FileWithoutSections : public ::testing::TestWithParam<std::string> {};

TEST_P(FileWithoutSections, RunsThroughWithNothingLost)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    const std::string path = kStepDir + GetParam();
    if (!exists(path)) GTEST_SKIP() << "no shared data";
    // Layers of 0.5 mm (finer for a thin part) look at every part of these files while keeping the
    // sanitizer build's run short.
    std::string layer = "0.5";
    for (const auto& f : kFiles)
        if (GetParam() == f.file) layer = f.layer;
    const ProgramOutcome o = run_in_fresh_folder(path, "-layer " + layer);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out.find("do not close"), std::string::npos);
    EXPECT_EQ(o.out.find("Mesh is not a closed solid"), std::string::npos);
    EXPECT_EQ(o.out.find("could not be meshed"), std::string::npos);
}

// Files with sections whose faces were lost (a lens of crossing splines): the run closes its mesh
// and ends with status 0.
TEST(RealStepSections, OnceLostFacesAreMeshedClosed)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    for (const char* file : {"arm_shoulder_rotation.step"}) {
        SCOPED_TRACE(file);
        const std::string path = kStepDir + file;
        if (!exists(path)) GTEST_SKIP() << "no shared data";
        const ProgramOutcome o = run_in_fresh_folder(path, "-layer 0.5");
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(o.out.find("Mesh is not a closed solid"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("could not be meshed"), std::string::npos) << o.out;
    }
}

// A surface model whose faces leave gaps: sliced all the same, but the run must say that the mesh
// is open and that layers lost loops, and must not end with status 0.
TEST(RealStepSections, OpenSurfaceModelEndsWithStatusTwo)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    const std::string path = kStepDir + "bm2_pe_t4-B.stp";
    if (!exists(path)) GTEST_SKIP() << "no shared data";
    // The model is 1.2 m tall: layers of 10 mm keep the file small.
    const ProgramOutcome o = run_in_fresh_folder(path, "-layer 10");
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_NE(o.out.find("Mesh is not a closed solid: "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" layers lost loops (named above)\n"), std::string::npos) << o.out;
}

// At a coarse chord tolerance the boundary vertices of small spline faces were solved so loosely
// that two came to one parameter point or a boundary edge could not be kept (trj4); a spline face
// whose parameter box began a rounding step below its knots was sampled on the far side of the
// surface and split without end (trj6). Each lost its faces.
TEST(RealStepSections, CoarseToleranceLosesNoFace)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    for (const char* file : {"trj4_k1_geo-ac-214.stp", "trj6_b1-ec-214.stp"}) {
        const std::string path = kStepDir + file;
        if (!exists(path)) GTEST_SKIP() << "no shared data";
        const ProgramOutcome o = run_in_fresh_folder(path, "-coarse -layer 0.5");
        EXPECT_EQ(o.status, 0) << file << "\n" << o.out;
        EXPECT_EQ(o.out.find("could not be meshed"), std::string::npos) << file << "\n" << o.out;
        EXPECT_EQ(o.out.find("Faceting face"), std::string::npos) << file << "\n" << o.out;
    }
}

// A surface model's faces meet within gaps of the file's own making; joined only within half a fine
// chord tolerance they stayed apart and the mesh was open along thousands of edges.
TEST(RealStepSections, FineToleranceKeepsASurfaceModelClosed)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    const std::string path = kStepDir + "trj4_k1_geo-ac-214.stp";
    if (!exists(path)) GTEST_SKIP() << "no shared data";
    const ProgramOutcome o = run_in_fresh_folder(path, "-ftol 3e-5 -quick");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out.find("Mesh is not a closed solid"), std::string::npos) << o.out;
}

// A diode package whose old exporter wrote four vertices 2.5 um off their edges' lines, beyond the
// file's uncertainty (0.2 um) and the chord tolerance (0.69 um): four faces were lost with them. The
// edges are healed, said on one line, the mesh closes, and contour 1 at offset 0 encloses the exact
// sections (read between the two layers round each height).
TEST(RealStepSections, VerticesAFewMicrometresOffTheirEdgesAreHealed)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    const std::string path = kStepDir + "freecad_SMB_DO_214AA.stp";
    if (!exists(path)) GTEST_SKIP() << "no shared data";
    std::string cli;
    const ProgramOutcome o = run_in_fresh_folder(path, "-offset1 0", &cli);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("4 edge(s) healed: their vertices lay up to 0.0025 mm off their curves"), std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("off the edge's curve"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Mesh is not a closed solid"), std::string::npos) << o.out;
    expect_contour_areas(cli, {{0.226969, 16.5110959},
                               {0.689656, 16.0284771},
                               {1.15234, 17.7349314},
                               {1.61503, 14.7913259},
                               {2.07772, 13.808021}});
}

// Files that lost faces to what the program did not yet read: the run ends with status 0, the mesh
// closes, and contour 1 at offset 0 encloses the exact sections. A screw whose six vertices lie 22 um
// off their edges' curves (more than the bound for its size was, 11 um); a part whose loops are all
// plain face_bounds, one arc of a cylinder band's rim written so that both its faces run it against
// their one flag (the band was refused: "a loop winds around the surface with no pole to close it");
// a part of the same design whose cylinder face is three pieces, each bounded by a loop of its own
// ("the face has two outer loops").
TEST(RealStepSections, FacesLostToVertexGapsAndFlippedArcsAreBuilt)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "plydrum program not built";
    const struct {
        const char* file;
        const char* says;  // a line the run prints, or ""
    } cases[] = {
        {"m3x6_pan_head_screw.step", "6 edge(s) healed: their vertices lay up to 0.0223 mm off their curves"},
        {"arm_body_b_half.step", ""},
        {"gripper_base.step", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kStepDir + c.file;
        if (!exists(path)) GTEST_SKIP() << "no shared data";
        std::string cli;
        const ProgramOutcome o = run_in_fresh_folder(path, "-offset1 0", &cli);
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("Mesh is not a closed solid"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("error"), std::string::npos) << o.out;
        for (const auto& f : kFiles) {
            if (std::string(f.file) == c.file) expect_contour_areas(cli, f.sections);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealStepSections, FileWithoutSections, ::testing::ValuesIn(files_without_sections()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
