/*
 * Builds a STEP file in memory from the input bytes. The sample cube's text is read from disk once
 * and cut down to a head and the instances kept; the bytes are then taken strictly in order, each
 * choosing a table entry, a count or a flag. Maps, placements and mapped items collect in a writer
 * that numbers them from #10000, while the representations get the fixed ids #1000 to #1009, so an
 * item can name one not yet written. The parts are joined at the end, with a new #169 tying the
 * product to a representation.
 */
#include "fuzz/mapped_graph.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace {

// The sample cube's file, its representation (#168) and the product's shape (#169) left out: the
// instances of its product, its solid #158 and the millimetre context #167 with its units.
struct CubeFile {
    std::string head;  // up to and including "DATA;\n"
    std::string body;  // the instances kept
};

const CubeFile& cube_file()
{
    // Read once per process. A failure is kept as well: the head then stays empty and every later
    // call returns an empty text.
    static const CubeFile cube = [] {
        CubeFile c;
        std::ifstream in(std::string(PLYDRUM_SOURCE_DIR) + "/samples/cube.stp");
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        // The header section has an ENDSEC of its own, so the end is sought from the back. The
        // line feed is part of the match, so a file with CRLF line ends is not recognised.
        const size_t data = text.find("DATA;\n"), end = text.rfind("ENDSEC;");
        if (data == std::string::npos || end == std::string::npos || end < data) return c;
        c.head = text.substr(0, data + 6);
        std::istringstream lines(text.substr(data + 6, end - data - 6));
        for (std::string line; std::getline(lines, line);) {
            // Works line by line, so each of the two instances must stand whole on a line of its
            // own; a continuation line would be kept. The "=" keeps an id such as #1680 from
            // matching.
            if (line.rfind("#168=", 0) == 0 || line.rfind("#169=", 0) == 0) continue;
            c.body += line + "\n";
        }
        return c;
    }();
    return cube;
}

// Contexts beside the cube's millimetre one (#167, its units #163 to #165), directions and the
// placements a map's origin may be.
const char kFixed[] =
    "#3001=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#163);\n"
    "#3002=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
    "#3003=( CONVERSION_BASED_UNIT('INCH',#3001) LENGTH_UNIT() NAMED_UNIT(#3002) );\n"
    "#3004=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#3003,#164,#165)) "
    "REPRESENTATION_CONTEXT('inch','3D') );\n"
    "#3005=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT($,.METRE.) );\n"
    "#3006=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNIT_ASSIGNED_CONTEXT((#3005,#164,#165)) "
    "REPRESENTATION_CONTEXT('metre','3D') );\n"
    "#3007=GEOMETRIC_REPRESENTATION_CONTEXT('none','3D',3);\n"
    "#3010=DIRECTION('',(0.,0.,1.));\n#3011=DIRECTION('',(1.,0.,0.));\n#3012=DIRECTION('',(0.,1.,0.));\n"
    "#3013=DIRECTION('',(-1.,0.,0.));\n#3014=DIRECTION('',(0.,0.,-1.));\n#3015=DIRECTION('',(0.6,0.8,0.));\n"
    "#3016=DIRECTION('',(0.8,-0.6,0.));\n#3017=DIRECTION('',(0.,0.6,0.8));\n#3018=DIRECTION('',(0.,-1.,0.));\n"
    "#3020=CARTESIAN_POINT('',(0.,0.,0.));\n#3021=AXIS2_PLACEMENT_3D('',#3020,#3010,#3011);\n"
    "#3022=CARTESIAN_POINT('',(5.,-3.,2.));\n#3023=AXIS2_PLACEMENT_3D('',#3022,#3010,#3011);\n"
    "#3024=AXIS2_PLACEMENT_3D('',#3022,#3015,#3017);\n";

// These tables are indexed by two bits without a bounds check, so each needs at least four
// entries. Reordering one changes what existing inputs mean.
const char* const kContexts[] = {"#167", "#3004", "#3006", "#3007"};
const char* const kMapOrigins[] = {"#3021", "#3023", "#3024", "#3022"};
const char* const kRepTypes[] = {"SHAPE_REPRESENTATION", "ADVANCED_BREP_SHAPE_REPRESENTATION", "DRAUGHTING_MODEL",
                                 "MANIFOLD_SURFACE_SHAPE_REPRESENTATION"};
// Axis and reference direction of the turned placements; the last pair is parallel.
const std::pair<const char*, const char*> kTurns[] = {
    {"#3010", "#3011"}, {"#3010", "#3015"}, {"#3012", "#3011"}, {"#3014", "#3016"},
    {"#3011", "#3012"}, {"#3017", "#3011"}, {"#3013", "#3010"}, {"#3010", "#3014"},
};
const char* const kScales[] = {"1.", "2.", "0.5", "-1.", "0.", "$", "1.000000000001", "1.E300"};

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Writer {
    std::string text;
    int next = 10000;

    // The instance is stored at once and its id returned. In nested calls the inner instance is
    // written first and has the lower id.
    int add(const std::string& instance)
    {
        const int id = next++;
        text += "#" + std::to_string(id) + "=" + instance + ";\n";
        return id;
    }
};

std::string ref(int id) { return "#" + std::to_string(id); }

// The target item of a mapped item, as its entity reference.
std::string target_item(Writer& w, uint8_t place, uint8_t at, uint8_t turn)
{
    char point[96];
    // With `at` = 39 the point is (33.,11.,22.): the low bits 3, then 1, then 2, each times 11.
    std::snprintf(point, sizeof point, "CARTESIAN_POINT('',(%d.,%d.,%d.))", 11 * (at & 3), 11 * ((at >> 2) & 3),
                  11 * ((at >> 4) & 3));
    const auto& [axis, reference] = kTurns[turn % 8];
    switch (place & 7) {
    case 0: return "#3021";
    case 1: return ref(w.add("AXIS2_PLACEMENT_3D(''," + ref(w.add(point)) + ",#3010,#3011)"));
    case 2: return ref(w.add("AXIS2_PLACEMENT_3D(''," + ref(w.add(point)) + "," + axis + "," + reference + ")"));
    case 3:
        // The operator's origin is fixed at #3020 because `at` is spent on the scale here.
        return ref(w.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#3011,#3012,#3020," +
                         std::string(kScales[at % 8]) + ",#3010)"));
    // The axes x, -y and z form a left-handed set, which makes this the mirror image.
    case 4: return ref(w.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#3011,#3018," + ref(w.add(point)) + ",1.,#3010)"));
    case 5:
        // Turn 0 gives x for both the first and the second axis.
        return ref(w.add("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,#3011," + std::string(reference) + "," +
                         ref(w.add(point)) + ",1.," + axis + ")"));
    // Generated ids stay far below this: at most 10 representations of 4 items, with up to 4
    // instances each.
    case 6: return "#2999999";
    default: return ref(w.add(point));
    }
}

}  // namespace

MappedGraphFile mapped_graph_file(const uint8_t* data, size_t size)
{
    MappedGraphFile file;
    const CubeFile& cube = cube_file();
    if (cube.head.empty()) return file;
    Bytes bytes(data, size);
    const int reps = 1 + bytes.next() % 10;
    const uint8_t header = bytes.next();
    // A value not below the number of representations leaves the product without a shape: with
    // three of them, 3 to 7 do.
    const int productShape = header & 7;
    const uint32_t firstLayers[] = {0, 20, 100, 199};
    file.firstLayer = firstLayers[(header >> 3) & 3];

    Writer w;
    std::map<std::pair<int, int>, int> sharedMaps;  // (representation, target) -> its map
    std::string representations;
    for (int r = 0; r < reps; ++r) {
        const uint8_t kind = bytes.next();
        const int maps = bytes.next() % 5;
        std::string items;
        auto item = [&items](const std::string& id) { items += (items.empty() ? "" : ",") + id; };
        if (kind & 4) item("#158");
        if (kind & 8) item("#3021");
        for (int m = 0; m < maps; ++m) {
            const int target = bytes.next() % reps;
            // Separate declarators are evaluated left to right; as arguments of one call, the
            // order of the reads would be unspecified.
            const uint8_t place = bytes.next(), at = bytes.next(), turn = bytes.next();
            const std::string origin = kMapOrigins[(place >> 3) & 3];
            const std::string map = "REPRESENTATION_MAP(" + origin + "," + ref(1000 + target) + ")";
            int mapId = 0;
            if (place & 32) {
                mapId = w.add(map);
            } else {
                // The first item to share a map fixes its origin; the origin bits of later items
                // with the same target are ignored.
                const auto found = sharedMaps.find({r, target});
                mapId = found != sharedMaps.end() ? found->second : sharedMaps[{r, target}] = w.add(map);
            }
            // For a first item with `place` 1, the map is #10000, the point #10001, the placement
            // #10002 and the mapped item #10003.
            item(ref(w.add("MAPPED_ITEM(''," + ref(mapId) + "," + target_item(w, place, at, turn) + ")")));
        }
        // Written even when no item was chosen, with an empty list, so every target id exists.
        representations += ref(1000 + r) + "=" + kRepTypes[kind & 3] + "('r" + std::to_string(r) + "',(" + items + ")," +
                           kContexts[(kind >> 4) & 3] + ");\n";
    }
    if (productShape < reps) representations += "#169=SHAPE_DEFINITION_REPRESENTATION(#8," + ref(1000 + productShape) + ");\n";
    file.text = cube.head + cube.body + kFixed + w.text + representations + "ENDSEC;\nEND-ISO-10303-21;\n";
    return file;
}
