// One gzip member holding a text (zlib's gzip wrapper), for tests and benchmarks that need a
// compressed file; empty when zlib fails.
#pragma once

#include <zlib.h>

#include <string>

inline std::string gzip_bytes(const std::string& text) {
    z_stream z = {};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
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
