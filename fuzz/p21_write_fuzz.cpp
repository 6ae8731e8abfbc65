// Fuzz target: a design read from the bytes is written as an exchange file and read back. What the
// writer puts out must read whole into as many entity instances, and be written again. (Its order and
// ids may change: the writer orders instances its own way and numbers them anew; and a list the reader
// gave up on midway is no instance's value, so it is not written.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"
#include "vorn/io/VornOutputStream.h"
#include "vorn/io/VornP21Writer.h"

namespace {

uint64_t entityInstances(VornDesign* design)
{
    uint64_t count = 0;
    for (VornDesignSection* s = design->firstSection(); s; s = s->next) {
        if (s->kind != kVornSectionData) continue;
        VornCursor cursor;
        cursor.traverseSection(s);
        while (VornObject* o = cursor.next()) {
            VornDomain* domain = vorn_object_domain(o);
            count += domain && domain->isEntity();
        }
    }
    return count;
}

// The file as written, or empty when the writer refused the design.
std::string written(VornDesign* design)
{
    char* text = nullptr;
    size_t length = 0;
    FILE* sink = open_memstream(&text, &length);
    if (!sink) return {};
    int32_t answer = -1;
    {
        VornOutputFile stream(sink, "fuzz.stp");
        answer = vorn_p21_write(design, &stream);
        stream.flush();
    }
    std::fclose(sink);
    std::string file(text, length);
    free(text);
    return answer == 0 ? file : std::string();
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_startup();
    bool complete = false;
    VornDesign* design = fuzz_read_design(data, size, &complete);
    if (!design) return 0;
    const std::string first = complete ? written(design) : std::string();
    if (!first.empty()) {
        bool again = false;
        VornDesign* reread = fuzz_read_design(reinterpret_cast<const uint8_t*>(first.data()), first.size(), &again);
        const std::string second = reread ? written(reread) : std::string();
        if (!again || entityInstances(reread) != entityInstances(design) || second.empty()) {
            std::fprintf(stderr, "read: %llu instances; read back: %llu instances, %s\nwritten:\n%s\nwritten again:\n%s\n",
                         static_cast<unsigned long long>(entityInstances(design)),
                         static_cast<unsigned long long>(reread ? entityInstances(reread) : 0), again ? "whole" : "not whole",
                         first.c_str(), second.c_str());
            std::abort();
        }
        delete reread;
    }
    delete design;
    return 0;
}
