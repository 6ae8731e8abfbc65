// Reader throughput: reads exchange files (plain, .gz or .zip) into designs and prints one line per file.
// Usage: p21_read [--dictionary] [--threads N] [--rewrite DIR] FILE...   (N: threads of a read; 1
//        scans on the reading thread alone, 0 or none: one per usable processor)
//        p21_read --generate OUT MEGABYTES SEED [ANCHORS]   (SEED's data section replicated with
//        renumbered ids; ANCHORS anchors naming its first instances)
//        p21_read --generate-complex OUT RECORDS SEED   (SEED with one complex instance more, of RECORDS
//        partial records naming two entity types in turn: the reading time shows whether the work on
//        one instance grows with the square of its records)
// Files read into the generated schema classes after the program's own start-up, as the tool reads
// them. With --dictionary the B-rep entities of AP214-style files are described instead by a small
// dictionary schema made here (every attribute in overflow storage, no generated class).
// With --rewrite each design read is written back in exchange form into DIR (same file name), so
// two builds' readings of the same files can be compared.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/plydrum_startup.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornP21Reader.h"
#include "vorn/io/VornP21PieceScan.h"
#include "vorn/io/design_file_io.h"

namespace {

// Entity name and attributes: S string, R real, I integer, L logical, N enumeration, E entity,
// A list of entities, B list of lists of entities, D list of reals, J list of integers.
const char* const kEntities[] = {
    "cartesian_point SD",        "direction SD",           "vector SER",
    "line SEE",                  "circle SER",             "ellipse SERR",
    "axis2_placement_3d SEEE",   "axis2_placement_2d SEE", "plane SE",
    "cylindrical_surface SER",   "conical_surface SERR",   "spherical_surface SER",
    "toroidal_surface SERR",     "vertex_point SE",        "edge_curve SEEEL",
    "oriented_edge SEEEL",       "edge_loop SA",           "face_bound SEL",
    "face_outer_bound SEL",      "advanced_face SAEL",     "closed_shell SA",
    "open_shell SA",             "manifold_solid_brep SE", "pcurve SEE",
    "surface_curve SEAN",        "seam_curve SEAN",        "definitional_representation SAE",
    "b_spline_curve_with_knots SIANLLJDN",
    "b_spline_surface_with_knots SIIBNLLLJJDDN",
    "advanced_brep_shape_representation SAE",
    "shape_definition_representation EE",
    "product_definition_shape SSE",
    "product_definition SSEE",
    "product_definition_formation SSE",
    "product_definition_context SES",
    "product SSSA",
    "product_related_product_category SSA",
    "mechanical_context SES",
    "application_context S",
    "application_protocol_definition SSIE",
};
const char* const kEnumerators[] = {"unspecified", "pcurve_s1", "pcurve_s2", "curve_3d", "polyline_form",
                                    "circular_arc", "elliptic_arc", "plane_surf", "quasi_uniform_knots",
                                    "piecewise_bezier_knots", "uniform_knots", "surf_of_linear_extrusion"};

VornDesign* benchSchema()
{
    auto* g = new VornDesign("automotive_design");
    auto primitive = [g](const char* name, VornNodeType kind) {
        VornDomain* d = VornDomain::make(g, name);
        d->kind(kind);
        return d;
    };
    VornDomain* structure = primitive("VornStructure", kVornNodeEntity);
    VornDomain* enumRoot = primitive("VornEnum", kVornNodeEnum);
    VornDomain* integer = primitive("int", kVornNodeInt);
    VornDomain* real = primitive("double", kVornNodeDouble);
    VornDomain* text = primitive("VornSTR", kVornNodeString);
    VornDomain* logical = primitive("VornLogical", kVornNodeLogical);
    VornDomain* ptrList = primitive("VornPtrList", kVornNodeAggregate);
    VornDomain* reals = primitive("ListOfdouble", kVornNodeAggregate);
    reals->addAttribute("double", real);
    VornDomain* ints = primitive("ListOfint", kVornNodeAggregate);
    ints->addAttribute("int", integer);
    VornDomain* entities = VornDomain::make(g, "bench_entity_list", ptrList);
    entities->addAttribute("VornStructure", structure);
    VornDomain* lists = VornDomain::make(g, "bench_entity_list_list", ptrList);
    lists->addAttribute("bench_entity_list", entities);
    VornDomain* enumeration = VornDomain::make(g, "bench_enum", enumRoot);
    for (const char* e : kEnumerators) enumeration->addAttribute(e, integer);
    for (const char* spec : kEntities) {
        std::string name(spec, std::strchr(spec, ' '));
        VornDomain* d = VornDomain::make(g, name.c_str(), structure);
        int i = 0;
        for (const char* c = std::strchr(spec, ' ') + 1; *c; ++c, ++i) {
            std::string attr = "a" + std::to_string(i);
            VornDomain* value = *c == 'S' ? text : *c == 'R' ? real : *c == 'I' ? integer : *c == 'L' ? logical
                              : *c == 'N' ? enumeration : *c == 'E' ? structure : *c == 'A' ? entities
                              : *c == 'B' ? lists : *c == 'D' ? reals : ints;
            d->addAttribute(attr.c_str(), value);
        }
    }
    g->activate();
    return g;
}

uint64_t g_messages = 0;
uint64_t g_shown = 0;

void countReport(VornErrorReporter* reporter, VornErrorContext* context, const VornErrorMessage* message,
                 va_list args)
{
    if (context == vorn_p21_errors()) {
        ++g_messages;
        if (++g_shown > 10) return;
    }
    vorn_default_report(reporter, context, message, args);
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Ids declared in a data section ("#n=" and "#n =" forms), in file order.
std::vector<uint64_t> declaredIds(const std::string& body)
{
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '#') continue;
        char* after = nullptr;
        uint64_t id = std::strtoull(body.c_str() + i + 1, &after, 10);
        if (after == body.c_str() + i + 1) continue;
        while (*after == ' ') ++after;
        if (*after == '=') ids.push_back(id);
    }
    return ids;
}

// The seed's data section replicated to `megabytes` with shifted ids; with `anchors`, an anchor
// section naming that many instances (in the order they are declared) ahead of the data.
int generate(const char* out, double megabytes, const char* seed, uint64_t anchors)
{
    std::ifstream in(seed, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "p21_read: cannot read %s\n", seed);
        return 1;
    }
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    size_t data = text.find("DATA;");
    size_t end = text.rfind("ENDSEC;");
    if (data == std::string::npos || end == std::string::npos || end < data) {
        std::fprintf(stderr, "p21_read: %s has no data section\n", seed);
        return 1;
    }
    std::string header = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('p21_read'),'2;1');\n"
                         "FILE_NAME('big.stp','2026-12-13T00:00:00',(''),(''),'','','');\n"
                         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";
    std::string body = text.substr(data + 5, end - data - 5);
    uint64_t maxId = 0;
    for (size_t i = 0; i < body.size(); ++i)
        if (body[i] == '#') maxId = std::max<uint64_t>(maxId, std::strtoull(body.c_str() + i + 1, nullptr, 10));
    FILE* f = std::fopen(out, "wb");
    if (!f) {
        std::fprintf(stderr, "p21_read: cannot write %s\n", out);
        return 1;
    }
    std::string anchorText;
    if (anchors) {
        std::vector<uint64_t> ids = declaredIds(body);
        if (ids.empty()) {
            std::fclose(f);
            std::fprintf(stderr, "p21_read: %s declares no instance\n", seed);
            return 1;
        }
        anchorText = "ANCHOR;\n";
        for (uint64_t i = 0; i < anchors; ++i)
            anchorText += "<anchor_" + std::to_string(i) + ">=#" +
                          std::to_string(ids[i % ids.size()] + i / ids.size() * maxId) + ";\n";
        anchorText += "ENDSEC;\n";
        header.insert(header.size() - std::strlen("DATA;\n"), anchorText);
    }
    std::fputs(header.c_str(), f);
    const uint64_t target = static_cast<uint64_t>(megabytes * 1e6);
    uint64_t written = header.size();
    std::string copy;
    for (uint64_t offset = 0; written < target; offset += maxId) {
        copy.clear();
        for (size_t i = 0; i < body.size(); ++i) {
            copy.push_back(body[i]);
            if (body[i] != '#') continue;
            char* after = nullptr;
            uint64_t id = std::strtoull(body.c_str() + i + 1, &after, 10);
            if (after == body.c_str() + i + 1) continue;
            copy += std::to_string(id + offset);
            i = static_cast<size_t>(after - body.c_str()) - 1;
        }
        std::fwrite(copy.data(), 1, copy.size(), f);
        written += copy.size();
    }
    std::fputs("ENDSEC;\nEND-ISO-10303-21;\n", f);
    return std::fclose(f) == 0 ? 0 : 1;
}

// The seed with one complex instance of `records` partial records added before its last ENDSEC.
int generateComplex(const char* out, uint64_t records, const char* seed)
{
    std::ifstream in(seed, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    const size_t end = text.rfind("ENDSEC;");
    if (!in || end == std::string::npos) {
        std::fprintf(stderr, "p21_read: %s has no data section\n", seed);
        return 1;
    }
    std::string instance = "#999999999=(";
    for (uint64_t i = 0; i < records; ++i) instance += i % 2 ? "NAMED_UNIT(*)" : "LENGTH_UNIT()";
    instance += ");\n";
    text.insert(end, instance);
    std::ofstream(out, std::ios::binary) << text;
    return 0;
}

}  // namespace

// Processor time of the calling thread.
static double readingThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--generate") == 0) {
        if (argc != 5 && argc != 6) {
            std::fprintf(stderr, "usage: p21_read --generate OUT MEGABYTES SEED [ANCHORS]\n");
            return 2;
        }
        return generate(argv[2], std::atof(argv[3]), argv[4], argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 0);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--generate-complex") == 0) {
        if (argc != 5) {
            std::fprintf(stderr, "usage: p21_read --generate-complex OUT RECORDS SEED\n");
            return 2;
        }
        return generateComplex(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
    }
    int first = 1;
    bool dictionary = false;
    const char* rewriteDir = nullptr;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--dictionary") == 0) dictionary = true;
        else if (std::strcmp(argv[first], "--rewrite") == 0 && first + 1 < argc)
            rewriteDir = argv[++first];
        else if (std::strcmp(argv[first], "--threads") == 0 && first + 1 < argc)
            vorn_p21_set_scan_threads(static_cast<uint32_t>(std::strtoul(argv[++first], nullptr, 10)));
        else break;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: p21_read [--dictionary] [--threads N] [--rewrite DIR] FILE...\n");
        return 2;
    }
    plydrum_startup();
    if (dictionary) {
        static VornDesign* schema = benchSchema();
        // Every file reads with the bench schema, whatever its header names.
        vorn_p21_schema_choice_hook = [](VornDesign* design, const std::vector<std::string>*) -> int32_t {
            design->includeSchema(schema);
            return 0;
        };
    } else {
        merlo_init();
    }
    vorn_error_reporter()->reportHook = countReport;
    for (int i = first; i < argc; ++i) {
        struct stat st{};
        uint64_t bytes = stat(argv[i], &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        g_messages = 0;
        g_shown = 0;
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = readingThreadSeconds();
        VornDesign* design = vorn_read_design_file(argv[i]);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double readingCpu = readingThreadSeconds() - cpuStart;
        uint64_t instances = design ? design->size() : 0;
        std::printf("file=%s instances=%llu messages=%llu bytes=%llu seconds=%.3f mb_per_s=%.1f peak_rss_mb=%.1f\n",
                    argv[i], static_cast<unsigned long long>(instances), static_cast<unsigned long long>(g_messages),
                    static_cast<unsigned long long>(bytes), seconds, seconds > 0 ? bytes / 1e6 / seconds : 0.0,
                    peakRssMb());
        std::fflush(stdout);
        std::fprintf(stderr, "instances_per_s=%.0f\n", seconds > 0 ? instances / seconds : 0.0);
        // On a busy machine the reading thread's own processor time shows what threads scanning
        // ahead take off it, where wall time shows mostly the other load.
        std::fprintf(stderr, "reading_thread_cpu_seconds=%.3f\n", readingCpu);
        if (design && rewriteDir) {
            const char* base = std::strrchr(argv[i], '/');
            std::string out = std::string(rewriteDir) + "/" + (base ? base + 1 : argv[i]);
            if (vorn_write_design(design, out.c_str(), "p21") != 0)
                std::fprintf(stderr, "p21_read: cannot write %s\n", out.c_str());
        }
        delete design;
    }
    return 0;
}
