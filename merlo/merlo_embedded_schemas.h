// Builds the compiled-in merged schema design: domains of the registered classes completed from the
// generated tables (defined types, optional attributes, abstract entities, short entity names).
#ifndef MERLO_MERLO_EMBEDDED_SCHEMAS_H
#define MERLO_MERLO_EMBEDDED_SCHEMAS_H

class DictionaryOfString;
class VornDesign;
class VornDomain;

// Builds "step_merged_ap_schema" once; installed as merlo_embedded_schemas_builder.
void merlo_embedded_schemas_build();

// The schema's name map (keyword -> entity, any case): short names and protocol aliases; made on first use.
DictionaryOfString* merlo_schema_name_map(VornDesign* schema);
// A domain of the schema (or its included schemas) or of a registered type, by name; null when none.
VornDomain* merlo_embedded_domain(VornDesign* schema, const char* name);

#endif
