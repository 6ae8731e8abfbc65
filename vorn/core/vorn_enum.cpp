// Enumeration values: ordinal storage in 1, 2 or 4 bytes and lookup by name.
#include "vorn/core/vorn_enum.h"

#include <cstring>

#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_text.h"

// Translates between an enumeration's stored ordinals, its numbers in memory and its names, all
// driven by the type's attribute records, whose offset field holds the ordinal. Reading and
// writing pick the width from the type's size, and name lookups walk the records. The value -1
// means "none" throughout, so it never yields a name.
const char* vorn_enum_name(int32_t ordinal, VornTypePtr* type)
{
    VornType* t = vorn_type_get(type);
    if (ordinal == -1 || !t) return nullptr;
    const auto& records = t->attributes();
    // Records numbered 0, 1, 2 in order are hit directly; with ordinals 10 and 20, the index test
    // fails and the scan below finds them.
    if (ordinal >= 0 && static_cast<size_t>(ordinal) < records.size() && records[ordinal].offset == ordinal)
        return records[ordinal].name;
    for (const VornTypeAttr& r : records)
        if (r.offset == ordinal) return r.name;
    return nullptr;
}

int32_t vorn_enum_get(const void* slot, VornTypePtr* type)
{
    VornType* t = vorn_type_get(type);
    if (!slot || !t) return -1;
    switch (t->size()) {
        case 1: return *static_cast<const int8_t*>(slot);
        case 2: {
            int16_t v;
            std::memcpy(&v, slot, sizeof v);
            return v;
        }
        case 4: {
            int32_t v;
            std::memcpy(&v, slot, sizeof v);
            return v;
        }
        default: return -1;
    }
}

int vorn_enum_put(void* slot, VornTypePtr* type, int32_t ordinal)
{
    VornType* t = vorn_type_get(type);
    if (!slot || !t) return 3;
    switch (t->size()) {
        case 4: std::memcpy(slot, &ordinal, 4); return 0;
        case 2: {
            // Narrowing keeps the low 16 bits, so -1 is stored as 0xFFFF and vorn_enum_get reads
            // it back as -1.
            auto v = static_cast<int16_t>(ordinal);
            std::memcpy(slot, &v, 2);
            return 0;
        }
        case 1: *static_cast<int8_t*>(slot) = static_cast<int8_t>(ordinal); return 0;
        default:
            // The slot is left untouched here; a null slot or type returns 3 earlier, without a
            // message.
            vorn_report_code(vorn_errors(), 1029, static_cast<int>(t->size()), 1, 2, 4);
            return 3;
    }
}

int32_t vorn_enum_value(const char* name, VornTypePtr* type)
{
    VornType* t = vorn_type_get(type);
    if (!name || !*name || !t) return -1;
    // Every enumeration read from a file is looked up here: names whose first letter differs are
    // passed over without a full comparison.
    const unsigned char first = vorn_lower_ascii(static_cast<unsigned char>(*name));
    // When names repeat, the first record wins.
    for (const VornTypeAttr& r : t->attributes())
        if (r.name && vorn_lower_ascii(static_cast<unsigned char>(*r.name)) == first && vorn_strcasecmp(r.name, name) == 0)
            return r.offset;
    return -1;
}
