// Readers and writers of the container formats: gzip-compressed and zipped designs.
#pragma once

#include <cstdint>

class VornDesign;
class VornInputStream;
class VornOutputStream;

// Unwrap the container and read the design inside with the format sniffed from its content;
// the design's format F becomes "F-gzip" / "F-zip" when that format exists.
VornDesign* vorn_gzip_read(VornInputStream* stream);
// The stream must lie over a C FILE; the member read is "ISO-10303-21.txt", "ISO-10303-28.xml",
// "iso_10303_28.xml" (any case) or else the first one, and its name is kept in the design.
VornDesign* vorn_zip_read(VornInputStream* stream);

// Write the design in the inner format, compressed; 0 on success.
int32_t vorn_gzip_write(VornDesign* design, VornOutputStream* stream, const char* inner);
int32_t vorn_zip_write(VornDesign* design, VornOutputStream* stream, const char* member, const char* inner);
// Part 21 text gzip-compressed, or zipped as the design's member name (else "ISO-10303-21.txt").
int32_t vorn_step_gzip_write(VornDesign* design, VornOutputStream* stream);
int32_t vorn_step_zip_write(VornDesign* design, VornOutputStream* stream);
