// Fuzz target: bytes read as a design file through the program's start-up and the merged schema.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vorn/core/VornDesign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_startup();
    delete fuzz_read_design(data, size);
    return 0;
}
