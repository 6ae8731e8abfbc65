// In-memory model of the merged schema data file and its registration table, as the class generator reads them.
#ifndef MERLO_GEN_MERLO_SCHEMA_MODEL_H
#define MERLO_GEN_MERLO_SCHEMA_MODEL_H

#include <map>
#include <string>
#include <vector>

// A type as written in the data file: a name (primitive word or schema type) under zero or more
// aggregate levels, outermost first ("LIST OF SET OF face" -> {"LIST", "SET"}, "face").
struct MerloTypeRef {
    std::vector<std::string> levels;  // "LIST", "SET", "BAG", "ARRAY"
    std::string name;
    std::string text() const;
};

struct MerloAttribute {
    std::string name;
    MerloTypeRef type;
    bool optional = false;
    std::string cppName;  // the field's C++ spelling (the name unless the table renames it)
    bool lazy = false;    // read through a getter that makes an empty aggregate on first use
    int line = 0;
};

// A redeclaration ("SELF\supertype.attribute : type") kept as a fact; it adds no field. A derived one
// ("DERIVE SELF\supertype.attribute : type") is computed by the subtype: files carry "*" in its place.
struct MerloRedeclaration {
    std::string entity;
    std::string attribute;
    MerloTypeRef type;
    bool optional = false;
    bool derived = false;
};

// The order in which files of another protocol write an entity's attributes, where it differs from this
// schema's: the protocol's schema name and every attribute once, as "attribute" or, where two ancestors
// declare the same name, "entity.attribute".
struct MerloFileOrder {
    std::string protocol;
    std::vector<std::string> attributes;
    int line = 0;
};

struct MerloEntity {
    std::string name;
    bool abstract = false;
    std::vector<std::string> supertypes;    // direct supertypes, in declaration order
    std::vector<std::string> constituents;  // a complex class: the entities it joins, else empty
    std::vector<MerloAttribute> attributes;
    std::vector<MerloRedeclaration> redeclarations;
    std::vector<MerloFileOrder> fileOrders;
    std::string shortName;  // Part 21 short name, empty when it has none
    int line = 0;
    bool isComplex() const { return !constituents.empty(); }
    // The virtual bases of the class: supertypes, or the constituents of a complex class.
    const std::vector<std::string>& bases() const { return isComplex() ? constituents : supertypes; }
};

struct MerloSelect {
    std::string name;
    std::vector<std::string> alternatives;  // declaration order
    int line = 0;
};

struct MerloEnumeration {
    std::string name;
    std::vector<std::string> values;  // ordinal order
    int line = 0;
};

struct MerloDefinedType {
    std::string name;
    MerloTypeRef underlying;
    int line = 0;
};

// One registration unit: a schema type (empty for an aggregates-only unit), then its aggregates by
// registered name.
struct MerloUnit {
    std::string type;
    std::vector<std::string> aggregates;
    int line = 0;
};

struct MerloGroup {
    std::string name;  // "core", "a-b", ...
    std::vector<MerloUnit> units;
};

struct MerloSchema {
    std::string name;
    std::string dataFile;   // path as given, for the banner
    std::string dataHash;   // sha256 of the data file and the registration table
    std::vector<MerloDefinedType> definedTypes;
    std::vector<MerloSelect> selects;
    std::vector<MerloEnumeration> enumerations;
    std::vector<MerloEntity> entities;  // data-file order; complex classes included
    std::vector<MerloGroup> groups;     // start-up order

    // Name -> index lookups, filled by merlo_schema_index.
    std::map<std::string, size_t> entityIndex, selectIndex, enumIndex, definedIndex;

    const MerloEntity* entity(const std::string& n) const;
    const MerloSelect* select(const std::string& n) const;
    const MerloEnumeration* enumeration(const std::string& n) const;
    const MerloDefinedType* definedType(const std::string& n) const;
};

// An attribute as the entity that declares it and its name.
struct MerloAttributePlace {
    std::string entity;
    std::string attribute;
};

// The attributes of a file order, each with the entity declaring it; false with a message unless every
// attribute of the entity and its supertypes is named exactly once and no bare name is ambiguous.
bool merlo_resolve_file_order(const MerloSchema& schema, const MerloEntity& entity, const MerloFileOrder& order,
                              std::vector<MerloAttributePlace>& places, std::string& error);

// Fills the name lookups; false (with a message) on a name defined twice.
bool merlo_schema_index(MerloSchema& schema, std::string& error);

#endif
