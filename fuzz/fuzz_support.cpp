#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "app/plydrum_startup.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornMessage.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornP21PieceScan.h"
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

VornDesign* fuzz_read_design_in_pieces(const uint8_t* data, size_t size, uint64_t pieceBytes, bool* complete)
{
    if (complete) *complete = false;
    // A file of its own length, as only plain files of a known length are cut into pieces.
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0) return nullptr;
    std::FILE* file = nullptr;
    if (size && write(fd, data, size) == static_cast<ssize_t>(size) && lseek(fd, 0, SEEK_SET) == 0)
        file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    vorn_p21_set_scan_threads(3);
    vorn_p21_set_scan_pieces(1, pieceBytes);
    VornDesign* design = nullptr;
    {
        VornInputFile input(file, "fuzz");
        design = vorn_read_design_stream(&input);
        if (complete) *complete = design && !input.stoppedEarly();
    }
    vorn_p21_set_scan_threads(0);
    vorn_p21_set_scan_pieces(0, 0);
    std::fclose(file);
    return design;
}
