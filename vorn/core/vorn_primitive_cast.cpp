// Conversion hooks of the primitive types: numbers, texts, binaries, identifiers and enumerations.
#include "vorn/core/vorn_primitive_cast.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "vorn/core/VornBinary.h"
#include "vorn/core/vorn_enum.h"

namespace {

// One 8-byte cell for whichever value a hook produces: an integer, a real or a pointer. A hook
// fills just the width of its target, so the remaining bytes keep what an earlier conversion left
// there.
union ResultSlot {
    uint64_t bits;
    double real;
    void* pointer;
};

ResultSlot g_result;
// A text result is a pointer into this buffer even when the caller passed a buffer of its own,
// because that buffer receives the pointer and not the characters. Copy the text before the next
// conversion to text.
char g_text[kVornCastTextSize];
VornOidFormatter g_oidFormat = nullptr;
VornOidParser g_oidParse = nullptr;

uint32_t kindOf(VornTypePtr* target)
{
    VornType* t = vorn_type_get(target);
    return t ? t->nodeType() : 0;
}

void* out(void* buffer) { return buffer ? buffer : &g_result; }

// Copies exactly sizeof(T) bytes, so T must have the width of the target kind and the buffer must
// have that much room. memcpy lets the buffer have any alignment.
template <typename T>
void* put(void* buffer, T value)
{
    void* slot = out(buffer);
    std::memcpy(slot, &value, sizeof value);
    return slot;
}

void* putText(void* buffer, const char* text) { return put(buffer, text); }

// An integer v in the width of the target kind (low bits kept), or its decimal text.
void* fromInteger(int64_t v, uint32_t kind, void* buffer)
{
    // Signed and unsigned targets of one width share a case because the stored bits are the same.
    // 300 to a byte keeps 44, and -1 to an unsigned short reads as 65535.
    switch (kind) {
        case kVornNodeFloat: return put(buffer, static_cast<float>(v));
        case kVornNodeDouble: return put(buffer, static_cast<double>(v));
        case kVornNodeBoolean:
        case kVornNodeLogical:
        case kVornNodeByte:
        case kVornNodeChar: return put(buffer, static_cast<uint8_t>(v));
        case kVornNodeShort:
        case kVornNodeUshort: return put(buffer, static_cast<uint16_t>(v));
        case kVornNodeInt:
        case kVornNodeLong:
        case kVornNodeUint:
        case kVornNodeUlong: return put(buffer, static_cast<uint32_t>(v));
        case kVornNodeString:
            std::snprintf(g_text, sizeof g_text, "%lld", static_cast<long long>(v));
            return putText(buffer, g_text);
        default: return nullptr;
    }
}

// A real truncated toward zero into 32 or 64 bits; out of range (or NaN) refuses rather than wrap.
bool truncate32(double x, int64_t* v)
{
    // Both bounds are exclusive because the fraction is cut off: -2147483648.9 still truncates to
    // the smallest int. NaN fails both comparisons, and the negated test then refuses it.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return false;
    *v = static_cast<int32_t>(x);
    return true;
}

bool truncate64(double x, int64_t* v)
{
    // At this size doubles have no fractions, so the lower bound itself is allowed. The upper
    // bound is 2^63, one more than the largest int64, and must stay excluded.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
    *v = static_cast<int64_t>(x);
    return true;
}

// Some narrow kinds are checked against the 32-bit range and others against the 64-bit range, and
// both then keep the low bits. 3000000000.0 is refused for a short, while an unsigned short
// receives 24064.
void* fromReal(double x, bool single, VornTypePtr* target, void* buffer)
{
    uint32_t kind = kindOf(target);
    int64_t v = 0;
    switch (kind) {
        case kVornNodeInt:
        case kVornNodeLong:
            return truncate32(x, &v) ? put(buffer, static_cast<int32_t>(v)) : nullptr;
        case kVornNodeFloat: return put(buffer, static_cast<float>(x));
        case kVornNodeBoolean:
        case kVornNodeLogical:
        case kVornNodeChar:
            return truncate32(x, &v) ? put(buffer, static_cast<uint8_t>(v)) : nullptr;
        case kVornNodeString:
            // A float carries about seven reliable digits: 0.1f widened to double would print as
            // 0.100000001490116 with 15 digits, but prints as 0.1 with seven.
            std::snprintf(g_text, sizeof g_text, single ? "%.7G" : "%.15G", x);
            return putText(buffer, g_text);
        case kVornNodeDouble: return put(buffer, x);
        case kVornNodeByte: return truncate64(x, &v) ? put(buffer, static_cast<uint8_t>(v)) : nullptr;
        case kVornNodeShort: return truncate32(x, &v) ? put(buffer, static_cast<uint16_t>(v)) : nullptr;
        case kVornNodeUshort: return truncate64(x, &v) ? put(buffer, static_cast<uint16_t>(v)) : nullptr;
        case kVornNodeUint:
        case kVornNodeUlong:
            // Going through 64 bits keeps the upper half of the unsigned range, such as
            // 4000000000.0, and turns -1.0 into 4294967295.
            return truncate64(x, &v) ? put(buffer, static_cast<uint32_t>(static_cast<uint64_t>(v))) : nullptr;
        default: return nullptr;
    }
}

template <typename T>
T read(const void* value)
{
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

locale_t cLocale()
{
    // Created on the first call and kept for the whole run. With it the decimal point in texts is
    // "." whatever locale the process has set.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Base 0 lets the prefix choose the radix: 0x1F gives 31 and 010 gives 8. Text after the digits is
// ignored, so 12abc gives 12. Null or a text without leading digits answers false.
bool parseInteger(const char* text, int64_t* v)
{
    if (!text) return false;
    char* end = nullptr;
    *v = std::strtoll(text, &end, 0);
    return end != text;
}

}  // namespace

void* vorn_cast_result_slot() { return &g_result; }
char* vorn_cast_text_buffer() { return g_text; }

// Either hook may be null: identifiers are then written in decimal, or read by parseInteger with a
// range check.
void vorn_set_oid_text_hooks(VornOidFormatter format, VornOidParser parse)
{
    g_oidFormat = format;
    g_oidParse = parse;
}

void* vorn_cast_double(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromReal(read<double>(value), false, target, buffer) : nullptr;
}

// Widening to double is exact. The flag remembers that the source was a float, for the number of
// digits in a text result.
void* vorn_cast_float(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromReal(read<float>(value), true, target, buffer) : nullptr;
}

void* vorn_cast_int(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<int32_t>(value), kindOf(target), buffer) : nullptr;
}

// A long value is 32 bits wide here, whatever the platform's own long is.
void* vorn_cast_long(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<int32_t>(value), kindOf(target), buffer) : nullptr;
}

void* vorn_cast_short(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<int16_t>(value), kindOf(target), buffer) : nullptr;
}

// Read as unsigned before widening to 64 bits, so 4000000000 stays positive in a text or real
// result.
void* vorn_cast_uint(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<uint32_t>(value), kindOf(target), buffer) : nullptr;
}

void* vorn_cast_ulong(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<uint32_t>(value), kindOf(target), buffer) : nullptr;
}

void* vorn_cast_ushort(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<uint16_t>(value), kindOf(target), buffer) : nullptr;
}

void* vorn_cast_byte(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<uint8_t>(value), kindOf(target), buffer) : nullptr;
}

// Read as signed: the byte 0xFF becomes -1 in a text or a wider target.
void* vorn_cast_char(const void* value, VornTypePtr* target, void* buffer, void*)
{
    return value ? fromInteger(read<int8_t>(value), kindOf(target), buffer) : nullptr;
}

void* vorn_cast_oid(const void* value, VornTypePtr* target, void* buffer, void*)
{
    if (!value) return nullptr;
    uint32_t oid = read<uint32_t>(value);
    if (kindOf(target) == kVornNodeString) {
        // Decimal is the fallback both when no formatter is installed and when the formatter
        // answers false.
        if (!g_oidFormat || !g_oidFormat(oid, g_text, sizeof g_text))
            std::snprintf(g_text, sizeof g_text, "%u", oid);
        return putText(buffer, g_text);
    }
    return fromInteger(oid, kindOf(target), buffer);
}

// value is the address of a text pointer, not the text itself. That pointer may be null, and each
// target kind treats a null text in its own way.
void* vorn_cast_str(const void* value, VornTypePtr* target, void* buffer, void*)
{
    if (!value) return nullptr;
    const char* text = read<const char*>(value);
    uint32_t kind = kindOf(target);
    switch (kind) {
        case kVornNodeFloat:
        case kVornNodeDouble: {
            if (!text) {
                put(buffer, 0.0);
                return nullptr;
            }
            char* end = nullptr;
            double x = strtod_l(text, &end, cLocale());
            if (end == text) return nullptr;
            return kind == kVornNodeFloat ? put(buffer, static_cast<float>(x)) : put(buffer, x);
        }
        case kVornNodeInt:
        case kVornNodeByte:
        case kVornNodeShort:
        case kVornNodeLong:
        case kVornNodeUshort:
        case kVornNodeUint:
        case kVornNodeUlong:
        case kVornNodeChar: {
            int64_t v = 0;
            if (!parseInteger(text, &v)) {
                // A text that is no number still sets the buffer to zero in the target's width,
                // while the null answer tells the caller that the conversion failed.
                fromInteger(0, kind, buffer);
                return nullptr;
            }
            return fromInteger(v, kind, buffer);
        }
        case kVornNodeBoolean:
        case kVornNodeLogical: {
            if (!text) return put(buffer, static_cast<uint8_t>(0));
            // The first character alone decides: True and yes both give 1. Other texts must start
            // with a number, so an empty text is refused.
            switch (text[0]) {
                case 'F': case 'N': case 'f': case 'n': return put(buffer, static_cast<uint8_t>(0));
                case 'T': case 'Y': case 't': case 'y': return put(buffer, static_cast<uint8_t>(1));
                case 'U': case 'u': return put(buffer, static_cast<uint8_t>(2));
                default: {
                    int64_t v = 0;
                    return parseInteger(text, &v) ? put(buffer, static_cast<uint8_t>(v)) : nullptr;
                }
            }
        }
        case kVornNodeString:
        // Only the pointer is handed on, so the result lives as long as the source text does.
        case kVornNodeBinary: return putText(buffer, text);
        case kVornNodeOid: {
            uint32_t oid = 0;
            bool ok = false;
            if (text && g_oidParse) {
                ok = g_oidParse(text, &oid);
            } else if (text) {
                int64_t v = 0;
                // The range is checked on the 64-bit value before narrowing: 4294967296 is refused
                // instead of becoming 0.
                ok = parseInteger(text, &v) && v >= 0 && v <= 0xFFFFFFFF;
                oid = static_cast<uint32_t>(v);
            }
            if (!ok) return nullptr;
            return put(buffer, oid);
        }
        case kVornNodeEnum: {
            int32_t ordinal = vorn_enum_value(text, target);
            void* slot = out(buffer);
            return vorn_enum_put(slot, target, ordinal) == 0 ? slot : nullptr;
        }
        default: return nullptr;
    }
}

void* vorn_cast_binary(const void* value, VornTypePtr* target, void* buffer, void*)
{
    if (!value) return nullptr;
    const char* text = read<const char*>(value);
    uint32_t kind = kindOf(target);
    if (kind == kVornNodeString || kind == kVornNodeBinary) return putText(buffer, text);
    // Kinds that cannot take a binary leave here, before the text is parsed. The range test relies
    // on the numeric order of the kinds, and the switch below filters what remains.
    if (kind != kVornNodeInt && (kind < kVornNodeByte || kind > kVornNodeChar)) return nullptr;
    VornBinary* binary = vorn_binary_parse(text);
    void* result = nullptr;
    switch (kind) {
        case kVornNodeInt:
        case kVornNodeLong:
        case kVornNodeUint:
        case kVornNodeUlong: result = put(buffer, vorn_binary_word(binary, 0)); break;
        case kVornNodeByte:
        case kVornNodeChar: result = put(buffer, vorn_binary_byte(binary, 0)); break;
        case kVornNodeShort:
        case kVornNodeUshort: result = put(buffer, static_cast<uint16_t>(vorn_binary_byte(binary, 0))); break;
        default: break;  // 2, 3, 4, 7 are not numeric targets of a binary
    }
    // put has copied the word or byte out, so the result stays valid after the binary is released.
    vorn_binary_release(&binary);
    return result;
}

// Refuses each conversion that starts from an enumeration value.
void* vorn_cast_enum(const void*, VornTypePtr*, void*, void*) { return nullptr; }
