// Text emitters of the class generator: headers, implementation shards, registries and the step table.
#ifndef MERLO_GEN_MERLO_EMIT_H
#define MERLO_GEN_MERLO_EMIT_H

#include <map>
#include <string>
#include <vector>

#include "merlo/gen/merlo_schema_model.h"
#include "merlo/gen/merlo_type_resolve.h"

// Path below the output root -> file text.
using MerloFiles = std::map<std::string, std::string>;

// Implementation shards per group: fixed, so the build knows every output name from the group list. Few:
// each shard parses the headers of its classes and of their bases again, a large part of its cost.
constexpr int kMerloShards = 4;

// Where each generated class lives and what it is.
struct MerloLayout {
    enum class Kind { kEntity, kSelect, kEnumeration, kAggregate };
    struct Class {
        Kind kind;
        std::string name;   // C++ class name
        std::string group;
        const MerloEntity* entity = nullptr;
        const MerloSelect* select = nullptr;
        const MerloEnumeration* enumeration = nullptr;
        MerloAggregateClass aggregate;
    };
    std::map<std::string, Class> classes;  // by C++ class name
};

bool merlo_build_layout(const MerloSchema& schema, MerloLayout& layout, std::string& error);

// Banner of every generated file. Only the step table source carries the data's fingerprint: one in
// every file would rewrite them all on any change, and rebuild the whole library for one entity.
std::string merlo_banner(const MerloSchema& schema);
std::string merlo_banner_with_hash(const MerloSchema& schema);
// Include path of a class's header; the object store's header for its own aggregates.
std::string merlo_header_path(const MerloLayout& layout, const std::string& className);
// Identifier form of a group name ("a-b" -> "a_b").
std::string merlo_group_ident(const std::string& group);
// Every ancestor of an entity class in construction order (post-order, first occurrence), without itself.
std::vector<std::string> merlo_entity_ancestors(const MerloSchema& schema, const MerloEntity& entity);
// The handle expression of an attribute or alternative type ("&vorn_type_double", "&stp_x::s_type").
std::string merlo_handle_of(const MerloResolvedType& type);

// One class: its header text, and its part of an implementation shard (definitions).
std::string merlo_emit_class_header(const MerloSchema& schema, const MerloLayout& layout, const MerloLayout::Class& c);
std::string merlo_emit_class_body(const MerloSchema& schema, const MerloLayout& layout, const MerloLayout::Class& c);
// Headers a class's body needs beyond its own.
std::vector<std::string> merlo_body_includes(const MerloSchema& schema, const MerloLayout& layout,
                                             const MerloLayout::Class& c);
// One registration row of a class.
std::string merlo_emit_registry_row(const MerloLayout::Class& c, const std::string& registeredName);

// The name of the dictionary domain of a resolved type ("double", "ListOfdouble", "cartesian_point").
std::string merlo_domain_name_of(const MerloResolvedType& type);
// The compiled-in schema tables (merlo/classes/merlo_schema_tables.cpp).
bool merlo_emit_tables(const MerloSchema& schema, MerloFiles& files, std::string& error);

// Every output file of the schema.
bool merlo_emit_all(const MerloSchema& schema, MerloFiles& files, std::string& error);

// Writes each file below root whose text differs from what is there; answers the number written.
int merlo_write_changed(const std::string& root, const MerloFiles& files, std::string& error);

#endif
