// IOStandard and the native binary format "vornbin": every object written once, where first met,
// and referred to by OID afterwards; integers big-endian.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vorn/io/vorn_native_values.h"

class VornDesign;
class VornInputStream;
class VornOutputStream;
class VornTypeRegistry;

class IOStandard : public IORoot {
public:
    // The conversion handlers of IORoot, then the binary handlers of kinds 1 to 7 and 18 to 22.
    IOStandard();

    // True when the whole design was written.
    bool write(VornDesign* design, std::FILE* file) override;
    // The new design, or null on error or when the file holds no record (the partly read design is
    // deleted).
    VornDesign* read(std::FILE* file, const char* name) override;
};

// The process-wide binary format object, made on first use.
IOStandard* vorn_io_standard();

// The format table's reader and writer: the stream must lie over a FILE. The writer answers 0 on
// success (also for a null design or stream, writing nothing), 1 on failure.
VornDesign* vorn_vornbin_read(VornInputStream* stream);
int32_t vorn_vornbin_write(VornDesign* design, VornOutputStream* stream);

// Start-up step: installs the reader and writer of the "vornbin" format.
void vorn_native_binary_startup(VornTypeRegistry& registry);
