// Test helper: a pattern that tells every 8-byte word of a buffer apart, to see what a buffer kept.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills a buffer of `bytes` with the pattern of `seed`.
inline void fill(void* buffer, size_t bytes, uint64_t seed)
{
    uint64_t* words = static_cast<uint64_t*>(buffer);
    for (size_t i = 0; i < bytes / 8; ++i) words[i] = seed * 1000003u + i;
}

// The index of the first word that differs from the pattern of `seed`; bytes / 8 when none does.
inline size_t first_difference(const void* buffer, size_t bytes, uint64_t seed)
{
    const uint64_t* words = static_cast<const uint64_t*>(buffer);
    for (size_t i = 0; i < bytes / 8; ++i) {
        if (words[i] != seed * 1000003u + i) return i;
    }
    return bytes / 8;
}
