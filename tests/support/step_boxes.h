// Test helper: exchange-file instance lines of axis-aligned boxes made of six planar poly-loop faces.
#pragma once

#include <cstdio>
#include <string>

// Instance lines of the box [lo, hi] with ids base+1 .. base+69: points, planes facing outwards,
// poly loops and faces #base+60 .. #base+65 (x-, y-, y+, z-, z+, x+), each running counter-clockwise
// seen from outside. `faces` limits how many of the six are written: with five, the x+ side is
// missing and every section is open.
// The shell, #base+70, is of the kind given ("CLOSED_SHELL", "OPEN_SHELL"; empty: none). Coordinates are
// written with `digits` decimals.
inline std::string step_box(int base, const double lo[3], const double hi[3], const char* shell = "CLOSED_SHELL",
                            int faces = 6, int digits = 6)
{
    std::string text;
    char line[512];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "#%d=CARTESIAN_POINT('',(%.*f,%.*f,%.*f));\n", base + 1 + i, digits,
                      (i & 1) ? hi[0] : lo[0], digits, (i & 2) ? hi[1] : lo[1], digits, (i & 4) ? hi[2] : lo[2]);
        text += line;
    }
    // Corners by bit: x = 1, y = 2, z = 4.
    static const int loops[6][4] = {{0, 4, 6, 2}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}, {1, 3, 7, 5}};
    static const int normals[6][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {1, 0, 0}};
    std::string list;
    for (int f = 0; f < faces && f < 6; ++f) {
        const int p = base + 10 + 4 * f;
        const int* c = loops[f];
        std::snprintf(line, sizeof line,
                      "#%d=DIRECTION('',(%d.,%d.,%d.));\n#%d=AXIS2_PLACEMENT_3D('',#%d,#%d,$);\n#%d=PLANE('',#%d);\n"
                      "#%d=POLY_LOOP('',(#%d,#%d,#%d,#%d));\n#%d=FACE_OUTER_BOUND('',#%d,.T.);\n"
                      "#%d=FACE_SURFACE('',(#%d),#%d,.T.);\n",
                      p, normals[f][0], normals[f][1], normals[f][2], p + 1, base + 1 + c[0], p, p + 2, p + 1,
                      base + 40 + f, base + 1 + c[0], base + 1 + c[1], base + 1 + c[2], base + 1 + c[3], base + 50 + f,
                      base + 40 + f, base + 60 + f, base + 50 + f, p + 2);
        text += line;
        list += (list.empty() ? "#" : ",#") + std::to_string(base + 60 + f);
    }
    if (shell && *shell) text += "#" + std::to_string(base + 70) + "=" + shell + "(''," + "(" + list + "));\n";
    return text;
}

// The length unit (millimetre) and a representation context with it, as #900 .. #903.
inline std::string step_mm_context()
{
    return "#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
           "#901=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
           "#902=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
           "#903=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#900,#901,#902))"
           "REPRESENTATION_CONTEXT('',''));\n";
}
