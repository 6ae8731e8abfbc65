// Compiled-in schema tables: the dictionary extension and header schemas object by object, and the facts
// of the merged schema that the class registrations do not carry (defined types, optional attributes,
// abstract entities, refinements, other protocols' attribute orders, aggregate classes, the protocols'
// short entity names).
#ifndef MERLO_CLASSES_MERLO_SCHEMA_TABLES_H
#define MERLO_CLASSES_MERLO_SCHEMA_TABLES_H

#include <cstddef>
#include <cstdint>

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
// supertype named, the attribute and the narrowed value domain (by registered name), null for a derived one.
struct MerloRefinementRow {
    const char* by;
    const char* supertype;
    const char* attribute;
    const char* valueDomain;
};

// One place of the order in which files of another protocol write an entity's attributes: the entity,
// the protocol's schema name, and the attribute written there with the entity declaring it. The places
// of one entity and protocol are consecutive rows, in file order, and name every attribute once.
struct MerloFileOrderRow {
    const char* entity;
    const char* protocol;
    const char* owner;
    const char* attribute;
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
extern const MerloFileOrderRow merlo_schema_file_orders[];
extern const size_t merlo_schema_file_order_count;
// Registered names of the schema's aggregate classes, in start-up order; those nested over a primitive
// ("ListOfListOfDouble") are the dictionary extensions'.
extern const char* const merlo_schema_aggregates[];
extern const size_t merlo_schema_aggregates_count;
extern const char* const merlo_extension_aggregates[];
extern const size_t merlo_extension_aggregates_count;
// Sorted by long name; every long and every short name once.
extern const MerloShortNameRow merlo_embedded_short_names[];
extern const size_t merlo_embedded_short_name_count;

// Dictionary designs stored object by object. A string field is a constant string or null; row numbers
// count from 0 within one table set; a negative domain or value -k names slot k of the built-in domains.
struct MerloEmbeddedSchemaRow {
    const char* name;
    uint32_t objectEnd;     // one past the schema's last object row
    uint32_t shortNameEnd;  // one past its last short-name row
    uint32_t pass;          // 0 or 1
    uint32_t reserved;
};

struct MerloEmbeddedObjectRow {
    int32_t domain;    // object row of the domain, or -k
    int16_t prefix;    // row of the OID prefix table
    uint16_t serial;   // below 4096, unique within the prefix
    uint32_t count;    // element count of an aggregate, else 0
    uint32_t reserved;
    const char* name;  // name-table name, or null
};

// An object value: under the named attribute, or (attribute null) the element at the index.
struct MerloEmbeddedRefRow {
    uint32_t owner;
    uint32_t reserved;
    const char* attribute;
    uint32_t element;
    int32_t value;  // object row, or -k
};

struct MerloEmbeddedStringRow {
    uint32_t owner;
    uint32_t reserved;
    const char* attribute;
    uint32_t element;
    uint32_t reserved2;
    const char* value;
};

struct MerloEmbeddedOidPrefix {
    uint8_t bytes[20];
};

// One set of tables: schemas in build order, their objects contiguous, references and strings sorted by
// owner row.
struct MerloEmbeddedTables {
    const MerloEmbeddedSchemaRow* schemas;
    size_t schemaCount;
    const MerloEmbeddedObjectRow* objects;
    size_t objectCount;
    const MerloEmbeddedRefRow* refs;
    size_t refCount;
    const MerloEmbeddedStringRow* strings;
    size_t stringCount;
    const MerloEmbeddedOidPrefix* prefixes;
    size_t prefixCount;
    const MerloShortNameRow* shortNames;
    size_t shortNameCount;
};

// Registered names of the built-in domain slots 1 to 43 (index k-1).
extern const char* const merlo_embedded_builtin_names[43];
// The OID prefixes of the three schemas: rows 0-3 the extensions, 4-6 the header, 7-12 the merged schema.
extern const MerloEmbeddedOidPrefix merlo_embedded_oid_prefixes[13];
// The dictionary's extension types ("divazizu_extensions", pass 0) and the exchange-file header schema
// ("header_section_schema", pass 1) in table form.
extern const MerloEmbeddedTables merlo_embedded_tables;
// The same two followed by the merged schema of the data file ("step_merged_ap_schema", pass 1), whose
// short names are the schema's short-name rows.
extern const MerloEmbeddedTables merlo_embedded_all_tables;

#endif
