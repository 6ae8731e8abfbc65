// Compiled-in facts of the merged schema that the class registrations do not carry: defined types,
// optional attributes, abstract entities, refinements, the aggregate classes and the protocols' short
// entity names.
#ifndef MERLO_CLASSES_MERLO_SCHEMA_TABLES_H
#define MERLO_CLASSES_MERLO_SCHEMA_TABLES_H

#include <cstddef>

// A defined type: its value domain (fully resolved: primitive, schema type or aggregate, by registered
// name) and the defined type it is declared as, when that is itself a defined type (else null).
struct MerloDefTypeRow {
    const char* name;
    const char* valueDomain;
    const char* definedAs;
};

// An entity's own attribute.
struct MerloAttributeRow {
    const char* entity;
    const char* attribute;
};

// An attribute redeclared by a subtype ("SELF\\supertype.attribute : type"): the redeclaring entity, the
// supertype named, the attribute and the narrowed value domain (by registered name).
struct MerloRefinementRow {
    const char* by;
    const char* supertype;
    const char* attribute;
    const char* valueDomain;
};

struct MerloShortNameRow {
    const char* longName;
    const char* shortName;
};

// In data-file order.
extern const MerloDefTypeRow merlo_schema_def_types[];
extern const size_t merlo_schema_def_type_count;
extern const MerloAttributeRow merlo_schema_optionals[];
extern const size_t merlo_schema_optional_count;
extern const char* const merlo_schema_abstracts[];
extern const size_t merlo_schema_abstract_count;
extern const MerloRefinementRow merlo_schema_refinements[];
extern const size_t merlo_schema_refinement_count;
// Registered names of the schema's aggregate classes, in start-up order; those nested over a primitive
// ("ListOfListOfDouble") are the dictionary extensions'.
extern const char* const merlo_schema_aggregates[];
extern const size_t merlo_schema_aggregates_count;
extern const char* const merlo_extension_aggregates[];
extern const size_t merlo_extension_aggregates_count;
// Sorted by long name; every long and every short name once.
extern const MerloShortNameRow merlo_embedded_short_names[];
extern const size_t merlo_embedded_short_name_count;

#endif
