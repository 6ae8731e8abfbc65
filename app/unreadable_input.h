// Why a file named as the input gave no design, where the reader said nothing of it.
#pragma once

#include <string>

// ": No such file or directory" (the system's reason for a name it cannot look up), ": it is a
// directory", ": it is a pipe, not a regular file", ": the file is empty", ": read error: Input/output
// error" and the like, for the end of the line "Could not read design: NAME"; "" for a file whose bytes
// the reader read and refused (it said why).
std::string unreadable_input_reason(const std::string& name);
