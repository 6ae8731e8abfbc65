// Number formatting of the CLI writer: the bytes of printf's "%.4f", "%d" and "%g", several times faster.
#pragma once

#include <cstdint>

// Room one call may use: "%.4f" of the largest double has 309 integer digits (and "%.12f" fits too).
constexpr unsigned kCliNumberMaxChars = 336;
// The most decimals cli_put_fixed writes.
constexpr int kCliMaxDecimals = 12;

// Each writes at out (at least kCliNumberMaxChars free bytes) and answers the end; no terminating zero.
// Bytes past the end, within that room, may be overwritten.
char* cli_put_fixed4(char* out, double value);   // "%.4f"
char* cli_put_fixed_any(char* out, double value, int decimals);  // "%.*f", decimals 0 to kCliMaxDecimals
// "%.*f", the usual four by the fast path.
inline char* cli_put_fixed(char* out, double value, int decimals)
{
    return decimals == 4 ? cli_put_fixed4(out, value) : cli_put_fixed_any(out, value, decimals);
}
char* cli_put_int(char* out, int64_t value);     // "%d" (of 64 bits)
char* cli_put_general(char* out, double value);  // "%g"

// value rounded to the nearest whole number (halves away from zero), clamped to 64 bits;
// NaN gives 0. The "-int" form of the writer, which used to truncate.
int64_t cli_round_whole(double value);
