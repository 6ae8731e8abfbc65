// Damaged and hostile input files run through the program: each must end in a clear message and its
// status, within a memory limit, without a crash (a crash or the limit shows as an abnormal end).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/interrupt_cleanup.h"
#include "support/gzip_bytes.h"
#include "support/program_run.h"
#include "support/zip_bytes.h"

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
#define PLYDRUM_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__) || __has_feature(thread_sanitizer)
#define PLYDRUM_TEST_TSAN 1
#endif
#if defined(PLYDRUM_TEST_ASAN) || defined(PLYDRUM_TEST_TSAN)
// The sanitizers reserve terabytes of address space: no small address-space limit lets a run start.
#define PLYDRUM_TEST_NO_ADDRESS_LIMIT 1
#endif

namespace {

namespace fs = std::filesystem;

std::string data_dir() { return PLYDRUM_TEST_DATA_DIR; }

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fixture of the source tree, by its path there.
std::string source_text(const char* fixture) { return read_text(std::string(PLYDRUM_SOURCE_DIR) + "/" + fixture); }

std::string cube_text() { return source_text("samples/cube.stp"); }

// A fixture of the source tree with the text `from` of one instance replaced by `to`.
std::string fixture_with(const char* fixture, const std::string& from, const std::string& to)
{
    std::string text = source_text(fixture);
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One planar face of a fixture with its first edge's curve replaced by `curve` (entity #60).
std::string plate_with_edge_curve(const std::string& curve)
{
    return fixture_with("tests/kest/data/plate_with_hole.stp", "#17=EDGE_CURVE('',#5,#6,#13,.T.);",
                        "#17=EDGE_CURVE('',#5,#6,#60,.T.);\n" + curve);
}

// A fixture of the source tree with the instance `id` left out (its line deleted) and `extra` instances added.
std::string without_instance(const char* fixture, const std::string& id, const std::string& extra = "")
{
    std::string text = source_text(fixture);
    const size_t at = text.find("\n" + id + "=");
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    const size_t end = text.find("ENDSEC;\nEND-ISO");
    return end == std::string::npos ? text : text.insert(end, extra);
}

// The cube sample with the text `from` of one instance replaced by `to`.
std::string cube_with(const std::string& from, const std::string& to) { return fixture_with("samples/cube.stp", from, to); }

// The cube with its length unit one of `factor` millimetres (#163, made on the millimetre #172).
std::string cube_in_unit_of(const std::string& factor)
{
    return cube_with("#163=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );",
                     "#163=( CONVERSION_BASED_UNIT('INCH',#170) LENGTH_UNIT() NAMED_UNIT(#171) );\n"
                     "#170=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(" + factor + "),#172);\n"
                     "#171=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
                     "#172=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );");
}

// The tessellated L prism with one point of its coordinates list at the end of the reals.
std::string tessellated_prism_with_far_point()
{
    return fixture_with("tests/app/data/solids/tessellated_l_prism.stp", "(20.,0.,0.),(20.,10.,0.)",
                        "(20.,0.,0.),(20.,10.,1.E308)");
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// The cube drawn up to a box `height` mm high: its top points and top plane moved.
// The cube's instances in two named data sections, up to their last ENDSEC (line 180).
std::string named_data_sections()
{
    const std::string c = cube_text();
    const size_t data = c.find("DATA;\n"), middle = c.find("#100="), end = c.rfind("ENDSEC;");
    return c.substr(0, data) + "DATA('FIRST',('AUTOMOTIVE_DESIGN'));\n" + c.substr(data + 6, middle - data - 6) +
           "ENDSEC;\nDATA('SECOND',('AUTOMOTIVE_DESIGN'));\n" + c.substr(middle, end - middle) + "ENDSEC;";
}

std::string cube_drawn_up(const std::string& height) { return replaced(cube_text(), ",10.0));", "," + height + "));"); }

// The cube drawn up to a box 3000 mm high on its 10 mm square.
std::string tall_box() { return cube_drawn_up("3000.0"); }

// The tall box made 2000 mm wide: its points at x = 10 and y = 10 moved out.
std::string tall_wide_box() { return replaced(replaced(tall_box(), "(10.0,", "(2000.0,"), ",10.0,", ",2000.0,"); }

// The cube drawn out into a needle a micrometre wide and 100 km tall, as a damaged file may give.
std::string needle()
{
    return replaced(replaced(cube_drawn_up("100000000.0"), "(10.0,", "(0.000001,"), ",10.0,", ",0.000001,");
}

// The cube sample moved dx along x (every point's first coordinate).
std::string cube_moved(double dx)
{
    std::string text = cube_text();
    const std::string key = "CARTESIAN_POINT('',(";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t x = at + key.size(), comma = text.find(',', x);
        char moved[40];
        std::snprintf(moved, sizeof moved, "%.17E", std::stod(text.substr(x, comma - x)) + dx);
        text.replace(x, comma - x, moved);
    }
    return text;
}

// The cylinder of rational B-splines (circles #14 and #25, side #50) with `from` replaced by `to`.
std::string spline_cylinder_with(const std::string& from, const std::string& to)
{
    return fixture_with("tests/app/data/solids/cylinder_rational_bspline.stp", from, to);
}

// The cylinder of radius 5 mm, 10 mm high (lengths in metres), with `from` replaced by `to`.
std::string cylinder_with(const std::string& from, const std::string& to)
{
    return fixture_with("tests/app/data/solids/cylinder_metre.stp", from, to);
}

// A surface model of one disc of radius 5 mm on the plane z = 0, bounded by a composite curve of one
// segment on the curve #20, which `curve` adds (#14 is the whole circle, #6 the circle itself).
std::string disc_bounded_by(const std::string& curve)
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('disc.stp','2026-12-15T00:00:00',(''),(''),'','','');\n"
           "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
           "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
           "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=PLANE('',#4);\n" +
           curve +
           "\n#14=TRIMMED_CURVE('',#6,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(6.283185307179586)),.T.,.PARAMETER.);\n"
           "#7=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#20);\n#8=BOUNDARY_CURVE('',(#7),.F.);\n"
           "#9=CURVE_BOUNDED_SURFACE('',#5,(#8),.F.);\n#10=GEOMETRIC_SET('',(#9));\n"
           "#11=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
           "#15=( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) );\n"
           "#12=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#11,#15)) "
           "REPRESENTATION_CONTEXT('','3D') );\n"
           "#13=GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION('',(#10),#12);\nENDSEC;\nEND-ISO-10303-21;\n";
}

// `text` with every reference to entity #from (its definition too) made one to #to.
std::string renumbered(std::string text, int from, int to)
{
    const std::string key = "#" + std::to_string(from), with = "#" + std::to_string(to);
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t end = at + key.size();
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) continue;
        text.replace(at, key.size(), with);
    }
    return text;
}

// `text` with `instances` added at the end of its data section.
std::string with_instances(std::string text, const std::string& instances)
{
    return text.insert(text.rfind("ENDSEC;"), instances);
}

// The identity placement #800003 (point #800000, axes #800001 and #800002) and a placement at (x, y, z).
const char kIdentityPlacement[] = "#800000=CARTESIAN_POINT('',(0.,0.,0.));\n#800001=DIRECTION('',(0.,0.,1.));\n"
                                  "#800002=DIRECTION('',(1.,0.,0.));\n#800003=AXIS2_PLACEMENT_3D('',#800000,#800001,#800002);\n";

std::string placement_at(int id, double x, double y, double z)
{
    char text[200];
    std::snprintf(text, sizeof text, "#%d=CARTESIAN_POINT('',(%.1f,%.1f,%.1f));\n#%d=AXIS2_PLACEMENT_3D('',#%d,#800001,#800002);\n",
                  id, x, y, z, id + 1, id);
    return text;
}

// `body` (a file of one shape representation #rep in context #context) with that representation
// placed by mapped items nested `levels` deep: #500000 + k maps the next `width` (up to 4) times, the
// last one the body's own representation, renumbered #990000 so that the top one comes first. Each
// placement stands at a place of its own: every map of a level one more step of `step` mm along x, y
// or z, the steps doubling level by level. The product whose shape the body's representation gave
// has the top one instead.
std::string placed_by_maps(const std::string& body, int rep, int context, int levels, int width, double step)
{
    std::string text = replaced(renumbered(body, rep, 990000), ",#990000);", ",#500000);");
    std::string data = kIdentityPlacement;
    int id = 810000;
    for (int k = 0; k < levels; ++k) {
        const int map = id++;
        data += "#" + std::to_string(map) + "=REPRESENTATION_MAP(#800003,#" +
                std::to_string(k + 1 < levels ? 500001 + k : 990000) + ");\n";
        std::string items;
        for (int j = 0; j < width; ++j) {
            double at[3] = {0, 0, 0};
            for (int b = 0; b < 2; ++b) {
                const int bit = 2 * k + b;
                if ((j >> b) & 1) at[bit % 3] += step * (1 << (bit / 3));
            }
            data += placement_at(id, at[0], at[1], at[2]);
            data += "#" + std::to_string(id + 2) + "=MAPPED_ITEM('',#" + std::to_string(map) + ",#" +
                    std::to_string(id + 1) + ");\n";
            items += (j ? ",#" : "#") + std::to_string(id + 2);
            id += 3;
        }
        data += "#" + std::to_string(500000 + k) + "=SHAPE_REPRESENTATION('',(" + items + "),#" + std::to_string(context) +
                ");\n";
    }
    return with_instances(text, data);
}

// The cube sample's solid (#158) in the top representation #500000 and again, 20 mm along x, through
// a chain of `depth` mapped items: #600000 + k in #500000 + k maps the next representation, the last
// one the cube's own (renumbered #990000). With `back`, the chain's last representation maps the top
// too (#690000): a cycle of maps.
std::string cube_beside_chain_of_maps(int depth, bool back)
{
    std::string text = replaced(renumbered(cube_text(), 168, 990000), ",#990000);", ",#500000);");
    std::string data = kIdentityPlacement + placement_at(800004, 20, 0, 0);
    for (int k = 0; k < depth; ++k) {
        const std::string rep = std::to_string(500000 + k), item = std::to_string(600000 + k),
                          map = std::to_string(700000 + k);
        data += "#" + map + "=REPRESENTATION_MAP(#800003,#" + std::to_string(k + 1 < depth ? 500001 + k : 990000) + ");\n";
        data += "#" + item + "=MAPPED_ITEM('',#" + map + "," + (k ? "#800003" : "#800005") + ");\n";
        std::string items = (k ? "#" : "#158,#") + item;
        if (back && k + 1 == depth) {
            data += "#690001=REPRESENTATION_MAP(#800003,#500000);\n#690000=MAPPED_ITEM('',#690001,#800003);\n";
            items += ",#690000";
        }
        data += "#" + rep + "=SHAPE_REPRESENTATION('',(" + items + "),#167);\n";
    }
    return with_instances(text, data);
}

std::string torus_text() { return source_text("tests/app/data/solids/torus_ring.stp"); }

// The program's run in `dir`, under a memory limit: an address-space limit, or under a sanitizer
// (which reserves terabytes of address space) its resident-size limit. Its temporary directory is
// `dir` as well, so that a temporary file it leaves there is seen. A tighter limit of `mb`
// megabytes is, under a sanitizer, a limit of half that on one allocation.
ProgramOutcome run_limited(const std::string& args, const std::string& dir, unsigned mb = 0)
{
#ifdef PLYDRUM_TEST_NO_ADDRESS_LIMIT
    const std::string tighter =
        mb ? ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(mb / 2) : std::string();
#endif
#if defined(PLYDRUM_TEST_ASAN)
    const std::string limit = "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=1500:detect_leaks=0" + tighter + "\" ";
#elif defined(PLYDRUM_TEST_TSAN)
    const std::string limit = "TSAN_OPTIONS=\"$TSAN_OPTIONS:hard_rss_limit_mb=1500" + tighter + "\" ";
#else
    const std::string limit = "ulimit -v " + std::to_string(mb ? mb * 1000 : 1500000) + " && ";
#endif
    return run_command_line("cd '" + dir + "' && export TMPDIR='" + dir + "' && " + limit + plydrum_program() + " " +
                            args + " 2>&1");
}

// The files in `dir` but out.cli, by name: their contents (a link's: its target).
std::map<std::string, std::string> files_in(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "out.cli") continue;
        files[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                      : entry.is_regular_file() ? read_text(entry.path().string())
                                                : "";
    }
    return files;
}

// A gzip member of `head`, `fill` repeated `times` times and `tail`, made without the whole text at
// hand: the fill is compressed once, after a full flush, and its compressed bytes repeated.
std::string gzip_with_run(const std::string& head, const std::string& fill, uint64_t times, const std::string& tail)
{
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    auto deflated = [&z](const std::string& text, int flush) {
        std::string out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        char chunk[65536];
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += deflated(head, Z_FULL_FLUSH);
    const std::string block = deflated(fill, Z_FULL_FLUSH);
    uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    const uLong fillCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(fill.data()), static_cast<uInt>(fill.size()));
    for (uint64_t i = 0; i < times; ++i) {
        out += block;
        crc = crc32_combine(crc, fillCrc, static_cast<z_off_t>(fill.size()));
    }
    out += deflated(tail, Z_FINISH);
    deflateEnd(&z);
    crc = crc32_combine(crc, crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size())),
                        static_cast<z_off_t>(tail.size()));
    const uint64_t size = head.size() + fill.size() * times + tail.size();
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((size >> (8 * i)) & 0xff);
    return out;
}

// The cube, gzip-compressed, with the name of point #9 `megabytes` long.
std::string gzip_cube_with_long_name(uint64_t megabytes)
{
    const std::string c = cube_text(), key = "#9=CARTESIAN_POINT('";
    const size_t at = c.find(key) + key.size();
    return gzip_with_run(c.substr(0, at), std::string(1 << 20, 'a'), megabytes, c.substr(at));
}


// The cube as the member "ISO-10303-21.txt" of a zip archive, stored, with its length unit flipped from
// millimetres to centimetres under the CRC-32 of the good file.
std::string zip_cube_unit_flipped()
{
    const std::string good = cube_text();
    ZipEntrySpec member{"ISO-10303-21.txt", replaced(good, ".MILLI.", ".CENTI."), false};
    member.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(good.data()), static_cast<uInt>(good.size())));
    return zip_bytes({member});
}

// The cube gzip-compressed byte for byte, with blanks after its end marker and its unit flipped.
std::string gzip_cube_unit_flipped()
{
    std::string gz = gzip_bytes_at(cube_text() + std::string(20000, ' '), 0);
    const size_t at = gz.find(".MILLI.");
    return at == std::string::npos ? gz : gz.replace(at, 7, ".CENTI.");
}

// The cube zipped in the layout of archives over 4 GiB, where sizes and offsets are in zip64 records.
std::string zip64_cube()
{
    ZipEntrySpec member{"ISO-10303-21.txt", cube_text()};
    member.zip64 = true;
    return zip_bytes({member});
}

struct HostileCase {
    const char* name;
    std::function<void(const std::string& dir)> make;  // writes the input file(s) into dir
    const char* args;                                  // arguments after the program's name
    const char* message;                               // a line the run must print
    int status;                                        // exit status
    bool alone = false;  // the message is the run's one library line: no repeat, no follow-up naming it again
    const char* absent = nullptr;  // a follow-on line of the same fault, which the run must not print
    unsigned memory_mb = 0;        // a tighter memory limit of its own (see run_limited)
    // The limit above holds only as an address-space limit: the run is skipped under AddressSanitizer,
    // whose shadow memory no small limit holds.
    bool address_limit_only = false;
};

void copy_fixture(const std::string& dir, const char* name)
{
    fs::copy_file(data_dir() + "/hostile/" + name, dir + "/" + name, fs::copy_options::overwrite_existing);
}

std::function<void(const std::string&)> fixture(const char* name)
{
    return [name](const std::string& dir) { copy_fixture(dir, name); };
}

std::function<void(const std::string&)> text_file(const char* name, std::function<std::string()> text)
{
    return [name, text](const std::string& dir) { write_text(dir + "/" + name, text()); };
}

// A solid of tests/app/data/solids with the text `from` of one instance replaced by `to`, as `name`.
std::function<void(const std::string&)> solid_variant(const char* name, const char* solid, const char* from,
                                                      const char* to)
{
    const std::string fixture = std::string("tests/app/data/solids/") + solid;
    return text_file(name, [fixture, from, to] { return fixture_with(fixture.c_str(), from, to); });
}

std::string native_text(const std::string& oids, const std::string& objects)
{
    return "Format = \"vorn_r3.0\"\nVORN_OIDS (\n" + oids + ")\nVORN_DESIGN (VornDesign\n)\nSTEP_OBJECTS (\n" + objects +
           "\n)\n";
}

std::string repeated(const std::string& unit, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i) s += unit;
    return s;
}

const HostileCase kCases[] = {
    {"oriented edge of itself", fixture("oriented_self.stp"), "oriented_self.stp -o out.cli",
     "#45: oriented_edge whose edge_element #45 is itself an oriented_edge", 2},
    {"two oriented edges of each other", fixture("oriented_pair.stp"), "oriented_pair.stp -o out.cli",
     "#45: oriented_edge whose edge_element #60 is itself an oriented_edge", 2},
    // Each walk over the boundary (its box twice, then the mesh) named the fault again, with a line
    // of its own for the curve and the surface that failed.
    {"surface curve of itself bounding a surface",
     text_file("disc_self.stp",
               [] {
                   return disc_bounded_by("#6=CIRCLE('',#4,5.);\n#20=SURFACE_CURVE('',#20,(#5),.CURVE_3D.);");
               }),
     "disc_self.stp -o out.cli", "#20 (surface_curve): reference cycle", 2, true},
    {"circle of radius 0 bounding a surface",
     text_file("disc_zero.stp", [] { return disc_bounded_by("#6=CIRCLE('',#4,0.);\n#20=SURFACE_CURVE('',#14,(#5),.CURVE_3D.);"); }),
     "disc_zero.stp -o out.cli", "#6: circle has no positive radius", 2, true},
    {"circle of negative radius on an edge of two faces",
     text_file("cylinder_negative_circle.stp",
               [] { return cylinder_with("#13=CIRCLE('',#8,0.005);", "#13=CIRCLE('',#8,-0.005);"); }),
     "cylinder_negative_circle.stp -o out.cli", "#13: circle has no positive radius", 2, true},
    // Its vertex at the circle's centre: the circle could not be built, and the one line saying so
    // named no entity.
    {"circle edge whose vertex lies on the circle's axis",
     text_file("cylinder_vertex_on_axis.stp",
               [] { return cylinder_with("#1=CARTESIAN_POINT('',(0.005,0.,0.));", "#1=CARTESIAN_POINT('',(0.,0.,0.));"); }),
     "cylinder_vertex_on_axis.stp -o out.cli",
     "Edge #14: an end lies on the axis of circle #13, where the circle has no point", 2, false,
     "Unable to create circle"},
    {"composite curve of itself", fixture("composite_self.stp"), "composite_self.stp -o out.cli",
     "#60 (composite_curve): reference cycle", 2},
    {"surface curve of itself", fixture("surface_curve_self.stp"), "surface_curve_self.stp -o out.cli",
     "#60 (surface_curve): reference cycle", 2},
    {"bounded surface curve of itself", fixture("bounded_surface_curve_self.stp"),
     "bounded_surface_curve_self.stp -o out.cli", "#60 (bounded_surface_curve): reference cycle", 2},
    {"B-spline of degree two billion", fixture("degree_huge.stp"), "degree_huge.stp -o out.cli",
     "#60: degree 2000000000 outside 0..31", 2},
    {"Bezier curve of degree two billion", fixture("bezier_huge.stp"), "bezier_huge.stp -o out.cli",
     "#60: degree 2000000000 outside 0..31", 2},
    {"knot multiplicities of two billion knots",
     text_file("knots.stp",
               [] {
                   return plate_with_edge_curve("#60=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.UNSPECIFIED.,.F.,.F.,(" +
                                                repeated("1000000,", 1999) + "1000000),(" + repeated("0.,", 1999) +
                                                "1.),.UNSPECIFIED.);");
               }),
     "knots.stp -o out.cli", "adding up to 2000000000 where 4 knots are needed", 2},
    {"B-spline edge with a pole far beyond the part",
     text_file("far_pole.stp",
               [] {
                   return plate_with_edge_curve("#61=CARTESIAN_POINT('',(10.,1.E300,0.));\n"
                                                "#60=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#61,#2),.UNSPECIFIED.,.F.,.F.,(3,3),"
                                                "(0.,1.),.UNSPECIFIED.);");
               }),
     "far_pole.stp -o out.cli", "Item #32 gave no facets: nothing to slice", 2},
    // A cube written in B-splines, one pole of an edge's line at 1e308: the part's box overflowed,
    // and faceting at an infinite tolerance never ended.
    {"B-spline edge with a pole near the largest real on a B-spline face", fixture("bspline_cube_far_pole.stp"),
     "bspline_cube_far_pole.stp -o out.cli", "#196: control point #195 has a coordinate 1e+308, beyond 1e+100", 2},
    // A rim given only in the parameter plane, running 20,000 times round its cylinder: carrying it onto
    // the surface took gigabytes and minutes.
    {"pcurve running round its cylinder twenty thousand times",
     text_file("pcurve_turns.stp",
               [] {
                   return fixture_with("tests/app/data/solids/half_cylinder_pcurve_rims_trimmed_surface.stp",
                                       "#16=CARTESIAN_POINT('',(180.,0.));", "#16=CARTESIAN_POINT('',(7200000.,0.));");
               }),
     "pcurve_turns.stp -o out.cli",
     "#21: the edge's pcurve needs more than 262144 points on its surface (it runs round it too often)", 2},
    // The cylinder's top vertex half a millimetre above its rim, a line in the surface's parameter plane:
    // the rim was drawn to the vertex whatever the gap, and only the top face's boundary off its plane
    // was named (5 um above, the mesh did not close and the run ended with status 0).
    {"pcurve rim whose vertex lies beyond the vertex gap bound",
     text_file("pcurve_vertex_off.stp",
               [] {
                   return fixture_with("tests/app/data/solids/cylinder_pcurve_edges.stp",
                                       "#8=CARTESIAN_POINT('',(5.,0.,10.));", "#8=CARTESIAN_POINT('',(5.,0.,10.5));");
               }),
     "pcurve_vertex_off.stp -o out.cli",
     "Edge #25: a vertex lies 0.5 off the edge's curve, more than the vertex gap bound 0.05", 2, false, "healed"},
    // A degree whose factor is negative converts to no known angle: trims were read as degrees and the
    // run ended with status 0 without a word that every angle was a guess.
    {"plane angle unit of negative factor",
     text_file("angle_negative.stp",
               [] {
                   return fixture_with("tests/app/data/solids/half_cylinder_trims_degrees.stp",
                                       "PLANE_ANGLE_MEASURE(0.0174532925199433)", "PLANE_ANGLE_MEASURE(-0.0174532925199433)");
               }),
     "angle_negative.stp -o out.cli", "Plane angle unit #81 of shape #85 converts to no known angle; the shape's angles are guessed", 2},
    {"placement of a plane of the cube missing from the file",
     text_file("no_plane_place.stp", [] { return without_instance("samples/cube.stp", "#54"); }),
     "no_plane_place.stp -o out.cli", "Unresolved reference to instance #54.", 2, false, "is missing from the file"},
    {"placement of a cylinder missing from the file",
     text_file("no_cylinder_place.stp",
               [] { return without_instance("tests/app/data/solids/cylinder_metre.stp", "#31"); }),
     "no_cylinder_place.stp -o out.cli", "Unresolved reference to instance #31.", 2, false, "is missing from the file"},
    {"hole of a plate face missing from the file",
     text_file("no_hole_bound.stp",
               [] { return without_instance("tests/app/data/solids/plate_countersunk_hole.stp", "#35"); }),
     "no_hole_bound.stp -o out.cli", "Unresolved reference to instance #35.", 2, false, "is missing from the file"},
    {"uncertainty of the part's context missing from the file",
     text_file("no_uncertainty.stp", [] { return without_instance("samples/cube.stp", "#166"); }),
     "no_uncertainty.stp -o out.cli", "Unresolved reference to instance #166.", 2, false, "is missing from the file"},
    {"missing instance that the part does not use",
     text_file("unused_missing.stp",
               [] { return without_instance("samples/cube.stp", "", "#990=PRODUCT_CONTEXT('',#991,'mechanical');\n"); }),
     "unused_missing.stp -o out.cli", "Done processing shape", 0},
    {"unit the part does not use standing on an instance missing from the file",
     text_file("unused_unit.stp",
               [] {
                   return without_instance("samples/cube.stp", "",
                                           "#990=( CONVERSION_BASED_UNIT('INCH',#991) LENGTH_UNIT() NAMED_UNIT(#992) );\n"
                                           "#991=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#163);\n");
               }),
     "unused_unit.stp -o out.cli", "Done processing shape", 0},
    {"length unit of the part standing on a unit missing from the file",
     text_file("inch_on_nothing.stp",
               [] {
                   return fixture_with("samples/cube.stp", "#163=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );",
                                       "#163=( CONVERSION_BASED_UNIT('INCH',#991) LENGTH_UNIT() NAMED_UNIT(*) );\n"
                                       "#991=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#993);");
               }),
     "inch_on_nothing.stp -o out.cli", "Unresolved reference to instance #993.", 2, false, "is missing from the file"},
    {"shape written after the part listing an item missing from the file",
     text_file("later_shape.stp",
               [] { return without_instance("samples/cube.stp", "", "#995=SHAPE_REPRESENTATION('',(#996),#167);\n"); }),
     "later_shape.stp -o out.cli", "Done processing shape", 0},
    {"B-spline surface with a pole far beyond the part",
     text_file("far_surface_pole.stp",
               [] {
                   return fixture_with("tests/app/data/solids/cylinder_rational_bspline.stp", "#34=CARTESIAN_POINT('',(5.,5.,0.));",
                                       "#34=CARTESIAN_POINT('',(5.,5.,1.E9));");
               }),
     "far_surface_pole.stp -o out.cli", "1 face(s) of #77 could not be meshed: the layers miss them", 2},
    // One control point of the basis moved to fold it over itself: the offset holds no point of the
    // face's edges, and each point's search ran to its patch bound, taking 10 s (minutes under the
    // sanitizers) before the face failed.
    {"offset of a folded B-spline surface past its axis",
     text_file("offset_folded_basis.stp",
               [] {
                   return fixture_with("tests/app/data/solids/cylinder_bspline_offset_past_axis.stp",
                                       "#12=CARTESIAN_POINT('',(-3.,-3.,12.));", "#12=CARTESIAN_POINT('',(-3.,3.,12.));");
               }),
     "offset_folded_basis.stp -o out.cli", "1 face(s) of #68 could not be meshed: the layers miss them", 2},
    // Here the face's edges stay on its circles while its inside bulges a billion times the part's
    // size away: no number of facets keeps the tolerance.
    {"B-spline surface bulging far beyond the part between its edges", fixture("bulging_side.stp"), "bulging_side.stp -o out.cli",
     "Faceting face #57: the surface needs more points than a face may take for the tolerance", 2, false,
     "Face #57 could not be meshed"},
    // The same surface as a face without bounds: the whole of it is to be faceted, and a faceting that
    // subdivided it up to its node limit took seconds (minutes under the sanitizers) to give up.
    {"B-spline surface bulging far beyond the part, as a face without bounds", fixture("bulging_side_unbounded.stp"),
     "bulging_side_unbounded.stp -o out.cli",
     "Faceting face #57: the surface needs more points than a face may take for the tolerance", 2, false,
     "Face #57 could not be meshed"},
    // One pole of a spline torus moved 2.5e8 out along y: the face (the whole torus, between its
    // seam circles) runs out into a ridge 1e8 long, creased along the double knot u = 0.5 where that
    // pole's reach begins. The crease lies on a line that the look ahead's grid and the sampling's
    // halvings both fall on, so every cell they test is smooth and the face is foreseen to fit; the
    // triangles across the crease cannot keep the tolerance.
    {"spline torus with one pole 2.5e8 out, bounded by its seam circles",
     text_file("torus_far_pole.stp",
               [] {
                   return fixture_with("tests/app/data/solids/torus_rational_bspline.stp",
                                       "#61=CARTESIAN_POINT('',(0.,-20.,-5.));", "#61=CARTESIAN_POINT('',(0.,-2.5E8,-5.));");
               }),
     "torus_far_pole.stp -o out.cli",
     "Faceting face #103: the surface needs more points than a face may take for the tolerance", 2, false,
     "Face #103 could not be meshed"},
    // The profile of a revolved ring with one point moved 1.4e8 out: its edges already show a part
    // wider than any build, refused before the surface's faceting refines toward all the points a
    // face may take (which cost 17 s and 1 GB).
    {"revolved polyline profile with one point 1.4e8 from its axis",
     text_file("ring_far_profile.stp",
               [] {
                   return fixture_with("tests/app/data/solids/square_ring_revolved_polyline.stp",
                                       "#3=CARTESIAN_POINT('',(14.,0.,4.));", "#3=CARTESIAN_POINT('',(1.4E8,0.,4.));");
               }),
     "ring_far_profile.stp -o out.cli",
     "The part measures at least 1.4e+08 mm across: larger than any build (2000 mm at most); edge #9 on polyline #6 "
     "reaches farthest out\n",
     2, false, "Faceting face"},
    // A surface whose radius is wrong by orders of magnitude against the face's edges: the loops
    // cut a region of the surface as large as the radius, which took minutes and gigabytes (a
    // torus ring of major radius 2e11 never ended) or meshed a part hundreds of metres across.
    {"torus ring of major radius 2e11 around edges 50 mm across",
     text_file("torus_far.stp",
               [] {
                   return fixture_with("tests/app/data/solids/torus_ring.stp", "TOROIDAL_SURFACE('',#4,20.,5.)",
                                       "TOROIDAL_SURFACE('',#4,200000000000.,5.)");
               }),
     "torus_far.stp -o out.cli", "Faceting face #22: its boundary lies 2e+11 off its surface, over ten times the face's size",
     2, true, "Face #22 could not be meshed"},
    {"torus ring of major radius -2e12, beyond the largest radius by its size",
     text_file("torus_far_negative.stp",
               [] {
                   return fixture_with("tests/app/data/solids/torus_ring.stp", "TOROIDAL_SURFACE('',#4,20.,5.)",
                                       "TOROIDAL_SURFACE('',#4,-2.E12,5.)");
               }),
     "torus_far_negative.stp -o out.cli", "#5: toroidal_surface radius -2e+12 is out of range (0 to 1e+12 mm)", 2,
     true},
    {"sphere of radius 1e7 around edges 20 mm across",
     text_file("sphere_far.stp",
               [] {
                   return fixture_with("tests/app/data/solids/sphere_seam.stp", "SPHERICAL_SURFACE('',#4,10.)",
                                       "SPHERICAL_SURFACE('',#4,1.E7)");
               }),
     "sphere_far.stp -o out.cli", "Faceting face #20: its boundary lies 1e+07 off its surface, over ten times the face's size",
     2, true},
    {"cylinder of radius 5 m around circles of 5 mm", text_file("cylinder_far.stp", [] {
         return cylinder_with("#32=CYLINDRICAL_SURFACE('',#31,0.005);", "#32=CYLINDRICAL_SURFACE('',#31,5.);");
     }),
     "cylinder_far.stp -o out.cli", "Faceting face #33: its boundary lies 5 off its surface, over ten times the face's size",
     2, true},
    // Faces that their seams alone bound: no loop is left once the seam's two uses pair off, and the
    // ends the faceting meets lie on the axis or are the seam's one vertex. Their boundary lying off
    // the surface went unseen and the run ended with status 0, the layers those of the surface's
    // whole range. A degenerate torus whose ring is wider than its tube is that ring.
    {"degenerate torus with a ring wider than its tube round a seam 3 mm off",
     text_file("degenerate_ring.stp",
               [] {
                   return fixture_with("tests/app/data/solids/apple_degenerate_torus.stp",
                                       "DEGENERATE_TOROIDAL_SURFACE('',#4,3.,5.,.T.)",
                                       "DEGENERATE_TOROIDAL_SURFACE('',#4,6.,5.,.T.)");
               }),
     "degenerate_ring.stp -o out.cli", "Face #20: its boundary lies 3 mm off its surface", 2},
    {"degenerate torus with a ring wider than its tube, its inner part selected, round a seam 3 mm off",
     text_file("degenerate_ring_inner.stp",
               [] {
                   return fixture_with("tests/app/data/solids/apple_degenerate_torus.stp",
                                       "DEGENERATE_TOROIDAL_SURFACE('',#4,3.,5.,.T.)",
                                       "DEGENERATE_TOROIDAL_SURFACE('',#4,6.,5.,.F.)");
               }),
     "degenerate_ring_inner.stp -o out.cli", "Face #20: its boundary lies 3 mm off its surface", 2},
    {"sphere of radius 7 round a seam of radius 10 from pole to pole",
     text_file("sphere_inside_seam.stp",
               [] {
                   return fixture_with("tests/app/data/solids/sphere_seam.stp", "SPHERICAL_SURFACE('',#4,10.)",
                                       "SPHERICAL_SURFACE('',#4,7.)");
               }),
     "sphere_inside_seam.stp -o out.cli", "Face #20: its boundary lies 3 mm off its surface", 2},
    {"spline torus round seam circles 3 mm wider",
     text_file("spline_torus_wide_seams.stp",
               [] {
                   std::string text = source_text("tests/app/data/solids/torus_rational_bspline.stp");
                   text = replaced(text, "#83=CARTESIAN_POINT('',(25.,0.,0.));", "#83=CARTESIAN_POINT('',(28.,0.,0.));");
                   text = replaced(text, "#85=CARTESIAN_POINT('',(20.,0.,0.));", "#85=CARTESIAN_POINT('',(23.,0.,0.));");
                   return replaced(text, "#95=CIRCLE('',#94,25.);", "#95=CIRCLE('',#94,28.);");
               }),
     "spline_torus_wide_seams.stp -o out.cli", "Face #103: its boundary lies ", 2},
    // A tube as wide as the ring has an empty inner part.
    {"horn torus as a degenerate torus with its inner part selected",
     text_file("horn_inner.stp",
               [] {
                   return fixture_with("tests/app/data/solids/horn_degenerate_torus.stp",
                                       "DEGENERATE_TOROIDAL_SURFACE('',#4,5.,5.,.T.)",
                                       "DEGENERATE_TOROIDAL_SURFACE('',#4,5.,5.,.F.)");
               }),
     "horn_inner.stp -o out.cli",
     "#5: degenerate_toroidal_surface selects its inner part, which is empty: its major radius is not below its minor radius", 2},
    // Without loops the face is its surface's whole range: the sides of that range alone would
    // take billions of samples at the tolerance asked for, and did before anything was refused.
    {"torus without bounds of major radius 1e11 at a tolerance of 0.01 mm",
     text_file("torus_unbounded.stp",
               [] {
                   return fixture_with("tests/app/data/solids/sphere_no_bounds.stp", "SPHERICAL_SURFACE('',#4,10.)",
                                       "TOROIDAL_SURFACE('',#4,1.E11,5.)");
               }),
     "torus_unbounded.stp -o out.cli -tol 0.01",
     "Faceting face #6: the surface needs more samples than a face may take for the tolerance", 2, true},
    // Sides few enough, the inside past what a face may take: the cells were split 16 million
    // times, or sampled and triangulated by the million, before the face failed, and again at
    // each finer tolerance tried (a minute and a half for the torus, gigabytes for the sphere).
    {"torus without bounds of major radius 1e7 at a tolerance of 0.01 mm",
     text_file("torus_long.stp",
               [] {
                   return fixture_with("tests/app/data/solids/sphere_no_bounds.stp", "SPHERICAL_SURFACE('',#4,10.)",
                                       "TOROIDAL_SURFACE('',#4,1.E7,5.)");
               }),
     "torus_long.stp -o out.cli -tol 0.01",
     "Faceting face #6: the surface needs more samples than a face may take for the tolerance", 2, true},
    // Faces within loops at a tolerance of 1e-7 of the part fail as soon as the need is foreseen: the
    // hemispheres tested the most cells a sampling may (9 s, 800 MB), and the spline torus, which the
    // patch tree takes first, subdivided to its node limit (a minute, more than a gigabyte).
    {"two hemispheres at a tolerance of 1e-7 of the part",
     text_file("hemispheres.stp", [] { return source_text("tests/app/data/solids/sphere_hemispheres.stp"); }),
     "hemispheres.stp -o out.cli -ftol 1e-7",
     "Faceting face #13: the surface needs more samples than a face may take for the tolerance", 2},
    {"spline torus between its seam circles at a tolerance of 1e-7 of the part",
     text_file("spline_torus.stp", [] { return source_text("tests/app/data/solids/torus_rational_bspline.stp"); }),
     "spline_torus.stp -o out.cli -ftol 1e-7",
     "Faceting face #103: the surface needs more samples than a face may take for the tolerance", 2, true},
    {"sphere without bounds of radius 1e11 at a tolerance of 0.01 mm",
     text_file("sphere_huge.stp",
               [] {
                   return fixture_with("tests/app/data/solids/sphere_no_bounds.stp", "SPHERICAL_SURFACE('',#4,10.)",
                                       "SPHERICAL_SURFACE('',#4,1.E11)");
               }),
     "sphere_huge.stp -o out.cli -tol 0.01",
     "Faceting face #6: the surface needs more samples than a face may take for the tolerance", 2, true},
    // The closed top circle's vertex, shared with the side's seam line, a millimetre above the circle:
    // the side was meshed up to the vertex and the part came out a millimetre too tall.
    {"closed edge whose vertex lies off its circle",
     text_file("vertex_above_circle.stp",
               [] {
                   return cylinder_with("#3=CARTESIAN_POINT('',(0.005,0.,0.01));",
                                        "#3=CARTESIAN_POINT('',(0.005,0.,0.011));");
               }),
     "vertex_above_circle.stp -o out.cli", "Edge #16: a vertex lies 0.001 off the edge's curve", 2},
    // A micrometre off: within the file's stated uncertainty that is its own imprecision, kept also
    // at a chord tolerance finer than it; beyond it, a writer's slip that is healed (the circle drawn to
    // the vertex the side's seam line ends at, so the mesh stays closed); beyond the vertex gap bound
    // (50 um), refused there.
    {"closed edge whose vertex lies off its circle within the file's uncertainty, at a fine tolerance",
     text_file("vertex_within_uncertainty.stp",
               [] {
                   std::string text = cylinder_with("#3=CARTESIAN_POINT('',(0.005,0.,0.01));",
                                                    "#3=CARTESIAN_POINT('',(0.005,0.,0.010001));");
                   const std::string from = "LENGTH_MEASURE(1.E-07)";
                   return text.replace(text.find(from), from.size(), "LENGTH_MEASURE(1.5E-06)");
               }),
     "vertex_within_uncertainty.stp -o out.cli -ftol 1e-5", "Done processing shape", 0},
    {"closed edge whose vertex lies off its circle beyond the file's uncertainty, at a fine tolerance",
     text_file("vertex_beyond_uncertainty.stp",
               [] {
                   return cylinder_with("#3=CARTESIAN_POINT('',(0.005,0.,0.01));",
                                        "#3=CARTESIAN_POINT('',(0.005,0.,0.010001));");
               }),
     "vertex_beyond_uncertainty.stp -o out.cli -ftol 1e-5",
     "1 edge(s) healed: their vertices lay up to 0.001 mm off their curves, and the edges were drawn to them\n", 0,
     false, "Mesh is not a closed solid"},
    {"closed edge whose vertex lies off its circle beyond the vertex gap bound, at a fine tolerance",
     text_file("vertex_beyond_gap_bound.stp",
               [] {
                   return cylinder_with("#3=CARTESIAN_POINT('',(0.005,0.,0.01));",
                                        "#3=CARTESIAN_POINT('',(0.005,0.,0.0101));");
               }),
     "vertex_beyond_gap_bound.stp -o out.cli -ftol 1e-5",
     "Edge #16: a vertex lies 0.0001 off the edge's curve, more than the vertex gap bound 5e-05", 2, false, "healed"},
    {"closed edge whose vertex lies beside its circle",
     text_file("vertex_beside_circle.stp",
               [] {
                   return cylinder_with("#1=CARTESIAN_POINT('',(0.005,0.,0.));", "#1=CARTESIAN_POINT('',(0.006,0.,0.));");
               }),
     "vertex_beside_circle.stp -o out.cli", "Edge #14: a vertex lies 0.001 off the edge's curve", 2},
    // The side's seam line, which the side is meshed without, half a millimetre beside the vertices it
    // joins, or a circle of no radius: the seam was refused with an error, and the run that lost nothing
    // ended with status 0. It is a warning, naming the edge.
    {"seam line half a millimetre beside its vertices",
     text_file("seam_beside.stp",
               [] {
                   return cylinder_with("#17=CARTESIAN_POINT('',(0.005,0.,0.));", "#17=CARTESIAN_POINT('',(0.0055,0.,0.));");
               }),
     "seam_beside.stp -o out.cli",
     "warning: Edge #21: a vertex lies 0.0005 off the edge's curve, more than the vertex gap bound 5e-05 (no face's "
     "loop runs along edge #21: nothing is lost)",
     0, false, "VORN: error"},
    {"seam a circle of no radius",
     text_file("seam_no_radius.stp", [] { return cylinder_with("#20=LINE('',#17,#19);", "#20=CIRCLE('',#8,0.);"); }),
     "seam_no_radius.stp -o out.cli",
     "warning: #20: circle has no positive radius (no face's loop runs along edge #21: nothing is lost)", 0, false,
     "VORN: error"},
    // The cube's corner 5 um or 30 um above its two top edges, as exporters write vertices: the edges
    // are healed, said on one line, and nothing is lost; half a millimetre above, they are refused.
    {"cube corner 5 um off its two top edges",
     text_file("corner_off_5um.stp",
               [] { return cube_with("#21=CARTESIAN_POINT('',(10.0,10.0,10.0));", "#21=CARTESIAN_POINT('',(10.0,10.0,10.005));"); }),
     "corner_off_5um.stp -o out.cli",
     "2 edge(s) healed: their vertices lay up to 0.005 mm off their curves, and the edges were drawn to them\n", 0,
     false, "could not be meshed"},
    {"cube corner 30 um off its two top edges",
     text_file("corner_off_30um.stp",
               [] { return cube_with("#21=CARTESIAN_POINT('',(10.0,10.0,10.0));", "#21=CARTESIAN_POINT('',(10.0,10.0,10.03));"); }),
     "corner_off_30um.stp -o out.cli",
     "2 edge(s) healed: their vertices lay up to 0.03 mm off their curves, and the edges were drawn to them\n", 0,
     false, "could not be meshed"},
    // A sphere's two hemispheres meet at an equator circle of one vertex, 5 um above it: the vertex gap
    // bound taken from the vertices' box alone was 0, and both faces were lost.
    {"sphere's one vertex 5 um above its equator circle",
     solid_variant("equator_off_5um.stp", "sphere_hemispheres.stp", "#1=CARTESIAN_POINT('',(10.,0.,0.));",
                   "#1=CARTESIAN_POINT('',(10.,0.,0.005));"),
     "equator_off_5um.stp -o out.cli",
     "1 edge(s) healed: their vertices lay up to 0.005 mm off their curves, and the edges were drawn to them\n", 0,
     false, "could not be meshed"},
    {"cube corner half a millimetre off its two top edges",
     text_file("corner_off_half_mm.stp",
               [] { return cube_with("#21=CARTESIAN_POINT('',(10.0,10.0,10.0));", "#21=CARTESIAN_POINT('',(10.0,10.0,10.5));"); }),
     "corner_off_half_mm.stp -o out.cli",
     "Edge #67: a vertex lies 0.5 off the edge's curve, more than the vertex gap bound 0.05", 2, false, "healed"},
    // The face's first edge left out of its loop: meshed with a chord across the gap, the cube lost a
    // corner of its bottom and the run ended with status 0.
    {"edge loop with one of its edges left out",
     text_file("loop_gap.stp",
               [] { return cube_with("#49=EDGE_LOOP('',(#30,#36,#42,#48));", "#49=EDGE_LOOP('',(#36,#42,#48));"); }),
     "loop_gap.stp -o out.cli", "Face #56: edge loop #49 does not close after its edge #48", 2},
    // One edge listed twice reads as a seam run both ways, and what is left of the loop does not
    // close: the bottom was handed to the faceter without bounds, which named its plane, and the face
    // was counted twice among those lost.
    {"edge loop listing one edge twice",
     text_file("loop_twice.stp",
               [] { return cube_with("#49=EDGE_LOOP('',(#30,#36,#42,#48));", "#49=EDGE_LOOP('',(#30,#36,#30,#48));"); }),
     "loop_twice.stp -o out.cli", "Face #56: none of its loops closes", 2, true, "2 face(s)"},
    // A closed shell without its cylinder: the layers between the fillet and the chamfer cut nothing,
    // no chain was left open, and the run ended with status 0 and those layers empty.
    {"closed shell with its side face left out",
     text_file("no_side.stp",
               [] {
                   return fixture_with("tests/app/data/solids/cylinder_fillet_and_chamfer.stp",
                                       "#103=CLOSED_SHELL('',(#70,#77,#84,#93,#102));",
                                       "#103=CLOSED_SHELL('',(#70,#84,#93,#102));");
               }),
     "no_side.stp -o out.cli", "The mesh is open: 400 edge(s) around 2 opening(s)", 2},
    // Without its top face no layer reaches the opening: the layers are those of the whole solid.
    {"closed shell with its top face left out",
     text_file("no_top.stp",
               [] {
                   return fixture_with("tests/app/data/solids/cylinder_extruded_circle.stp",
                                       "#55=CLOSED_SHELL('',(#36,#45,#54));", "#55=CLOSED_SHELL('',(#36,#45));");
               }),
     "no_top.stp -o out.cli", "Done processing shape", 0},
    // A void whose shell lists no face: the solid was sliced whole, filled where the void was meant to be.
    {"void shell without faces",
     text_file("empty_void.stp",
               [] {
                   return cube_with("#158=MANIFOLD_SOLID_BREP('cube',#157);",
                                    "#158=BREP_WITH_VOIDS('cube',#157,(#171));\n#170=CLOSED_SHELL('',());\n"
                                    "#171=ORIENTED_CLOSED_SHELL('',*,#170,.F.);");
               }),
     "empty_void.stp -o out.cli", "Shell #171 holds no faces", 2},
    // A void whose oriented shells name each other leads to no faces: it was left out without a word.
    {"void shells naming each other",
     text_file("cycle_void.stp",
               [] {
                   return cube_with("#158=MANIFOLD_SOLID_BREP('cube',#157);",
                                    "#158=BREP_WITH_VOIDS('cube',#157,(#171));\n#170=ORIENTED_CLOSED_SHELL('',*,#171,.F.);\n"
                                    "#171=ORIENTED_CLOSED_SHELL('',*,#170,.F.);");
               }),
     "cycle_void.stp -o out.cli", "Shell #171 holds no faces", 2},
    // A part without a length unit, or with one that no known length matches, was sliced as
    // millimetres with status 0.
    {"length unit of conversion factor 0", text_file("zero_unit.stp", [] { return cube_in_unit_of("0."); }),
     "zero_unit.stp -o out.cli",
     "Length unit #163 of shape #168 converts to no known length; the part is taken as millimetres", 2},
    {"length unit of a factor no known unit has", text_file("odd_unit.stp", [] { return cube_in_unit_of("7."); }),
     "odd_unit.stp -o out.cli",
     "Length unit #163 of shape #168 converts to no known length; the part is taken as millimetres", 2},
    // An inch written without its factor resolves to no unit: the line said only that the part's
    // length unit was unknown, not which unit of the file lacked what.
    {"length unit of no conversion factor",
     text_file("bare_inch.stp",
               [] { return replaced(cube_in_unit_of("25.4"), "CONVERSION_BASED_UNIT('INCH',#170)", "CONVERSION_BASED_UNIT('INCH',$)"); }),
     "bare_inch.stp -o out.cli",
     "Unit #163 of shape #168 has no conversion factor: the part's length unit is unknown, and the part is taken as "
     "millimetres",
     2, false, "Part length unit unknown"},
    // Metre prefixes beyond centi, milli, micro and nano name no unit the program knows.
    {"length unit of a metre prefix no unit has",
     text_file("kilometre.stp", [] { return cube_with("SI_UNIT(.MILLI.,.METRE.) );\n#164", "SI_UNIT(.KILO.,.METRE.) );\n#164"); }),
     "kilometre.stp -o out.cli",
     "Length unit #163 of shape #168 converts to no known length; the part is taken as millimetres", 2},
    {"length unit left out of the context",
     text_file("no_unit.stp",
               [] { return cube_with("GLOBAL_UNIT_ASSIGNED_CONTEXT((#163,#164,#165))", "GLOBAL_UNIT_ASSIGNED_CONTEXT((#164,#165))"); }),
     "no_unit.stp -o out.cli", "Part length unit unknown; taken as millimetres", 2},
    // The first layers of the 254 mm cube are enough: all of it is 3.5 GB of CLI.
    {"length unit of an inch by its factor", text_file("inch_unit.stp", [] { return cube_in_unit_of("25.4"); }),
     "inch_unit.stp -o out.cli -last 10", "Done processing shape", 0},
    {"B-spline curve whose knots fall",
     text_file("falling_knots.stp",
               [] {
                   return spline_cylinder_with("(3,2,2,2,3),(0.,0.25,0.5,0.75,1.),.UNSPECIFIED.) CURVE()",
                                               "(3,2,2,2,3),(0.,0.5,0.25,0.75,1.),.UNSPECIFIED.) CURVE()");
               }),
     "falling_knots.stp -o out.cli", "#14: knot 3 (0.25) is below the knot before it (0.5)", 2},
    // Sampling such a surface's range overflowed to infinity, where wrapping a parameter into the
    // range never ended.
    {"B-spline surface whose knots span nearly the largest real",
     text_file("widest_knots.stp", [] { return spline_cylinder_with("(0.,10.),.UNSPECIFIED.)", "(0.,1.E308),.UNSPECIFIED.)"); }),
     "widest_knots.stp -o out.cli", "#50: knots span 0 to 1e+308, wider than 1e+100", 2},
    {"B-spline surface whose knots span far more than its size",
     text_file("wide_knots.stp", [] { return spline_cylinder_with("(0.,10.),.UNSPECIFIED.)", "(0.,1.E99),.UNSPECIFIED.)"); }),
     "wide_knots.stp -o out.cli", "Done processing shape", 0},
    {"B-spline curve with a knot of multiplicity 0",
     text_file("zero_multiplicity.stp",
               [] {
                   return spline_cylinder_with("B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3)",
                                               "B_SPLINE_CURVE_WITH_KNOTS((3,2,0,2,3)");
               }),
     "zero_multiplicity.stp -o out.cli", "#14: knot multiplicity 0 is below 1", 2},
    {"rational B-spline curve short of weights",
     text_file("short_weights.stp",
               [] {
                   return spline_cylinder_with("RATIONAL_B_SPLINE_CURVE((1.,0.7071067811865476,",
                                               "RATIONAL_B_SPLINE_CURVE((");
               }),
     "short_weights.stp -o out.cli", "#14: 7 weights for 9 control points", 2},
    // Rows of three weights for rows of two control points: the weights of another net.
    {"rational B-spline surface with more weights than control points",
     text_file("long_weights.stp",
               [] {
                   return spline_cylinder_with("RATIONAL_B_SPLINE_SURFACE(((1.,1.),",
                                               "RATIONAL_B_SPLINE_SURFACE(((1.,1.,1.),");
               }),
     "long_weights.stp -o out.cli", "#50: rational B-spline surface with more weights than control points", 2},
    // Its layers of hatches would have run for days.
    {"cube ten metres across",
     text_file("metre_cube.stp", [] { return cube_with("SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT($,.METRE.)"); }),
     "metre_cube.stp -o out.cli", "The part measures at least 10000 mm across: larger than any build (2000 mm at most)", 2},
    // A range of layers of a part too large to build is sliced if it asks for no more than a part of
    // the largest size holds, and only of a part no wider than that.
    {"cube ten metres across, a few layers asked",
     text_file("metre_cube.stp", [] { return cube_with("SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT($,.METRE.)"); }),
     "metre_cube.stp -o out.cli -first 5 -last 8",
     "The part measures at least 10000 mm across: larger than any build (2000 mm at most)", 2},
    // The work of a run is its layers times the part's width: a thin part taller than any build is
    // little work, a wide one a stretch at a time.
    {"box three metres high and 10 mm wide", text_file("tall_box.stp", tall_box), "tall_box.stp -o out.cli -layer 1",
     "Done processing shape", 0},
    // However thin the part, a layer is work: a needle of a damaged file does not start on billions of them.
    {"needle a micrometre wide and 100 km tall", text_file("needle.stp", needle), "needle.stp -o out.cli",
     "The part measures 1e+08 mm across: larger than any build (2000 mm at most); of its layers 8000000 at most can "
     "be sliced in one run, 2000000000 were asked: slice it in stretches with -first and -last\n",
     2},
    {"box three metres high and two metres wide", text_file("tall_wide_box.stp", tall_wide_box),
     "tall_wide_box.stp -o out.cli",
     "The part measures 3000 mm across: larger than any build (2000 mm at most); of its layers 40000 at most can "
     "be sliced in one run, 60000 were asked: slice it in stretches with -first and -last\n",
     2},
    {"box three metres high and two metres wide, more layers asked than two metres hold",
     text_file("tall_wide_box.stp", tall_wide_box), "tall_wide_box.stp -o out.cli -first 100 -last 40101",
     "The part measures 3000 mm across: larger than any build (2000 mm at most); of its layers 40000 at most can "
     "be sliced in one run, 40001 were asked\n",
     2},
    // Layers above the part are written with their heights, but not past the part's top and any build.
    {"layer range ending far above the part and any build", text_file("cube.stp", cube_text),
     "cube.stp -o out.cli -last 4000000000",
     "-last 4000000000 asks for layers up to 2e+08 mm above the part's bottom: beyond its height (10 mm) and any build "
     "(2000 mm at most)\n",
     2},
    {"layer range ending above the part within a build", text_file("cube.stp", cube_text), "cube.stp -o out.cli -last 40000",
     "Done processing shape", 0},
    // A thickness mistyped by powers of ten asked a 10 mm cube for 100 million layers: hours of slicing.
    {"layers far thinner than any powder bed", text_file("cube.stp", cube_text), "cube.stp -o out.cli -layer 1e-7",
     "Layers of 1e-07 mm: 100000000 layers asked, more than a part this wide may have (40000000, as many as the "
     "largest build in layers of 0.01 mm)\n",
     2},
    // Heights and coordinates are written to 0.0001 mm: finer steps wrote thousands of layers at each
    // height, and hatch lines on one another.
    {"layers finer than the written heights", text_file("cube.stp", cube_text), "cube.stp -o out.cli -layer 5e-5",
     "Layer thickness 5e-05 mm is finer than the step of the written numbers (0.0001 mm): layers would be written "
     "at one height\n",
     2},
    {"hatch lines closer than the written coordinates", text_file("cube.stp", cube_text), "cube.stp -o out.cli -hatch 5e-5",
     "Hatch spacing 5e-05 mm is finer than the step of the written numbers (0.0001 mm): hatch lines would be "
     "written on one another\n",
     2},
    {"layer range starting above the part", text_file("cube.stp", cube_text), "cube.stp -o out.cli -first 500",
     "No layer from -first 500: the part has 200 layers, 0 to 199", 2},
    {"box three metres high, a few layers asked", text_file("tall_box.stp", tall_box),
     "tall_box.stp -o out.cli -first 59990", "Done processing shape", 0},
    // Without its axis the placement stands on one of its own choosing: right here only by chance.
    {"cylinder whose axis has zero length",
     text_file("cylinder_zero_axis.stp",
               [] { return cylinder_with("#29=DIRECTION('',(0.,0.,1.));", "#29=DIRECTION('',(0.,0.,0.));"); }),
     "cylinder_zero_axis.stp -o out.cli", "Direction #29, the axis of a placement the part uses, has zero length", 2},
    {"plane whose normal has zero length",
     text_file("plane_zero_axis.stp",
               [] { return cube_with("#52=DIRECTION('',(0.0,0.0,-1.0));", "#52=DIRECTION('',(0.0,0.0,0.0));"); }),
     "plane_zero_axis.stp -o out.cli", "Direction #52, the axis of a placement the part uses, has zero length", 2},
    // The reader leaves out a reference to an instance of the wrong type: the bottom plane would
    // stand at the origin, right here only by chance.
    {"placement of a plane whose location is a face",
     text_file("face_location.stp",
               [] { return cube_with("#54=AXIS2_PLACEMENT_3D('',#51,#52,#53);", "#54=AXIS2_PLACEMENT_3D('',#56,#52,#53);"); }),
     "face_location.stp -o out.cli",
     "Instance #54, which the part uses, refers to an instance of a type that does not belong there", 2},
    // Its face is given up before meshing, where its surface is made, naming both.
    {"placement of a plane whose axis is a face",
     text_file("face_axis.stp",
               [] { return cube_with("#54=AXIS2_PLACEMENT_3D('',#51,#52,#53);", "#54=AXIS2_PLACEMENT_3D('',#51,#56,#53);"); }),
     "face_axis.stp -o out.cli",
     "#55: plane placed by #54, which refers to an instance of a type that does not belong there", 2},
    {"header running into the data",
     text_file("open_header.stp", [] { return replaced(cube_text(), "ENDSEC;\nDATA;", "DATA;"); }), "open_header.stp -o out.cli",
     "Expecting 'ENDSEC', found 'DATA' instead.", 2},
    // The bottom face's loop runs (0,0) (0,10) (10,0) (10,10): its two diagonals cross.
    {"bow-tie loop of a plane face",
     text_file("bow_tie.stp",
               [] {
                   return cube_with("#49=EDGE_LOOP('',(#30,#36,#42,#48));",
                                    "#49=EDGE_LOOP('',(#30,#905,#906,#911));\n"
                                    "#901=CARTESIAN_POINT('',(0.0,10.0,0.0));\n"
                                    "#902=DIRECTION('',(0.7071067811865476,-0.7071067811865476,0.0));\n"
                                    "#903=VECTOR('',#902,14.142135623730951);\n#904=LINE('',#901,#903);\n"
                                    "#900=EDGE_CURVE('',#16,#12,#904,.T.);\n#905=ORIENTED_EDGE('',*,*,#900,.T.);\n"
                                    "#906=ORIENTED_EDGE('',*,*,#41,.T.);\n"
                                    "#907=CARTESIAN_POINT('',(10.0,10.0,0.0));\n"
                                    "#908=DIRECTION('',(-0.7071067811865476,-0.7071067811865476,0.0));\n"
                                    "#909=VECTOR('',#908,14.142135623730951);\n#910=LINE('',#907,#909);\n"
                                    "#912=EDGE_CURVE('',#14,#10,#910,.T.);\n#911=ORIENTED_EDGE('',*,*,#912,.T.);");
               }),
     "bow_tie.stp -o out.cli", "Faceting face #56: a loop of the face crosses itself", 2, false,
     "Face #56 could not be meshed"},
    // Coordinates round there to about 1e-4 mm, near a tenth of the chord tolerance.
    {"cube a million kilometres from the origin", text_file("far_cube.stp", [] { return cube_moved(1e12); }),
     "far_cube.stp -o out.cli", "Faceting face #56: the face lies 1e+12 from the origin: too far for its points", 2,
     false, "Face #56 could not be meshed"},
    {"part a billionth of a millimetre thin", fixture("thin_cube.stp"), "thin_cube.stp -o out.cli",
     "Every section of the part is thinner than the chord tolerance: nothing to build", 2},
    // A chord tolerance as coarse as the part is wide leaves no section the mesh tells from a line: said
    // with the part's width, before its layers are sliced (at half of it, once they are).
    {"chord tolerance as wide as the part",
     text_file("cylinder.stp", [] { return source_text("tests/app/data/solids/cylinder_metre.stp"); }),
     "cylinder.stp -o out.cli -tol 10",
     "Every section of the part is thinner than the chord tolerance: nothing to build (the part is 10 mm across in x "
     "or y, the chord tolerance 10 mm)\n",
     2},
    {"chord tolerance half as wide as the part",
     text_file("cylinder.stp", [] { return source_text("tests/app/data/solids/cylinder_metre.stp"); }),
     "cylinder.stp -o out.cli -tol 5",
     "Every section of the part is thinner than the chord tolerance: nothing to build (the part is 10 mm across in x "
     "or y, the chord tolerance 5 mm)\n",
     2},
    {"part lower than one layer", fixture("flat_cube.stp"), "flat_cube.stp -o out.cli",
     "No layer of the part has contours: nothing to build (the part is 0.01 mm high, no more than one layer of 0.05 "
     "mm: layer 0, on its bottom, is never cut)\n",
     2},
    // Layers as thick as the part, or far thicker, leave only layer 0: said so, not as if the part were empty.
    {"one layer asked for the whole part", text_file("cube.stp", cube_text), "cube.stp -o out.cli -layer-count 1",
     "No layer of the part has contours: nothing to build (the part is 10 mm high, no more than one layer of 10 mm: "
     "layer 0, on its bottom, is never cut)\n",
     2},
    {"layer of the largest real number", fixture("flat_cube.stp"), "flat_cube.stp -o out.cli -layer 1e308",
     "No layer of the part has contours: nothing to build (the part is 0.01 mm high, no more than one layer of "
     "1e+308 mm: layer 0, on its bottom, is never cut)\n",
     2},
    // The reader also named the attribute that held the number, and the instance was named a third
    // time for the part.
    {"vertex coordinate beyond the range of reals",
     text_file("huge_vertex.stp", [] { return cube_with("#9=CARTESIAN_POINT('',(0.0,0.0,0.0));", "#9=CARTESIAN_POINT('',(0.0,0.0,1.E999));"); }),
     "huge_vertex.stp -o out.cli", "Instance #9, which the part uses, holds a value that could not be read", 2, false,
     "Problems reading real"},
    // An axis whose numbers could not be read was named for that and again for its length.
    {"axis direction that is no number",
     text_file("nan_axis.stp", [] { return cube_with("#52=DIRECTION('',(0.0,0.0,-1.0));", "#52=DIRECTION('',(0.0,0.0,NAN));"); }),
     "nan_axis.stp -o out.cli", "Instance #52, which the part uses, holds a value that could not be read", 2, false,
     "Direction #52, the axis"},
    {"cylindrical surface of radius 0",
     text_file("cylinder_zero_radius.stp",
               [] { return cylinder_with("#32=CYLINDRICAL_SURFACE('',#31,0.005);", "#32=CYLINDRICAL_SURFACE('',#31,0.);"); }),
     "cylinder_zero_radius.stp -o out.cli", "#32: cylindrical_surface has no positive radius", 2, true},
    // Named where the face failed without a word of why ('solve1: could not solve').
    // A negative major radius is a torus of the opposite radius turned (see the kest tests); a negative
    // minor radius is no torus.
    {"toroidal surface of negative minor radius",
     text_file("torus_negative_minor.stp",
               [] {
                   return fixture_with("tests/app/data/solids/torus_ring.stp", "TOROIDAL_SURFACE('',#4,20.,5.)",
                                       "TOROIDAL_SURFACE('',#4,20.,-5.)");
               }),
     "torus_negative_minor.stp -o out.cli", "#5: toroidal_surface has no positive radius", 2, true},
    {"vertex coordinate that is no number",
     text_file("nan_vertex.stp", [] { return cube_with("#9=CARTESIAN_POINT('',(0.0,0.0,0.0));", "#9=CARTESIAN_POINT('',(0.0,0.0,NAN));"); }),
     "nan_vertex.stp -o out.cli", "Instance #9, which the part uses, holds a value that could not be read", 2},
    // Named where the shell is built, the faces using it left out before any is meshed.
    {"vertex at the end of the reals",
     text_file("far_vertex.stp", [] { return cube_with("#9=CARTESIAN_POINT('',(0.0,0.0,0.0));", "#9=CARTESIAN_POINT('',(0.0,0.0,1.E308));"); }),
     "far_vertex.stp -o out.cli", "Vertex #10: its point #9 lies at (0, 0, 1e+308), at no place a part can have", 2},
    {"vertex far beyond the part",
     text_file("far_vertex.stp", [] { return cube_with("#9=CARTESIAN_POINT('',(0.0,0.0,0.0));", "#9=CARTESIAN_POINT('',(-1.E20,0.0,0.0));"); }),
     "far_vertex.stp -o out.cli", "Vertex #10: its point #9 lies at (-1e+20, 0, 0), at no place a part can have", 2},
    // Near enough to be a place, far enough to make the part ten thousand kilometres tall: the faces
    // at the point were lost and the part refused without a word of where the point was.
    {"vertex ten thousand kilometres off the part",
     text_file("stray_vertex.stp", [] { return cube_with("#9=CARTESIAN_POINT('',(0.0,0.0,0.0));", "#9=CARTESIAN_POINT('',(0.0,0.0,1.E13));"); }),
     "stray_vertex.stp -o out.cli", "Point #9 lies at (0, 0, 1e+13), 1e+13 mm from the rest of the part: beyond any build", 2},
    {"poly-loop point at the end of the reals",
     text_file("far_poly_point.stp",
               [] {
                   return fixture_with("tests/app/data/solids/faceted_brep_l_prism.stp", "#3=CARTESIAN_POINT('',(20.,10.,0.));",
                                       "#3=CARTESIAN_POINT('',(20.,10.,1.E308));");
               }),
     "far_poly_point.stp -o out.cli", "Poly loop #13: its point #3 lies at (20, 10, 1e+308), at no place a part can have", 2},
    // The list's other points stay in use: only the faces reaching the far one are left out.
    {"tessellated point at the end of the reals",
     text_file("far_tessellated_point.stp", tessellated_prism_with_far_point),
     "far_tessellated_point.stp -o out.cli",
     "Coordinates list #1: a point lies at (20, 10, 1e+308), at no place a part can have", 2},
    {"tessellated point at the end of the reals, the rest sliced",
     text_file("far_tessellated_point.stp", tessellated_prism_with_far_point),
     "far_tessellated_point.stp -o out.cli", "199 of 200 layers lost loops (named above)", 2},
    // The bottom's hole is below every layer, so the layers keep their loops: the lost triangle
    // alone must end the run with its fault.
    {"tessellated triangle of the bottom naming point 0",
     text_file("triangle_point_0.stp",
               [] {
                   return fixture_with("tests/app/data/solids/tessellated_l_prism.stp", "((1,4,3),(1,3,2))",
                                       "((0,4,3),(1,3,2))");
               }),
     "triangle_point_0.stp -o out.cli", "Face #2 was meshed without the triangles it could not give (named above)", 2},
    // Placed as read (the missing coordinate 0, the extra one dropped), but not the part the file
    // was written for: such points were sliced with status 0 and no word.
    {"tessellated point of two reals",
     text_file("two_reals.stp",
               [] {
                   return fixture_with("tests/app/data/solids/tessellated_l_prism.stp", "(20.,10.,0.),(10.,10.,0.)",
                                       "(20.,10.),(10.,10.,0.)");
               }),
     "two_reals.stp -o out.cli", "Coordinates list #1 has a point of 2 values, not 3 (point 3)", 2},
    {"tessellated point of four reals",
     text_file("four_reals.stp",
               [] {
                   return fixture_with("tests/app/data/solids/tessellated_l_prism.stp", "(20.,10.,0.),(10.,10.,0.)",
                                       "(20.,10.,0.,5.),(10.,10.,0.)");
               }),
     "four_reals.stp -o out.cli", "Coordinates list #1 has a point of 4 values, not 3 (point 3)", 2},
    // The plane stood at the origin, where its placement would put it by default: right here only by
    // chance, and wrong with status 0 in a real file.
    {"placement of a plane named by an id beyond 64 bits",
     text_file("huge_reference.stp", [] { return cube_with("#55=PLANE('',#54);", "#55=PLANE('',#18446744073709551617);"); }),
     "huge_reference.stp -o out.cli", "Instance #55, which the part uses, holds a value that could not be read", 2},
    {"direction of a plane cut to a minus sign",
     text_file("minus_direction.stp", [] { return cube_with("#52=DIRECTION('',(0.0,0.0,-1.0));", "#52=DIRECTION('',(0.0,0.0,-));"); }),
     "minus_direction.stp -o out.cli", "Instance #52, which the part uses, holds a value that could not be read", 2},
    // Resolving the parts of a complex instance compared each with every other: 100,000 partial
    // records took 17 s, 400,000 did not end in two minutes. Which record of a part named twice
    // holds its values is a guess: the instance is left out, and the part loses its length unit.
    {"complex length unit of 100,000 partial records",
     text_file("unit_records.stp",
               [] {
                   return cube_with("#163=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );",
                                    "#163=(" + repeated("LENGTH_UNIT()NAMED_UNIT(*)", 50000) + "SI_UNIT(.MILLI.,.METRE.));");
               }),
     "unit_records.stp -o out.cli", "#163: warning: Complex instance names length_unit more than once, entity ignored.", 2},
    {"complex instance the part does not use, naming a part twice",
     text_file("unused_records.stp",
               [] { return without_instance("samples/cube.stp", "", "#990=(LENGTH_UNIT()NAMED_UNIT(*)LENGTH_UNIT());\n"); }),
     "unused_records.stp -o out.cli", "#990: warning: Complex instance names length_unit more than once", 0},
    // An error of the reader that left a value unset or guessed ended the run with status 0: an
    // unknown orientation reads as true, a placement lost to a number as none.
    {"face orientation of an unknown enumeration",
     text_file("face_sense.stp", [] { return cube_with("#56=ADVANCED_FACE('',(#50),#55,.T.);", "#56=ADVANCED_FACE('',(#50),#55,.Q.);"); }),
     "face_sense.stp -o out.cli", "Instance #56, which the part uses, holds a value that could not be read", 2},
    {"edge orientation of an unknown enumeration",
     text_file("edge_sense.stp", [] { return cube_with("#30=ORIENTED_EDGE('',*,*,#29,.T.);", "#30=ORIENTED_EDGE('',*,*,#29,.Q.);"); }),
     "edge_sense.stp -o out.cli", "Instance #30, which the part uses, holds a value that could not be read", 2},
    {"placement of a plane given as a number",
     text_file("plane_number.stp", [] { return cube_with("#55=PLANE('',#54);", "#55=PLANE('',5.);"); }),
     "plane_number.stp -o out.cli", "Instance #55, which the part uses, holds a value that could not be read", 2},
    // Names of a megabyte were echoed whole (a keyword or enumeration of 50 MB made a line of 50 MB).
    {"edge orientation of an unknown enumeration a megabyte long",
     text_file("edge_sense_long.stp",
               [] { return cube_with("#30=ORIENTED_EDGE('',*,*,#29,.T.);", "#30=ORIENTED_EDGE('',*,*,#29,." + std::string(1 << 20, 'Q') + ".);"); }),
     "edge_sense_long.stp -o out.cli",
     "#30: error: Unknown enum 'QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ... (1048576 bytes)' for boolean in attribute "
     "'orientation'.",
     2},
    {"unknown entity type a megabyte long",
     text_file("type_long.stp",
               [] { return without_instance("samples/cube.stp", "", "#990=" + std::string(1 << 20, 'K') + "(1);\n"); }),
     "type_long.stp -o out.cli",
     "#990: warning: Unknown type 'KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK... (1048576 bytes)', entity ignored.", 0},
    // A million instances of an unknown type wrote a million lines (105 MB).
    {"hundred thousand instances of an unknown type",
     text_file("unknown_types.stp",
               [] {
                   std::string extra;
                   for (int i = 1000; i < 101000; ++i) extra += "#" + std::to_string(i) + "=NO_SUCH_ENTITY(1);\n";
                   return without_instance("samples/cube.stp", "", extra);
               }),
     "unknown_types.stp -o out.cli",
     "unknown_types: warning: 99990 more messages like \"Unknown type 'NO_SUCH_ENTITY', entity ignored.\" not shown", 0,
     false, "#1010: warning"},
    {"unknown enumeration in an instance the part does not use",
     text_file("unused_sense.stp",
               [] { return without_instance("samples/cube.stp", "", "#990=ORIENTED_EDGE('',*,*,#29,.Q.);\n"); }),
     "unused_sense.stp -o out.cli",
     "The reader's 1 error(s) above leave nothing of the part unset or guessed: it is sliced whole\n", 0},
    {"empty file", text_file("empty.stp", [] { return std::string(); }), "empty.stp -o out.cli",
     "Could not read design: empty.stp: the file is empty", 2},
    {"directory named as the STEP file", [](const std::string& dir) { fs::create_directories(dir + "/part.stp"); },
     "part.stp -o out.cli", "Could not read design: part.stp: it is a directory", 2},
    // A pipe, a device or a file whose read fails gave no reason, and a file of the system whose size
    // reads 0 was said to be empty.
    {"pipe named as the STEP file", [](const std::string& dir) { mkfifo((dir + "/part.stp").c_str(), 0600); },
     "part.stp -o out.cli", "Could not read design: part.stp: it is a pipe, not a regular file", 2},
    {"device named as the STEP file", [](const std::string&) {}, "/dev/null -o out.cli",
     "Could not read design: /dev/null: it is a character device, not a regular file", 2},
    {"file whose read fails", [](const std::string&) {}, "/proc/self/mem -o out.cli",
     "Could not read design: /proc/self/mem: read error: Input/output error", 2},
    {"file of the system whose size reads 0", [](const std::string&) {}, "/proc/self/maps -o out.cli",
     "Could not determine format of file", 2, false, "empty"},
    {"unset pole of a B-spline surface", fixture("unset_pole.stp"), "unset_pole.stp -o out.cli",
     "#10: control point #5 is missing, unset or not finite", 2},
    {"zero weight of a rational surface", fixture("zero_weight.stp"), "zero_weight.stp -o out.cli",
     "#10: weight 0 is unset, not finite or not positive", 2},
    // A weight the reader could not read was named by the unset marker, "weight 2.22507e-308".
    {"weight of a rational surface that is no number",
     text_file("nan_weight.stp", [] { return fixture_with("tests/app/data/hostile/zero_weight.stp", "(1.,0.,1.)", "(1.,NAN,1.)"); }),
     "nan_weight.stp -o out.cli", "#10: weight NAN is unset, not finite or not positive", 2},
    {"weight of a rational surface beyond the range of reals",
     text_file("huge_weight.stp",
               [] { return fixture_with("tests/app/data/hostile/zero_weight.stp", "(1.,0.,1.)", "(1.,1.E400,1.)"); }),
     "huge_weight.stp -o out.cli", "#10: weight 1.E400 is unset, not finite or not positive", 2},
    {"STEP file cut short", text_file("cut.stp", [] { const std::string c = cube_text(); return c.substr(0, c.size() * 2 / 3); }),
     "cut.stp -o out.cli", "Could not read design: cut.stp: the file ends early or is damaged", 2},
    // The reader named the instance for the string the cut left open, and again for the end of file.
    {"STEP file cut inside a name",
     text_file("cut_name.stp",
               [] {
                   const std::string c = cube_text();
                   return c.substr(0, c.find("#9=CARTESIAN_POINT('") + 20) + "abc";
               }),
     "cut_name.stp -o out.cli", "Could not read design: cut_name.stp: the file ends early or is damaged", 2, false,
     "found end of file"},
    // A section after the last one, or text before the file's end: the last line says what stands
    // where and on which line, not that the file ends early (the cube's data ends at line 178).
    {"second plain DATA section",
     text_file("second_data.stp", [] { return replaced(cube_text(), "ENDSEC;\nEND-ISO", "ENDSEC;\nDATA;\nENDSEC;\nEND-ISO"); }),
     "second_data.stp -o out.cli",
     "Could not read design: second_data.stp: line 179: a second DATA section, where the file should end", 2},
    {"text after the last section",
     text_file("trailing_text.stp", [] { return replaced(cube_text(), "ENDSEC;\nEND-ISO", "ENDSEC;\nTRAILER;\nEND-ISO"); }),
     "trailing_text.stp -o out.cli",
     "Could not read design: trailing_text.stp: line 179: TRAILER after the last section, where the file should end", 2},
    {"plain DATA section after named ones",
     text_file("named_then_plain.stp", [] { return named_data_sections() + "\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"; }),
     "named_then_plain.stp -o out.cli",
     "Could not read design: named_then_plain.stp: line 181: an unnamed DATA section after named ones", 2},
    // Named sections, each with its schema, may follow one another.
    {"two named DATA sections",
     text_file("named_sections.stp", [] { return named_data_sections() + "\nEND-ISO-10303-21;\n"; }),
     "named_sections.stp -o out.cli", "Done processing shape", 0},
    // A token that memory cannot hold ended as if the file ended there, and the read went on after
    // it: the part was sliced with status 0 and the error above.
    {"gzip file holding a name of 300 MB, more than memory allows",
     text_file("long_name.stp.gz", [] { return gzip_cube_with_long_name(300); }), "long_name.stp.gz -o out.cli",
     "Could not read design: long_name.stp.gz: line 17: a token of more than ", 2, false, "Problems reading", 350},
    // A damaged byte before the end marker, where the reader stops: the member must be read to its end
    // and checked there, or the cube is sliced ten times its size.
    {"zip member with a flipped unit under its old CRC-32", text_file("flipped.zip", zip_cube_unit_flipped),
     "flipped.zip -o out.cli", "Could not read design: flipped.zip: zip member 'ISO-10303-21.txt' is damaged: its CRC-32 is", 2},
    {"zip member recorded larger than it is",
     text_file("larger.zip",
               [] {
                   ZipEntrySpec member{"ISO-10303-21.txt", cube_text()};
                   member.size = cube_text().size() + 1;
                   return zip_bytes({member});
               }),
     "larger.zip -o out.cli",
     "Could not read design: larger.zip: zip member 'ISO-10303-21.txt' is damaged: it holds 6610 bytes, the archive records 6611", 2},
    {"gzip data with a flipped unit before blanks", text_file("flipped.stp.gz", gzip_cube_unit_flipped),
     "flipped.stp.gz -o out.cli",
     "Could not read design: flipped.stp.gz: damaged gzip data: its CRC-32 does not match the one recorded", 2},
    {"zip in zip64 records", text_file("zip64.zip", zip64_cube), "zip64.zip -o out.cli", "Done processing shape", 0},
    {"zip of a text first",
     text_file("notes.zip", [] { return zip_bytes({{"readme.txt", "Parts for the May build\n"}, {"cube.stp", cube_text()}}); }),
     "notes.zip -o out.cli",
     "Could not read design: notes.zip: zip member 'readme.txt' (the first; none is named ISO-10303-21.txt) is not a "
     "STEP file: it begins \"Parts for the May build\"", 2},
    {"zip of a folder first",
     text_file("folder.zip", [] { return zip_bytes({{"cube/", "", false}, {"cube/cube.stp", cube_text()}}); }),
     "folder.zip -o out.cli",
     "Could not read design: folder.zip: zip member 'cube/' (the first; none is named ISO-10303-21.txt) is a "
     "directory, not a STEP file", 2},
    {"gzip file cut short",
     text_file("cut.stp.gz", [] { const std::string g = gzip_bytes(cube_text()); return g.substr(0, g.size() * 2 / 3); }),
     "cut.stp.gz -o out.cli", "Unexpected end of gzip data, file truncated", 2},
    {"native binary file of one tag byte",
     text_file("deep.vbin", [] { return "Format = \"standard_3.0\"\n\x01" + std::string(200000, '\x04'); }),
     "deep.vbin -o out.cli", "Objects nested too deep.", 2},
    {"native text file of nested definitions",
     text_file("deep.vtxt",
               [] {
                   std::string objects;
                   for (int i = 1; i <= 5000; ++i) objects += "(<#" + std::to_string(i) + "> SetOfVornObject ";
                   return native_text("", objects);
               }),
     "deep.vtxt -o out.cli", "Objects nested too deep.", 2},
    {"native text block number of two billion",
     text_file("blocks.vtxt", [] { return native_text("(2000000000 = 0x00000000000000000000000000000000000AB000)\n", ""); }),
     "blocks.vtxt -o out.cli", "Bad oid definition: block 2000000000.", 2},
    {"file named like the design of a new session", text_file("unnamed.stp", cube_text), "unnamed.stp -o out.cli",
     "Done processing shape", 0},
    {"file named like a built-in schema", text_file("header_section_schema.stp", cube_text),
     "header_section_schema.stp -o out.cli", "Done processing shape", 0},
    {"output naming the input file", text_file("part.stp", cube_text), "part.stp -o part.stp",
     "The CLI file would overwrite the input file: part.stp", 2},
    {"output by default the input file", text_file("part.cli", cube_text), "part.cli",
     "The CLI file would overwrite the input file: part.cli", 2},
    // Radii no part can have, in the part's unit: the geometry failed later, naming something else.
    {"circle edge of radius 1e300 m",
     solid_variant("circle_huge.stp", "cylinder_metre.stp", "#13=CIRCLE('',#8,0.005);",
                   "#13=CIRCLE('',#8,1.E300);"),
     "circle_huge.stp -o out.cli",
     "#13: circle radius 1e+300 is out of range (1e-12 to 1e+09 in the part's length unit, 1e-09 to 1e+12 mm)", 2,
     true, "lies on the axis"},
    {"circle edge of radius 1e-300 m",
     solid_variant("circle_tiny.stp", "cylinder_metre.stp", "#13=CIRCLE('',#8,0.005);",
                   "#13=CIRCLE('',#8,1.E-300);"),
     "circle_tiny.stp -o out.cli",
     "#13: circle radius 1e-300 is out of range (1e-12 to 1e+09 in the part's length unit, 1e-09 to 1e+12 mm)", 2,
     true, "complanar"},
    // Within the range a circle far larger than the build is refused as such, its edge named.
    {"circle edge of radius 1e9 m",
     solid_variant("circle_wide.stp", "cylinder_metre.stp", "#13=CIRCLE('',#8,0.005);",
                   "#13=CIRCLE('',#8,1.E9);"),
     "circle_wide.stp -o out.cli",
     "The part measures at least 2e+12 mm across: larger than any build (2000 mm at most); edge #14 on circle #13 "
     "reaches farthest out",
     2, false, "out of range"},
    {"cylindrical surface of radius 1e300 m",
     solid_variant("cylinder_huge.stp", "cylinder_metre.stp", "#32=CYLINDRICAL_SURFACE('',#31,0.005);",
                   "#32=CYLINDRICAL_SURFACE('',#31,1.E300);"),
     "cylinder_huge.stp -o out.cli",
     "#32: cylindrical_surface radius 1e+300 is out of range (1e-12 to 1e+09 in the part's length unit, 1e-09 to "
     "1e+12 mm)",
     2, true, "off its surface"},
    {"ellipse edge of semi-axis 1e-300 mm",
     solid_variant("ellipse_tiny.stp", "extruded_ellipse.stp", "#13=ELLIPSE('',#8,8.,4.);",
                   "#13=ELLIPSE('',#8,1.E-300,4.);"),
     "ellipse_tiny.stp -o out.cli", "#13: ellipse semi-axis 1e-300 is out of range (1e-09 to 1e+12 mm)", 2, true,
     "creating circle for ellipse"},
    {"ellipse edge of semi-axis 0",
     solid_variant("ellipse_zero.stp", "extruded_ellipse.stp", "#13=ELLIPSE('',#8,8.,4.);",
                   "#13=ELLIPSE('',#8,8.,0.);"),
     "ellipse_zero.stp -o out.cli", "#13: ellipse has no positive semi-axis", 2, true},
    {"spherical surface of radius 1e300 mm",
     solid_variant("sphere_huge.stp", "sphere_seam.stp", "SPHERICAL_SURFACE('',#4,10.)",
                   "SPHERICAL_SURFACE('',#4,1.E300)"),
     "sphere_huge.stp -o out.cli", "#5: spherical_surface radius 1e+300 is out of range (1e-09 to 1e+12 mm)", 2, true,
     "off its surface"},
    {"toroidal surface of minor radius 1e-300 mm",
     solid_variant("torus_thin.stp", "torus_ring.stp", "TOROIDAL_SURFACE('',#4,20.,5.)",
                   "TOROIDAL_SURFACE('',#4,20.,1.E-300)"),
     "torus_thin.stp -o out.cli", "#5: toroidal_surface radius 1e-300 is out of range (1e-09 to 1e+12 mm)", 2, true,
     "no usable normal"},
    // A cone's radius at its placement, and a torus's major radius, may be 0.
    {"conical surface of radius 1e300 mm",
     solid_variant("cone_huge.stp", "cone_frustum.stp", "#32=CONICAL_SURFACE('',#31,10.,",
                   "#32=CONICAL_SURFACE('',#31,1.E300,"),
     "cone_huge.stp -o out.cli", "#32: conical_surface radius 1e+300 is out of range (0 to 1e+12 mm)", 2, true,
     "off its surface"},
    // A value an option could not hold, or in a form that is no decimal number, said so.
    {"layer count beyond 32 bits", text_file("cube.stp", cube_text), "cube.stp -o out.cli -layer-count 1000000000000",
     "Bad value for -layer-count: \"1000000000000\" is too large (at most 4294967294)", 2},
    {"layer thickness in hexadecimal", text_file("cube.stp", cube_text), "cube.stp -o out.cli -layer 0x10",
     "Bad value for -layer: \"0x10\" is not a number", 2},
    // The file's size is estimated from layers spread over the part before any layer is written.
    {"layers whose file would pass the size limit", text_file("cube.stp", cube_text),
     "cube.stp -o out.cli -layer-count 100 -max-size 0.0001",
     "The CLI file would take about 302 KB (100 layers of about 3.02 KB): more than the 100 KB a run may write; "
     "-max-size raises the limit (in GB)",
     2},
    // The gnuplot files of -gp, about as large again, count with it.
    {"layers whose file and gnuplot files would pass the size limit", text_file("cube.stp", cube_text),
     "cube.stp -o out.cli -layer-count 100 -gp -max-size 0.0005",
     "The CLI file would take about 302 KB (100 layers of about 3.02 KB), and its gnuplot files about 298 KB: more "
     "than the 500 KB a run may write; -max-size raises the limit (in GB)",
     2},
    {"layers whose file stays within the size limit", text_file("cube.stp", cube_text),
     "cube.stp -o out.cli -layer-count 100 -max-size 0.001", "Done processing shape", 0},
    {"size limit of no size", text_file("cube.stp", cube_text), "cube.stp -o out.cli -max-size -5",
     "The largest CLI file size (-max-size) must be a positive number of GB, not -5", 2},
    // Hatches 0.1 um apart in stripes 1 um wide on the 10 mm cube: some 10^9 for one layer. The size
    // estimate built its first sample layer's fill until memory ran out (22.8 GB without a limit);
    // each fill is foreseen before it is built, the samples' too.
    {"micrometre hatches in micrometre stripes", text_file("cube.stp", cube_text),
     "cube.stp -o out.cli -unit micrometre -layer 1 -hatch 0.1 -width 1 -stripe-overlap 0 -offset1 0 -offset2 0 "
     "-offset-hatch 0",
     "The stripe fill of a layer would draw about 1e+09 hatch vectors, more than the 20000000 one layer may hold: "
     "-hatch 0.1 (0.0001 mm) in stripes of -width 1 less -stripe-overlap 0 (one every 0.001 mm)\n",
     2, false, nullptr, 300},
    // Five layers, too few to sample: each layer's chessboard of 10 um cells is refused in its turn.
    {"micrometre hatches in a chessboard of 10 um cells", text_file("cube.stp", cube_text),
     "cube.stp -o out.cli -unit micrometre -layer 2000 -chess -length 10 -width 10 -hatch 0.1 -offset1 0 -offset2 0 "
     "-offset-hatch 0",
     "The chessboard fill of a layer would draw about 1e+08 hatch vectors, more than the 20000000 one layer may "
     "hold: -hatch 0.1 (0.0001 mm) in cells of -length 10 by -width 10 (0.01 by 0.01 mm)\n",
     2, false, nullptr, 300},
    // A link as the output is written through: the finished file replaces its target, not the link.
    {"output through a symbolic link",
     [](const std::string& dir) {
         write_text(dir + "/cube.stp", cube_text());
         fs::create_symlink("out.cli", dir + "/link.cli");
     },
     "cube.stp -o link.cli -quick", "Done processing shape", 0},
    // A write refused: named, and no file kept.
    {"output on a full device", text_file("cube.stp", cube_text), "cube.stp -o /dev/full -quick",
     "Cannot write CLI file: /dev/full: No space left on device", 2},
    // 12 KB of maps, four a level over eight levels: 65,536 cubes, each at a place of its own. The run
    // joined them all (and the layers would have filled the disk); the placements are counted first.
    {"cube placed four times a level over eight levels of maps",
     text_file("fan.stp", [] { return placed_by_maps(cube_text(), 168, 167, 8, 4, 11.0); }), "fan.stp -o out.cli",
     "Shape #500000 places shape representations 87380 times through nested mapped items (65536 of them holding "
     "solids): more than the 65536 placements a run follows, so the part is not sliced\n",
     2},
    // Few enough placements, but each of a torus of some 36,000 facets (at the torus's own chord
    // tolerance: that of the box round all the placements would be far coarser): refused as soon as the
    // torus is meshed, before a copy of it is joined.
    {"torus placed four times a level over six levels of maps",
     text_file("tori.stp", [] { return placed_by_maps(torus_text(), 30, 29, 6, 4, 60.0); }),
     "tori.stp -o out.cli -tol 0.0071",
     "Solid #24 is placed 4095 times by mapped items (4095 x ", 2},
    // Meshing at a chord tolerance of a millionth of the part needs about 900 MB: under 400 MB the run
    // ended in a call to terminate, a loop, or a face said not to triangulate.
    {"torus faceted finer than the memory given allows", text_file("torus.stp", torus_text),
     "torus.stp -o out.cli -ftol 1e-6", "Out of memory: the run needed more memory than the system gave it, and ends "
     "unfinished\n", 2, false, nullptr, 400, true},
    // Maps nested nine deep were dropped without a word: one cube of two sliced, status 0.
    {"cube beside a chain of nine maps", text_file("chain.stp", [] { return cube_beside_chain_of_maps(9, false); }),
     "chain.stp -o out.cli", "Item: #158 manifold_solid_brep, placed by mapped item #600008\n", 0},
    {"cube beside a chain of five thousand maps",
     text_file("chain.stp", [] { return cube_beside_chain_of_maps(5000, false); }), "chain.stp -o out.cli",
     "Item: #158 manifold_solid_brep, placed by mapped item #604999\n", 0},
    {"cube beside a chain of maps that maps its top again",
     text_file("cycle.stp", [] { return cube_beside_chain_of_maps(3, true); }), "cycle.stp -o out.cli",
     "Mapped item #690000 places shape #500000, which holds that item through maps (a cycle): the solids it would "
     "place again are not sliced\n",
     2},
};

// Test lists name a case by its text, not its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

}  // namespace

TEST_P(HostileInput, EndsWithItsMessageAndStatus)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    const HostileCase& c = GetParam();
    const fs::path dir = fs::temp_directory_path() / ("plydrum-hostile-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.make(dir.string());
    const auto before = files_in(dir);

#ifdef PLYDRUM_TEST_NO_ADDRESS_LIMIT
    if (c.address_limit_only) GTEST_SKIP() << "no small address-space limit under a sanitizer";
#endif
    const ProgramOutcome o = run_limited(c.args, dir.string(), c.memory_mb);
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_EQ(o.status, c.status) << o.out;
    if (c.absent) {
        EXPECT_EQ(o.out.find(c.absent), std::string::npos) << o.out;
    }
    if (c.alone) {
        const size_t first = o.out.find("VORN:");
        EXPECT_NE(first, std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("VORN:", first + 1), std::string::npos) << o.out;
    }
    // A file that could not be read gives no CLI file at all.
    if (std::string(c.message).rfind("Could not read design:", 0) == 0) {
        EXPECT_FALSE(fs::exists(dir / "out.cli"));
    }
    // A run leaves the input as it was (a link as the output stays a link) and no temporary file
    // beside it (or in the temporary directory, which is the case's own here).
    EXPECT_EQ(files_in(dir), before);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

namespace {

// A fresh directory for one program run, holding the cube sample.
fs::path run_dir(const char* what)
{
    const fs::path dir = fs::temp_directory_path() / ("plydrum-" + std::string(what) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_text((dir / "cube.stp").string(), cube_text());
    return dir;
}

// The names of the files in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program run started by spawn_plydrum_program: waited for once; killed by the end of a test that
// stopped early.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    bool ended()
    {
        if (pid_ > 0 && waitpid(pid_, &raw_, WNOHANG) == pid_) pid_ = 0;
        return pid_ <= 0;
    }
    // The wait status.
    int wait()
    {
        if (pid_ > 0 && waitpid(pid_, &raw_, 0) == pid_) pid_ = 0;
        return raw_;
    }
    int exitStatus()
    {
        const int raw = wait();
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

private:
    pid_t pid_;
    int raw_ = -1;
};

// Waits until a file whose name starts with `prefix` holds bytes in `dir` (a write under way) or the
// child has ended; true in the first case. Bounded, so that a program that never writes ends the test.
bool wait_for_temporary(const fs::path& dir, const std::string& prefix, Child& child)
{
    for (int i = 0; i < 120000; ++i) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            std::error_code ec;
            if (name.rfind(prefix, 0) == 0 && name != prefix && fs::file_size(entry.path(), ec) > 0 && !ec) return true;
        }
        if (child.ended()) return false;
        usleep(500);
    }
    return false;
}

// Everything left to read on `fd`, which is then closed.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}


constexpr int kSignalsDuringWrite[] = {SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGQUIT, SIGALRM};

}  // namespace

// The sample cube under address-space limits from too small to start its threads to enough for the
// whole run: every run ends with a status, never a signal (a thread the size estimate could not start
// ended in std::terminate), and one that runs out of memory says so and leaves no temporary file.
TEST(OutOfMemory, EveryLimitEndsWithAStatus)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
#ifdef PLYDRUM_TEST_NO_ADDRESS_LIMIT
    GTEST_SKIP() << "no small address-space limit under a sanitizer";
#endif
    fs::path dir;
    for (unsigned mb = 60; mb <= 600; mb += 30) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        dir = run_dir("memory");
        const ProgramOutcome o = run_limited("cube.stp -o out.cli", dir.string(), mb);
        ASSERT_TRUE(o.status == 0 || o.status == 2) << o.out;
        if (o.status == 2) {
            EXPECT_NE(o.out.find("Out of memory"), std::string::npos) << o.out;
            EXPECT_FALSE(fs::exists(dir / "out.cli"));
        }
        EXPECT_EQ(names_in(dir), (o.status == 0 ? std::vector<std::string>{"cube.stp", "out.cli"}
                                       : std::vector<std::string>{"cube.stp"}));
    }
    fs::remove_all(dir);
}

// Each terminating signal, sent while the layers are written, ends the run by that signal and leaves
// no temporary file (SIGHUP, SIGPIPE, SIGXFSZ and SIGUSR1/2 left 0.5 to 3.9 GB behind).
TEST(InterruptCleanup, SignalDuringTheLayersLeavesNoTemporaryFile)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    for (int signal_number : kSignalsDuringWrite) {
        SCOPED_TRACE(strsignal(signal_number));
        const fs::path dir = run_dir("signal");
        // 10,000 layers: seconds of writing.
        Child child(spawn_plydrum_program(dir.string(), {"cube.stp", "-o", "out.cli", "-layer", "0.001"}));
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(wait_for_temporary(dir, "out.cli", child)) << "the run ended before a layer was written";
        kill(child.pid(), signal_number);
        const int raw = child.wait();
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal_number) << raw;
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"cube.stp"});
        fs::remove_all(dir);
    }
}

// The same while the finished file is copied into a pipe whose reader has stopped reading (the
// program blocked in its write): the temporary file in the temporary directory goes too.
TEST(InterruptCleanup, SignalDuringACopyIntoAPipeLeavesNoTemporaryFile)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
#ifdef PLYDRUM_TEST_TSAN
    // ThreadSanitizer holds a signal back until the blocked write returns, which it never does here.
    GTEST_SKIP() << "no signal reaches a write blocked under ThreadSanitizer";
#endif
    for (int signal_number : kSignalsDuringWrite) {
        SCOPED_TRACE(strsignal(signal_number));
        const fs::path dir = run_dir("signal-pipe");
        const std::string fifo = (dir / "out.fifo").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // 600 KB of layers: more than the pipe holds.
        Child child(spawn_plydrum_program(dir.string(), {"cube.stp", "-o", "out.fifo"}));
        ASSERT_GT(child.pid(), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the copy to begin
        ASSERT_GE(reader, 0);
        const int room = fcntl(reader, F_GETPIPE_SZ);
        int held = 0;
        while (held < room && !child.ended()) {
            usleep(500);
            ioctl(reader, FIONREAD, &held);
        }
        EXPECT_GE(held, room) << "the copy ended before the pipe was full";
        kill(child.pid(), signal_number);
        const int raw = child.wait();
        close(reader);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal_number) << raw;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"cube.stp", "out.fifo"}));
        fs::remove_all(dir);
    }
}

// A write the output refuses ends the run with status 2 and a line naming why, and leaves no file:
// a pipe whose reader went away, a file past the size limit of the process, a console whose reader
// went away. Before, the first two were ended by SIGPIPE and SIGXFSZ with the temporary file left,
// and a closed console put the progress lines into the CLI file.
TEST(WriteErrors, EndTheRunByName)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    {
        SCOPED_TRACE("the CLI file's reader goes away");
        const fs::path dir = run_dir("epipe");
        const std::string fifo = (dir / "out.fifo").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        Child child(spawn_plydrum_program(dir.string(), {"cube.stp", "-o", "out.fifo"}, out[1]));
        close(out[1]);
        const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        char first[16];
        EXPECT_GT(read(reader, first, sizeof first), 0);
        close(reader);
        const std::string said = read_all(out[0]);
        EXPECT_EQ(child.exitStatus(), 2) << said;
        EXPECT_NE(said.find("Cannot write CLI file: out.fifo: Broken pipe\n"), std::string::npos) << said;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"cube.stp", "out.fifo"}));
        fs::remove_all(dir);
    }
    {
        SCOPED_TRACE("the file size limit");
        const fs::path dir = run_dir("efbig");
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        Child child(spawn_plydrum_program(dir.string(), {"cube.stp", "-o", "out.cli"}, out[1], -1, 100000));
        close(out[1]);
        const std::string said = read_all(out[0]);
        EXPECT_EQ(child.exitStatus(), 2) << said;
        EXPECT_NE(said.find("Cannot write CLI file: out.cli: File too large\n"), std::string::npos) << said;
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"cube.stp"});
        fs::remove_all(dir);
    }
    {
        SCOPED_TRACE("the console's reader goes away");
        const fs::path dir = run_dir("console");
        int out[2], err[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        Child child(spawn_plydrum_program(dir.string(), {"cube.stp", "-o", "out.cli", "-layer", "0.001"}, out[1], err[1]));
        close(out[1]);
        close(err[1]);
        char first[16];
        EXPECT_GT(read(out[0], first, sizeof first), 0);
        close(out[0]);
        const std::string said = read_all(err[0]);
        EXPECT_EQ(child.exitStatus(), 2) << said;
        EXPECT_EQ(said, "Standard output could not be written: Broken pipe: the run's messages are lost\n");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"cube.stp"});
        fs::remove_all(dir);
    }
    {
        SCOPED_TRACE("no console at all");
        const fs::path dir = run_dir("closed");
        Child child(spawn_plydrum_program(dir.string(), {"cube.stp", "-o", "out.cli", "-quick"}, kClosedStream));
        EXPECT_EQ(child.exitStatus(), 0);
        EXPECT_EQ(read_text((dir / "out.cli").string()).rfind("$$HEADERSTART\n", 0), 0u);
        EXPECT_EQ(read_text((dir / "out.cli").string()).find("Slice layer"), std::string::npos);
        fs::remove_all(dir);
    }
}

// A console shared in non-blocking mode (a parent's event loop sets that on the pipe it hands on) whose
// reader lags: the run waits for it and ends with status 0 and every line said, and the parent's pipe
// stays non-blocking. Before, the first write the full pipe refused ended the run with status 2, so a
// busy machine turned a whole run into a failed one.
TEST(WriteErrors, ConsoleSharedNonBlockingWaitsForItsReader)
{
    if (!plydrum_program_built()) GTEST_SKIP() << "program not built";
    const fs::path dir = run_dir("nonblocking");
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    // 2,500 layers: more lines than the pipe holds.
    Child child(spawn_plydrum_program(dir.string(), {"cube.stp", "-o", "out.cli", "-layer", "0.004"}, out[1]));
    ASSERT_GT(child.pid(), 0);
    // Full: a line (shorter than PIPE_BUF, so written whole or not at all) no longer fits.
    const int full = fcntl(out[0], F_GETPIPE_SZ) - PIPE_BUF;
    int held = 0;
    while (held < full && !child.ended()) {
        usleep(500);
        ioctl(out[0], FIONREAD, &held);
    }
    EXPECT_GE(held, full) << "the run ended before the pipe was full";
    EXPECT_TRUE(fcntl(out[1], F_GETFL) & O_NONBLOCK);
    close(out[1]);
    const std::string said = read_all(out[0]);
    EXPECT_EQ(child.exitStatus(), 0) << said.substr(said.size() > 400 ? said.size() - 400 : 0);
    EXPECT_NE(said.find("===Slice layer: 2499/2500 "), std::string::npos);
    fs::remove_all(dir);
}

// A stop by SIGINT or SIGTERM removes the temporary file being written and still ends by that signal.
TEST(InterruptCleanup, SignalRemovesTheArmedFileOnly)
{
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const fs::path dir = fs::temp_directory_path() / ("plydrum-signal-" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string armed = (dir / "part.cli.tmp").string(), other = (dir / "part.cli").string();
        write_text(armed, "half a layer");
        write_text(other, "an earlier file");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            install_interrupt_cleanup();
            set_interrupt_cleanup_path(armed.c_str());
            raise(signal_number);
            _exit(0);
        }
        int raw = 0;
        waitpid(child, &raw, 0);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == signal_number);
        EXPECT_FALSE(fs::exists(armed));
        EXPECT_EQ(read_text(other), "an earlier file");
        fs::remove_all(dir);
    }
}
