// Which shape items count as solids, and how the closure of a shell's faces is counted.
#include <gtest/gtest.h>

#include <string>

#include "kest/kest_shell_closure.h"
#include "kest/kest_solid_item.h"
#include "kest/kest_tessellated.h"
#include "support/kest_meshing.h"
#include "support/step_boxes.h"

namespace {

const double kLo[3] = {0, 0, 0};
const double kHi[3] = {1, 1, 1};

TEST(KestSolidItem, SolidsByKindAndShellsByClosure)
{
    const struct {
        const char* caption;
        std::string lines;  // the item is #80, beside the box shell #70
        const char* shell;  // kind of the box shell
        int faces;          // faces of the box shell
        bool solid;
        uint32_t freeEdges;  // of the shell #70
    } cases[] = {
        {"solid of a closed shell", "#80=MANIFOLD_SOLID_BREP('',#70);\n", "CLOSED_SHELL", 6, true, 0},
        {"solid of an open shell with a face missing", "#80=MANIFOLD_SOLID_BREP('',#70);\n", "OPEN_SHELL", 5, true, 4},
        {"closed shell", "#80=CLOSED_SHELL('',(#60,#61,#62,#63,#64,#65));\n", "CLOSED_SHELL", 6, true, 0},
        {"open shell whose faces close", "#80=OPEN_SHELL('',(#60,#61,#62,#63,#64,#65));\n", "OPEN_SHELL", 6, true, 0},
        {"surface model of a closing open shell", "#80=SHELL_BASED_SURFACE_MODEL('',(#70));\n", "OPEN_SHELL", 6, true,
         0},
        {"surface model of an open box", "#80=SHELL_BASED_SURFACE_MODEL('',(#70));\n", "OPEN_SHELL", 5, false, 4},
        {"surface model of one face", "#80=SHELL_BASED_SURFACE_MODEL('',(#81));\n#81=OPEN_SHELL('',(#60));\n",
         "OPEN_SHELL", 6, false, 0},
        {"turned shell followed to its faces", "#80=ORIENTED_OPEN_SHELL('',*,#70,.F.);\n", "OPEN_SHELL", 6, true, 0},
        {"a point", "#80=CARTESIAN_POINT('',(0.,0.,0.));\n", "OPEN_SHELL", 6, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        KestDesign d(step_box(0, kLo, kHi, c.shell, c.faces) + c.lines, "kest_solid_item");
        ASSERT_TRUE(d.design) << d.messages;
        EXPECT_EQ(kest_is_solid_item(d.at(80)), c.solid);
        EXPECT_EQ(kest_shell_closure(d.at(70)).freeEdges, c.freeEdges);
    }
}

// A tessellated shell is a solid's skin when its triangles close, their points joined by place: the
// faces of a tetrahedron below name their corners in two lists, one through pnindex.
TEST(KestSolidItem, TessellatedShellsByClosureOfTheirTriangles)
{
    const std::string points =
        "#1=COORDINATES_LIST('',4,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.),(0.,0.,1.)));\n"
        "#5=COORDINATES_LIST('',3,((0.,1.,0.),(0.,0.,1.),(1.,0.,0.)));\n"
        "#2=TRIANGULATED_FACE('',#1,4,(),$,(),((1,3,2)));\n"
        "#3=COMPLEX_TRIANGULATED_FACE('',#1,4,(),$,(),((1,2,4)),());\n"
        "#4=COMPLEX_TRIANGULATED_FACE('',#1,4,(),$,(),(),((1,4,3)));\n"
        "#6=TRIANGULATED_FACE('',#5,3,(),$,(3,1,2),((1,2,3)));\n"
        "#7=TRIANGULATED_FACE('',#1,4,(),$,(),((1,2,9)));\n";
    const struct {
        const char* caption;
        const char* shell;
        bool solid;
        uint32_t freeEdges;
    } cases[] = {
        {"tetrahedron", "#10=TESSELLATED_SHELL('',(#2,#3,#4,#6),$);\n", true, 0},
        {"a face missing", "#10=TESSELLATED_SHELL('',(#2,#3,#4),$);\n", false, 3},
        {"a triangle naming no point", "#10=TESSELLATED_SHELL('',(#2,#3,#4,#6,#7),$);\n", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        KestDesign d(points + c.shell, "kest_solid_item_tessellated");
        ASSERT_TRUE(d.design) << d.messages;
        EXPECT_EQ(kest_is_solid_item(d.at(10)), c.solid);
        EXPECT_EQ(kest_tessellated_closure(d.at(10)).freeEdges, c.freeEdges);
    }
}

TEST(KestSolidItem, OrientedShellsLeadToTheirFaces)
{
    KestDesign d(step_box(0, kLo, kHi) + "#80=ORIENTED_CLOSED_SHELL('',*,#70,.F.);\n" +
                     "#81=ORIENTED_CLOSED_SHELL('',*,#80,.F.);\n#82=ORIENTED_CLOSED_SHELL('',*,#82,.T.);\n",
                 "kest_oriented_shells");
    ASSERT_TRUE(d.design) << d.messages;
    bool reversed = false;
    EXPECT_EQ(kest_shell_base(d.at(80), &reversed), d.at(70));
    EXPECT_TRUE(reversed);
    EXPECT_EQ(kest_shell_base(d.at(81), &reversed), d.at(70));
    EXPECT_FALSE(reversed);
    // A shell that names itself is a loop, not a shell.
    EXPECT_EQ(kest_shell_base(d.at(82), &reversed), nullptr);
    EXPECT_EQ(kest_shell_closure(d.at(81)).edges, 12u);
}

}  // namespace
