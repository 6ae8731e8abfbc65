// Text helpers of the whole library: case-insensitive name hash and comparisons, case conversion, centring.
#ifndef VORN_CORE_VORN_TEXT_H
#define VORN_CORE_VORN_TEXT_H

#include <cstdint>

// An ASCII letter in lower case; any other byte as it is.
inline unsigned char vorn_lower_ascii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Hash of a NUL-terminated name ignoring ASCII case; never 0 (the empty text hashes to 1).
uint32_t vorn_name_hash(const char* text);
// Signed difference of the first differing bytes, ASCII letters folded to lower case; null reads as "".
int vorn_strcasecmp(const char* a, const char* b);
// The same with letters folded to upper case ("_" then sorts after the letters).
int vorn_strcasecmp_upper(const char* a, const char* b);
// Convert ASCII letters in place; answer the text (null for null).
char* vorn_strlower(char* text);
char* vorn_strupper(char* text);
// Writes (width - length) / 2 spaces and then the text with its NUL into the buffer; answers the buffer.
// A text longer than the field is written without padding.
char* vorn_str_center(char* buffer, const char* text, int width);

#endif
