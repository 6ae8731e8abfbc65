// Fuzz target: bytes read as a graph of shape representations placing one another by mapped items
// around the sample cube's solid (fuzz/mapped_graph.h), written as a STEP file, read and sliced as a
// run of the program does: nesting, sharing, cycles, and the placement, scale and unit of each map,
// through to the placed bodies' layers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_slice.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/mapped_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_startup();
    const MappedGraphFile file = mapped_graph_file(data, size);
    if (file.text.empty()) return 0;
    CliParams params;
    RunOptions run;
    if (!fuzz_slice_options({"-first", std::to_string(file.firstLayer)}, params, run)) return 0;
    fuzz_slice_file(reinterpret_cast<const uint8_t*>(file.text.data()), file.text.size(), run, params);
    return 0;
}
