// Conversion hooks between primitive values, sharing one static result slot and one text buffer.
#ifndef VORN_CORE_VORN_PRIMITIVE_CAST_H
#define VORN_CORE_VORN_PRIMITIVE_CAST_H

#include "vorn/core/VornType.h"

// The 8-byte slot a hook writes to when the caller gives no buffer; overwritten by the next conversion.
void* vorn_cast_result_slot();
// The text buffer that number-to-text conversions write to; holds any "%.15G" or identifier text.
char* vorn_cast_text_buffer();
constexpr unsigned kVornCastTextSize = 64;

void* vorn_cast_double(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_float(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_int(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_long(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_short(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_uint(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_ulong(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_ushort(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_byte(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_char(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_oid(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_str(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_binary(const void* value, VornTypePtr* target, void* buffer, void* extra);
void* vorn_cast_enum(const void* value, VornTypePtr* target, void* buffer, void* extra);

// Converts the OID to its text form (installed by the identifier layer; without it, decimal).
using VornOidFormatter = bool (*)(uint32_t oid, char* text, unsigned size);
using VornOidParser = bool (*)(const char* text, uint32_t* oid);
void vorn_set_oid_text_hooks(VornOidFormatter format, VornOidParser parse);

#endif
