// Test helper: runs code with the process's message reporter writing into a string.
#pragma once

#include <cstdio>
#include <string>

#include "vorn/core/VornMessage.h"

// Runs `body` with every reported line going to a temporary file; answers the lines written.
template <typename Body>
std::string capture_messages(Body body) {
    VornErrorReporter* reporter = vorn_error_reporter();
    FILE* saved = reporter->output;
    FILE* file = std::tmpfile();
    reporter->output = file;
    body();
    reporter->output = saved;
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}
