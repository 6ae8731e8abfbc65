// Fuzz target: bytes read as a design file through the program's start-up and the merged schema,
// once as they come and once cut into pieces scanned ahead on other threads, which must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_startup();
    VornErrorReporter* reporter = vorn_error_reporter();
    FILE* quiet = reporter->output;
    // The messages of each read, to compare them.
    auto readOnce = [&](bool pieces, bool& complete, std::string& messages) {
        char* text = nullptr;
        size_t length = 0;
        FILE* sink = open_memstream(&text, &length);
        reporter->output = sink ? sink : quiet;
        VornDesign* design = pieces ? fuzz_read_design_in_pieces(data, size, 16 + size % 97, &complete)
                                    : fuzz_read_design(data, size, &complete);
        reporter->output = quiet;
        if (sink) {
            std::fclose(sink);
            messages.assign(text, length);
            free(text);
        }
        return design;
    };
    bool complete = false, completeInPieces = false;
    std::string messages, messagesInPieces;
    VornDesign* design = readOnce(false, complete, messages);
    VornDesign* inPieces = readOnce(true, completeInPieces, messagesInPieces);
    const bool same = (design == nullptr) == (inPieces == nullptr) && complete == completeInPieces &&
                      (!design || design->size() == inPieces->size()) && messages == messagesInPieces;
    if (!same) {
        // What differs, for the one who mends it.
        std::fprintf(stderr, "read as it comes: %llu instances, %s\n%s\nread in pieces: %llu instances, %s\n%s\n",
                     static_cast<unsigned long long>(design ? design->size() : 0), complete ? "whole" : "not whole",
                     messages.c_str(), static_cast<unsigned long long>(inPieces ? inPieces->size() : 0),
                     completeInPieces ? "whole" : "not whole", messagesInPieces.c_str());
        std::abort();
    }
    delete design;
    delete inPieces;
    return 0;
}
