// Content sniffing: which design format the first bytes of a stream hold.
#pragma once

#include <cstdint>

// The name of the first format whose test accepts the bytes ("p21", "zip", "gzip", "vornbin",
// "vorntxt", "xml"), or null; null also for null bytes or length 0.
const char* vorn_format_sniff(const unsigned char* bytes, uint64_t length);

// The name of a compression the first bytes show that no reader here unwraps ("bzip2", "xz", "zstd",
// "lzip", "lz4", "compress"), or null: such a file is named as what it is, not as an unknown format.
const char* vorn_compression_sniff(const unsigned char* bytes, uint64_t length);
