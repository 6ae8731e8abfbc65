// Set-up of the schema library: the merged schema with its protocol aliases, schema choice and write names.
#ifndef MERLO_MERLO_INIT_H
#define MERLO_MERLO_INIT_H

#include <cstdint>
#include <string>
#include <vector>

class VornDesign;
class VornDomain;
class VornObject;

// Name of the merged schema design.
constexpr const char* kMerloMergedSchemaName = "step_merged_ap_schema";

// Builds the compiled-in schema designs and makes them known to the environment
// (merlo_embedded_schemas_build unless replaced).
using MerloSchemaBuilder = void (*)();
extern MerloSchemaBuilder merlo_embedded_schemas_builder;

// Once, after the options are parsed and before any file is read: completes the type registry,
// installs the schema-choice hook, loads the merged schema with its aliases and registers the schema
// sets of the nine protocols.
void merlo_init();
// Completes the type registry (the start-up table has registered every class by then).
void merlo_force_link_types();
// The merged schema design, its aliases installed once per process; null (reported) when missing.
VornDesign* merlo_load_merged_schema();
// The reader's schema-choice hook: 0 to go on, 3 when the merged schema is missing.
int32_t merlo_select_schema(VornDesign* design, const std::vector<std::string>* names);
// Installs one protocol's long and short alias of an entity (either may be null).
void merlo_add_ap_alias(uint32_t key, VornDesign* schema, const char* entity, const char* longAlias,
                        const char* shortAlias);
// The protocol's name for a domain written in the target's section (or design), or null. With the
// writer's short names on it is the protocol's short name; a long one only for a domain that has no
// short name of its own, so that a file never mixes the two.
const char* merlo_ap_write_name(VornDomain* domain, VornObject* target);

#endif
