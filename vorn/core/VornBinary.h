// Binary values: shared bit buffers read and printed in the hexadecimal form of exchange files.
#ifndef VORN_CORE_VORNBINARY_H
#define VORN_CORE_VORNBINARY_H

#include <cstdint>

#include "vorn/core/VornString.h"

// Shared record of a binary value; a handle is a pointer to it, null for the empty value.
struct VornBinary {
    uint8_t* bytes;      // least significant byte first
    uint64_t bits;
    int32_t shareCount;  // further holders; 0 means one
};

// Text form: one digit 0-3 (unused high bits of the first hex digit), then hex digits, most
// significant first; "0" alone is the empty value.
VornBinary* vorn_binary_parse(const char* text);
void vorn_binary_from_string(VornBinary** handle, const char* text);
// Text of the value in a static string that the next call overwrites.
const char* vorn_binary_to_string(const VornBinary* value);
VornString vorn_binary_hex_string(const VornBinary* value);
uint8_t vorn_binary_byte(const VornBinary* value, uint64_t i);
uint32_t vorn_binary_word(const VornBinary* value, uint64_t i);
void vorn_binary_resize(VornBinary** handle, uint64_t bits);
// Drops one holder; frees the record with its last holder. The handle becomes null.
void vorn_binary_release(VornBinary** handle);

#endif
