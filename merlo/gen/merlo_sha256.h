// SHA-256 of a text, for the data-file fingerprint in the banner of generated files.
#ifndef MERLO_GEN_MERLO_SHA256_H
#define MERLO_GEN_MERLO_SHA256_H

#include <string>

// Lower-case hexadecimal digest (64 characters).
std::string merlo_sha256_hex(const std::string& data);

#endif
