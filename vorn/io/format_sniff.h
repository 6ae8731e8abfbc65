// Content sniffing: which design format the first bytes of a stream hold.
#pragma once

#include <cstdint>

// The name of the first format whose test accepts the bytes ("p21", "zip", "gzip", "vornbin",
// "vorntxt", "xml"), or null; null also for null bytes or length 0.
const char* vorn_format_sniff(const unsigned char* bytes, uint64_t length);
