// UTF-8 helpers: encoding a code point, UTF-16 copies, ISO/IEC 8859 upper-half code points, text settings.
#ifndef VORN_CORE_VORN_UTF8_H
#define VORN_CORE_VORN_UTF8_H

#include <cstdint>

// Writes the UTF-8 bytes of a code point; answers the position after them.
// Above 0x10FFFF nothing is written and the buffer itself is answered.
char* vorn_utf8_encode(char* buffer, uint32_t code);
// New UTF-16 copy (NUL-terminated) of a UTF-8 text, released with free(); null for null or malformed text.
char16_t* vorn_utf8_to_wide(const char* text);
// Unicode code point of a byte of ISO/IEC 8859 part `part`; unassigned bytes and parts 0, 1, 12, >16 map to
// the byte itself.
uint32_t vorn_iso8859_char(int part, uint8_t byte);
// Texts are held as UTF-8 and file paths are UTF-8: both settings are fixed on (1).
int vorn_utf8_strings();
int vorn_utf8_paths();

#endif
