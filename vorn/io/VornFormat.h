// The format registry: the fixed table of design formats, their aliases and extensions, and the
// hooks through which formats reach their readers and writers and the registry reaches designs.
#pragma once

#include <cstdint>

class VornDesign;
class VornInputStream;
class VornOutputStream;

// Reads a design from a stream: the new design, or null on failure.
using VornFormatReader = VornDesign* (*)(VornInputStream* stream);
// Writes a design to a stream: 0 on success.
using VornFormatWriter = int32_t (*)(VornDesign* design, VornOutputStream* stream);

enum : uint64_t { VORN_FORMAT_BINARY = 1 };  // flags bit 0: the file is written with "wb"

struct VornFormat {
    const char* name;        // canonical name
    const char* extension;   // default extension, without dot
    const char* extensions;  // ';'-separated extensions of the format
    VornFormatReader reader; // null: cannot be read
    VornFormatWriter writer; // null: cannot be written
    uint64_t flags;
};

// What the registry needs of a design. The object store installs these from its start-up step;
// until then designs read through the registry keep no format or zip member name.
struct VornDesignAccess {
    const char* (*name)(VornDesign* design);
    const char* (*format)(VornDesign* design);
    void (*setFormat)(VornDesign* design, const char* format);
    const char* (*zipMember)(VornDesign* design);
    void (*setZipMember)(VornDesign* design, const char* member);
};

// Builds the registry once; every other operation calls it first.
void vorn_format_table_init();
// The record of a format name or alias, any letter case; null when unknown.
VornFormat* vorn_format_find(const char* name);
// The extension a design of format `name` should take, or null to keep the current one.
const char* vorn_format_extension(const char* ext, const char* name);
// The ';'-separated canonical names of the formats that list an extension (any case), or null.
const char* vorn_format_extension_formats(const char* ext);
// Extensions tried, in order, for a design named without one; ends with null.
const char* const* vorn_design_extensions();

// Installs the reader and writer of a registered format (the Part 21 and native formats are
// installed by the start-up table). False when the name is unknown.
bool vorn_format_set_handlers(const char* name, VornFormatReader reader, VornFormatWriter writer);
void vorn_format_set_design_access(const VornDesignAccess* access);
// The installed design access (never null: unset operations answer null / do nothing).
const VornDesignAccess* vorn_format_design_access();
