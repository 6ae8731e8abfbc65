// What the fuzz targets share: the program's own start-up without console noise, and reading from bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class VornDesign;

// Once per process: the program's start-up table and the merged schema, messages sent to /dev/null.
void fuzz_startup();

// Reads one exchange (or native, zip, gzip) file given as bytes, as the program reads a file;
// `complete` (when given) tells whether the read reached the end of the bytes.
VornDesign* fuzz_read_design(const uint8_t* data, size_t size, bool* complete = nullptr);

// The same read from a file whose data is cut into pieces of about `pieceBytes`, scanned ahead on
// other threads; null when no such file could be made.
VornDesign* fuzz_read_design_in_pieces(const uint8_t* data, size_t size, uint64_t pieceBytes, bool* complete = nullptr);
