// IOVorn and the native text format "vorntxt": a design's OID blocks, its design object and every
// object with its OID, domain and values, nested objects inline where first met.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vorn/io/vorn_native_values.h"

class VornDesign;
class VornInputStream;
class VornObject;
class VornOutputStream;
class VornTypeRegistry;

class IOVorn : public IORoot {
public:
    // The conversion handlers of IORoot, then the text handlers of kinds 1 to 7 and 18 to 22.
    IOVorn();

    // True when the whole design was written.
    bool write(VornDesign* design, std::FILE* file) override;
    // The new design, or null after an error (the partly read design is deleted).
    VornDesign* read(std::FILE* file, const char* name) override;
    // Writes one object with what it holds inline, for listings: a line break before it and two
    // after. False when the output failed or the object could not be written.
    bool writeObject(std::FILE* file, VornObject* object);
};

// The process-wide text format object, made on first use.
IOVorn* vorn_io_vorn();

// The format table's reader and writer: the stream must lie over a FILE. The writer answers 0 on
// success (also for a null design or stream, writing nothing), 1 on failure.
VornDesign* vorn_vorntxt_read(VornInputStream* stream);
int32_t vorn_vorntxt_write(VornDesign* design, VornOutputStream* stream);

// Start-up step: installs the reader and writer of the "vorntxt" format.
void vorn_native_text_startup(VornTypeRegistry& registry);
