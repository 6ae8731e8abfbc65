// Application protocols of the merged schema: AP keys, key prefixes, schema-set names and header names.
#ifndef MERLO_MERLO_PROTOCOLS_H
#define MERLO_MERLO_PROTOCOLS_H

#include <cstdint>

class VornObject;
struct VornSchemaSet;

// AP keys of schema sets; kMerloApUnknown marks a header name no protocol claims.
enum : uint32_t {
    kMerloAp203 = 1,
    kMerloAp203e2 = 2,
    kMerloAp214 = 3,
    kMerloAp224 = 4,
    kMerloAp232 = 5,
    kMerloAp238 = 6,
    kMerloAp238e2 = 7,
    kMerloAp240 = 8,
    kMerloAp242 = 9,
    kMerloApUnknown = 10,
};

// "AP203 ", "AP203E2 ", ... for keys 1 to 9 (each ends in one blank); null outside.
const char* merlo_ap_prefix(uint32_t key);
// The name of the schema set registered for keys 1 to 9; null outside.
const char* merlo_ap_schema_name(uint32_t key);
// The key a FILE_SCHEMA name stands for (schema-name comparison: case ignored, the object identifier
// in braces left out); 10 for any other name, 0 for a null or blank name.
uint32_t merlo_ap_key_of_header_name(const char* name);
// The protocol whose attribute layouts the files of a schema set follow: the set's key, or for a header
// name no key claims, the key of that name less a conformance-class suffix ("AUTOMOTIVE_DESIGN_CC1" and
// "AUTOMOTIVE_DESIGN_CC02" are AP214). 0 for null.
uint32_t merlo_ap_protocol_key(const VornSchemaSet* set);
// The schema set of a key, registered under the key's own name first when there is none (keys 1..9).
VornSchemaSet* merlo_ap_schema_set(uint32_t key);
// The schema set of a header name: one of exactly that name (case ignored), else a new one named in
// upper case with the name's key. Null for a null or blank name.
VornSchemaSet* merlo_schema_from_header_name(const char* name);

// The schema set an object or design was read under: its section's own, else its design's default.
// Null for an object outside any section.
VornSchemaSet* merlo_schema_set_of(VornObject* target);

#endif
