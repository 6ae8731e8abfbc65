// Builds the compiled-in schema designs from their row tables (extensions, header and merged schema).
#ifndef MERLO_MERLO_EMBEDDED_SCHEMAS_H
#define MERLO_MERLO_EMBEDDED_SCHEMAS_H

class DictionaryOfString;
class VornDesign;
class VornDomain;

constexpr const char* kMerloExtensionSchemaName = "divazizu_extensions";
constexpr const char* kMerloHeaderSchemaName = "header_section_schema";

// Builds the three compiled-in schema designs: the dictionary extensions, the exchange-file header and
// "step_merged_ap_schema" (each unless a design of its name is in memory). Installed as
// merlo_embedded_schemas_builder.
void merlo_embedded_schemas_build();

// The schema's name map (keyword -> entity, any case): short names and protocol aliases; made on first use.
DictionaryOfString* merlo_schema_name_map(VornDesign* schema);
// A domain of the schema (or its included schemas) or of a registered type, by name; null when none.
VornDomain* merlo_embedded_domain(VornDesign* schema, const char* name);

#endif
