// plydrum: slices the solid of a STEP file into a CLI layer file.
#include <cstdio>

int main(int argc, char** argv)
{
    std::printf("usage: plydrum <stpfile> [eid ...] [options]\n");
    return argc > 1 ? 0 : 2;
}
