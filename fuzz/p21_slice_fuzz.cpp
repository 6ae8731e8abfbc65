// Fuzz target: bytes read as a STEP file, then sliced as a run of the program does, with the run
// options of a small header in front (fuzz/slice_options.h) read by the program's own parser. The
// mesh is made with one worker that the calling thread waits for, so a hang there is still inside
// this call for the fuzzer's timeout.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_slice.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/slice_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_startup();
    CliParams params;
    RunOptions run;
    // Options the program refuses end its run before the file is read.
    if (!fuzz_slice_options(slice_option_words(data, size), params, run)) return 0;
    const size_t header = slice_options_length(data, size);
    fuzz_slice_file(data + header, size - header, run, params);
    return 0;
}
