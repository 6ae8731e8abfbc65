// Lines the section code says about odd cases it met: printed at once, or kept for a caller that
// slices layers on several threads and prints each layer's lines in layer order.
#pragma once

#include <string>

// Prints the line on standard output, or appends it to this thread's sink when one is set.
void vorn_section_say(const char* line);

// While it lives, lines said on this thread go to `sink` (null: printed again).
class VornSectionMessageSink {
public:
    explicit VornSectionMessageSink(std::string* sink);
    ~VornSectionMessageSink();
    VornSectionMessageSink(const VornSectionMessageSink&) = delete;
    VornSectionMessageSink& operator=(const VornSectionMessageSink&) = delete;

private:
    std::string* previous_;
};
