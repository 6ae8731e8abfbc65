// Deflate data for the tests and benchmarks that need compressed files: one gzip member holding a text
// (zlib's gzip wrapper), or raw data; empty when zlib fails. Level 0 stores the text byte for byte.
#pragma once

#include <zlib.h>

#include <string>

// Deflate data of `text` in the wrapper `windowBits` selects (31: gzip, -15: none); empty when zlib fails.
inline std::string deflate_bytes(const std::string& text, int level, int windowBits) {
    z_stream z = {};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    const int finished = deflate(&z, Z_FINISH);
    out.resize(finished == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

inline std::string gzip_bytes_at(const std::string& text, int level) { return deflate_bytes(text, level, 31); }

inline std::string gzip_bytes(const std::string& text) { return gzip_bytes_at(text, Z_DEFAULT_COMPRESSION); }
