// Reading a design from a stream or file by its sniffed format; saving one through a temporary file.
#pragma once

#include <cstdint>

class VornDesign;
class VornInputStream;

// The design read with the format recognised from the stream's first buffer, or null.
VornDesign* vorn_read_design_stream(VornInputStream* stream);
// Opens the path ("rb") and reads it as above; the stream is named with the path's name part.
VornDesign* vorn_read_design_file(const char* path);
// True when the last vorn_read_design_file of this thread gave a design read to the end of its file;
// false when nothing came back or the read stopped early (cut, damaged or broken data), in which case
// the partial design it answered is still there for callers that want it.
bool vorn_last_read_complete();
// When that read stopped early, where and why if the reader could name it ("line 10: a second DATA
// section, where the file should end"); "" otherwise.
const char* vorn_last_read_stop_reason();
// Writes the design in `format` (else its own format, else "default") to the path with the
// extension "%%%", then renames that over `path`. 0 on success (also for a null design); on any
// failure the temporary file is removed and the target is left untouched.
int32_t vorn_write_design(VornDesign* design, const char* path, const char* format);
// Saves every schema the design uses that has changed (not the design itself nor the built-in schema),
// announcing each with "Saving schema '%s'."; the native writers call it before writing a design.
// 0 when every such schema was saved, else the number that could not be (each reported).
int32_t vorn_save_schemas(VornDesign* design);
