// Lines of the section code about odd cases, printed or kept per thread.
#include "app/section_messages.h"

#include <cstdio>

namespace {
thread_local std::string* t_sink = nullptr;
}  // namespace

void vorn_section_say(const char* line)
{
    if (t_sink)
        t_sink->append(line);
    else
        std::fputs(line, stdout);
}

VornSectionMessageSink::VornSectionMessageSink(std::string* sink) : previous_(t_sink)
{
    t_sink = sink;
}

VornSectionMessageSink::~VornSectionMessageSink()
{
    t_sink = previous_;
}
