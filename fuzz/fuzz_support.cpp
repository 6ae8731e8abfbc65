#include "fuzz/fuzz_support.h"

#include <cstdio>

#include "app/plydrum_startup.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornMessage.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/design_file_io.h"

void fuzz_startup()
{
    static const bool done = [] {
        // Thousands of runs a second: the messages would cost more than the reading.
        vorn_error_reporter()->output = std::fopen("/dev/null", "w");
        vorn_errors()->setReportLevel(3);
        plydrum_startup();
        merlo_init();
        return true;
    }();
    (void)done;
}

VornDesign* fuzz_read_design(const uint8_t* data, size_t size, bool* complete)
{
    if (complete) *complete = false;
    // The zip and native readers work on a C FILE: a FILE over the bytes lets the input reach them too.
    std::FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
    if (!file) return nullptr;
    VornDesign* design = nullptr;
    {
        VornInputFile input(file, "fuzz");
        design = vorn_read_design_stream(&input);
        if (complete) *complete = design && !input.stoppedEarly();
    }
    std::fclose(file);
    return design;
}
