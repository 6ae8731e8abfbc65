// Schema designs: completion on activation, short-name files, defined-type lookup and property lists.
#ifndef VORN_CORE_VORN_SCHEMA_DESIGN_H
#define VORN_CORE_VORN_SCHEMA_DESIGN_H

#include <cstdio>

class DictionaryOfString;
class VornDefType;
class VornDesign;
class VornDomain;

// Names of the property lists in a schema design's name table.
constexpr const char* kVornOptionalsList = "_____VORN_OPTIONALS";
constexpr const char* kVornComplexList = "_____VORN_COMPLEX";
constexpr const char* kVornAbstractList = "_____VORN_ABSTRACT";
constexpr const char* kVornFitPriorityList = "_____VORN_FIT_PRIORITY";

// Marks every domain of the data sections, with its supertypes and attribute domains, for activation.
void vorn_design_prepare_domains(VornDesign* design);
// After the objects' own activation: property lists read back, select members bound to their defined
// types, refinements attached, select trees built, the short-name file applied.
void vorn_design_complete_schema(VornDesign* design);
// Installs the two steps above into design activation.
void vorn_install_schema_completion();

// Select members that are not entities get the defined type named after the member ("_" + name).
void vorn_domain_bind_select_def_types(VornDomain* domain);
// The refinements an entity domain declares reach its own attribute entries and its subtypes' entries.
void vorn_domain_bind_refinements(VornDomain* domain);

// "<schema>.nam" on the design search path (name as given, then in lower case); null when none.
FILE* vorn_open_short_names(const char* schemaName);
// Reads "long, short" lines into the dictionary (key: short name); bad lines report message 1004.
void vorn_read_short_names(FILE* file, DictionaryOfString* dictionary, const char* schemaName);
// Gives each domain (or defined type) named by a value the key as short name, unless it has one.
void vorn_design_apply_short_names(VornDesign* design, DictionaryOfString* dictionary);

// The first defined type of that name (case ignored) in the design, else in its schemas, depth first.
VornDefType* vorn_design_find_def_type(VornDesign* design, const char* name);
// Rebuilds the property lists from the flags of the domains and attributes (before saving).
void vorn_design_store_schema_properties(VornDesign* design);

#endif
