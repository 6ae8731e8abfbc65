// Scanning ahead on several threads: a file read with its data cut into small pieces gives the same
// design and the same messages, in the same order, as a read on one thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/step_reading.h"
#include "vorn/io/VornP21PieceScan.h"
#include "vorn/io/VornP21Writer.h"

namespace {

std::string tempPath(const std::string& name)
{
    return std::string(P_tmpdir) + "/" + std::to_string(getpid()) + "-" + name;
}

struct Outcome {
    std::string messages;
    std::string dump;  // the design written with its own ids, in id order
    uint64_t piecesUsed = 0;
};

// Reads `path` with `threads` threads (1: on the reading thread alone), cutting pieces of about
// `pieceBytes` from any file length on.
Outcome readWith(const std::string& path, uint32_t threads, uint64_t pieceBytes)
{
    step_reading_setup();
    vorn_p21_set_scan_threads(threads);
    vorn_p21_set_scan_pieces(1, pieceBytes);
    const uint64_t before = vorn_p21_pieces_handed_out();
    Outcome out;
    VornDesign* design = read_step_file(path, &out.messages);
    out.piecesUsed = vorn_p21_pieces_handed_out() - before;
    vorn_p21_set_scan_threads(0);
    vorn_p21_set_scan_pieces(0, 0);
    if (!design) return out;
    const std::string written = tempPath("piece-dump.stp");
    vorn_p21_writer_install();
    vorn_p21_keep_ids = true;
    vorn_p21_sort_by_id = true;
    capture_messages([&] { vorn_write_design(design, written.c_str(), "step"); });
    vorn_p21_keep_ids = false;
    vorn_p21_sort_by_id = false;
    delete design;
    std::ifstream in(written);
    for (std::string line; std::getline(in, line);)
        if (line.find("/* time_stamp */") == std::string::npos) out.dump += line + "\n";
    std::remove(written.c_str());
    return out;
}

void expectSameAsOneThread(const std::string& path, uint64_t pieceBytes, bool piecesMustBeUsed)
{
    const Outcome one = readWith(path, 1, pieceBytes);
    EXPECT_EQ(one.piecesUsed, 0u);
    ASSERT_FALSE(one.dump.empty());
    for (uint32_t threads : {2u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Outcome many = readWith(path, threads, pieceBytes);
        EXPECT_EQ(many.messages, one.messages);
        EXPECT_EQ(many.dump, one.dump);
        if (piecesMustBeUsed) {
            EXPECT_GT(many.piecesUsed, 1u);
        }
    }
}

std::string writeFile(const std::string& name, const std::string& text)
{
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Points and directions, many small instances, so that pieces of a few bytes hold whole ones.
std::string plainInstances(uint32_t from, uint32_t count)
{
    std::ostringstream out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = from + i;
        if (i % 2) {
            out << "#" << id << "=DIRECTION('d" << id << "',(0.,0.," << (i % 7 ? "1." : "-1.") << "));\n";
            continue;
        }
        out << "#" << id << " = CARTESIAN_POINT('p',(" << i << ".5,-" << i << ".,1.E-3));\n";
    }
    return out.str();
}

// "0.5,1.5,...": a list longer than the readers look ahead to size it.
std::string longReals(uint32_t count)
{
    std::string out;
    for (uint32_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(i) + ".5";
    return out;
}

}  // namespace

TEST(P21PieceScan, SplitPointsAreOnlyBeforeAnInstance)
{
    struct Case {
        const char* bytes;
        size_t expected;
    };
    const Case cases[] = {
        {"#1=A();\n#2=B();", 7},
        {"#1=A();#22 =B();", 7},
        {"#1=A();\r\n  #3=B(#1);", 7},
        {"#1=A();\n#2=B();\n#3", 7},     // the last '#' has no '=' yet: not a boundary seen whole
        {"#1=A(#2);\n#", 0},
        {"#1=A('x;#5');", 0},            // "';#5'" is followed by ')' not '='
        {"#1=A(1);B;#7", 0},
        {"no semicolon at all", 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.bytes;
        EXPECT_EQ(vorn_p21_split_point(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), c.expected)
            << bytes;
    }
}

// Files whose bytes look like instance boundaries inside strings and comments, that warn, and that
// need the reader's recovery, read as on one thread whatever the piece size.
TEST(P21PieceScan, FixturesReadAsOnOneThread)
{
    struct Case {
        const char* name;
        std::string data;
        std::string after = "";  // bytes after the end of the file's structure
    };
    const Case cases[] = {
        {"plain", plainInstances(1, 300)},
        {"string with boundaries",
         plainInstances(1, 40) + "#100=PRODUCT('a;#12=b','x;\n#13= y','',());\n#101=PRODUCT('p;#14=','q','r',());\n" +
             plainInstances(200, 40)},
        {"comment across pieces",
         plainInstances(1, 30) + "/* a comment ;\n#50=CARTESIAN_POINT('',(1.,2.,3.)); still a comment */\n" +
             plainInstances(60, 30)},
        {"warnings", plainInstances(1, 30) + "#70=cartesian_point('',(1.,\t2.,3.e0));\n#71=DIRECTION('',(1.,0.,0.))\n;" +
                         plainInstances(80, 30)},
        {"recovery with a string holding ';'",
         plainInstances(1, 30) + "#90=NO_SUCH_ENTITY('x;y',#1);\n#91=CARTESIAN_POINT('',(1.,2.,3.)),'u;v');\n" +
             plainInstances(100, 30)},
        {"a string longer than many pieces",
         plainInstances(1, 30) + "#95=PRODUCT('" + std::string(3000, 'x') + "','q','r',());\n" + plainInstances(100, 30)},
        {"declarations the cut does not recognise", "#1\t=CARTESIAN_POINT('',(1.,2.,3.));\n#2  =DIRECTION('',(0.,0.,1.));\n"
                                                   "#3\t=AXIS2_PLACEMENT_3D('',#1,#2,$);\n"},
        // The reader stops at the end of the structure: style faults after it are not counted.
        {"style faults after the end", plainInstances(1, 30), "\tcartesian_point('',(1.,2.,3.e0));\n"},
        {"lists of reals in every form",
         plainInstances(1, 30) + "#60=CARTESIAN_POINT('',( 1. ,\n 2. ,3.E-2 ));\n#61=CARTESIAN_POINT('',(1.,2,3.));\n"
                                 "#62=CARTESIAN_POINT('',(1.,2.e1,3.));\n#63=CARTESIAN_POINT('',(1.,\t2.,1.E400));\n" +
             plainInstances(70, 30)},
        // The scanning threads count each list and mark lists of plain reals for the reading thread.
        {"lists nested, empty, broken and long",
         plainInstances(1, 30) + "#60=CARTESIAN_POINT('',());\n#61=CARTESIAN_POINT('',(1.,2.,));\n"
                                 "#62=CARTESIAN_POINT('',(1.,(2.,3.),4.));\n#63=CARTESIAN_POINT('',(1. 2.,3.));\n"
                                 "#64=CARTESIAN_POINT('',(1.,$,3.));\n#65=CARTESIAN_POINT('',(,1.,2.));\n"
                                 "#66=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#3),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),"
                                 ".UNSPECIFIED.);\n#67=CARTESIAN_POINT('',(" + longReals(400) + "));\n"
                                 "#68=CARTESIAN_POINT('',(1.,2.,3.);\n#69=CARTESIAN_POINT('',(1.,2./3.));\n" +
             plainInstances(70, 30)},
        {"complex instances, whole, with style faults and broken",
         plainInstances(1, 30) +
             "#40=( BOUNDED_CURVE() B_SPLINE_CURVE(2,(#1,#3,#5),\n.UNSPECIFIED.,.F.,.F.) B_SPLINE_CURVE_WITH_KNOTS((3,3),"
             "(0.E+000,\n3.55),.PIECEWISE_BEZIER_KNOTS.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() "
             "RATIONAL_B_SPLINE_CURVE((1.,\n1.01,1.)) REPRESENTATION_ITEM('') );\n"
             "#41=( bounded_curve() B_SPLINE_CURVE(2,(#1,#3,#5),.UNSPECIFIED.,.F.,.F.) "
             "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.e0),.PIECEWISE_BEZIER_KNOTS.) CURVE() GEOMETRIC_REPRESENTATION_ITEM() "
             "RATIONAL_B_SPLINE_CURVE((1.,\t1.,1.)) REPRESENTATION_ITEM('') );\n"
             "#42=( CURVE() NO_SUCH_PART() );\n#43=( CURVE GEOMETRIC_REPRESENTATION_ITEM() );\n"
             "#44=( CURVE() 'x' );\n#45=( CURVE() !USER() );\n#46=( CURVE() GEOMETRIC_REPRESENTATION_ITEM(\n#47=( "
             "GEOMETRIC_REPRESENTATION_CONTEXT(2) PARAMETRIC_REPRESENTATION_CONTEXT() REPRESENTATION_CONTEXT('2D','') );\n" +
             plainInstances(50, 30)},
        // Complex instances whose parts stand plainly are named from the tokens scanned ahead.
        {"complex instances named plainly",
         plainInstances(1, 30) + "#48=( NAMED_UNIT(*) LENGTH_UNIT() SI_UNIT(.MILLI.,.METRE.) );\n"
                                 "#49=( GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#50)) "
                                 "GLOBAL_UNIT_ASSIGNED_CONTEXT((#48,#48)) REPRESENTATION_CONTEXT('a)b','(c') );\n"
                                 "#50=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-03),#48,'d','');\n"
                                 "#51=( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) );\n"
                                 "#52=( NAMED_UNIT(*) LENGTH_UNIT() SI_UNIT(.MILLI.,.METRE.) NO_SUCH_PART() );\n"
                                 "#53=( NAMED_UNIT(*) LENGTH_UNIT() );\n#54=( );\n#55=( NAMED_UNIT(* LENGTH_UNIT() );\n" +
             plainInstances(60, 30)},
        // Messages while such an instance is made name the line where its parts end.
        {"complex instance across lines, met by a reference of the wrong type",
         plainInstances(1, 30) + "#56=SURFACE_CURVE('',#1,(#57),.PCURVE_S1.);\n"
                                 "#57=( GEOMETRIC_REPRESENTATION_CONTEXT(2)\nPARAMETRIC_REPRESENTATION_CONTEXT() "
                                 "REPRESENTATION_CONTEXT('2D',''\n  ) );\n#58=( NAMED_UNIT(*)\n LENGTH_UNIT() "
                                 "SI_UNIT(.MILLI.,\n.METRE.) );\n" +
             plainInstances(60, 30)},
        {"unresolved and duplicate ids", plainInstances(1, 30) + "#5=DIRECTION('',(1.,0.,0.));\n#31=VECTOR('',#999,2.);\n" +
                                             plainInstances(40, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("pieces.stp", step_file_text(c.data) + c.after);
        for (uint64_t pieceBytes : {16u, 61u, 300u}) {
            SCOPED_TRACE("pieces of " + std::to_string(pieceBytes));
            expectSameAsOneThread(path, pieceBytes, false);
        }
        std::remove(path.c_str());
    }
    // A clean file is read from the pieces, not only after a fall-back.
    const std::string path = writeFile("pieces.stp", step_file_text(plainInstances(1, 300)));
    EXPECT_GT(readWith(path, 3, 61).piecesUsed, 10u);
    std::remove(path.c_str());
}

// A file cut off inside an instance reads what it holds and says so, as on one thread.
TEST(P21PieceScan, CutFilesReadAsOnOneThread)
{
    const std::string text = step_file_text(plainInstances(1, 100));
    for (size_t cut : {text.size() / 2, text.size() - 30}) {
        SCOPED_TRACE(cut);
        const std::string path = writeFile("cut.stp", text.substr(0, cut));
        const Outcome one = readWith(path, 1, 50);
        const Outcome many = readWith(path, 3, 50);
        EXPECT_EQ(many.messages, one.messages);
        EXPECT_EQ(many.dump, one.dump);
        EXPECT_NE(one.messages, "");
        std::remove(path.c_str());
    }
}

TEST(P21PieceScan, RealFilesReadAsOnOneThread)
{
    const std::string dir = std::string(PLYDRUM_SHARED_DIR) + "/data/step/";
    const char* files[] = {"abstract_pca.step",      "bm2_pe_t4-B.stp",
                           "brep_wv1.stp",           "bug24283_spheres.stp",
                           "bug25169_box-openshell.stp", "nist_ctc_01_asme1_ap242-e1.stp",
                           "nist_ftc_11_asme1_ap242-e2.stp", "r103ec.stp",
                           "screw.step",             "trj2_f1-db-214.stp",
                           "trj3_s1-ec-214.stp",     "trj4_k1_geo-ac-214.stp",
                           "trj6_b1-ec-214.stp",     "trj6_c1-ct-214.stp",
                           "trj7_b1-ec-214.stp",     "trj8_k1-pe-214.stp",
                           "xr1-db-214_4.stp"};
    if (!std::ifstream(dir + files[0])) GTEST_SKIP() << "no shared STEP files beside the project";
    for (const char* name : files) {
        SCOPED_TRACE(name);
        expectSameAsOneThread(dir + name, 4096, true);
    }
}
