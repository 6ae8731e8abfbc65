// What an attribute, alternative or aggregate type of the schema becomes in C++: storage, class and handle.
#ifndef MERLO_GEN_MERLO_TYPE_RESOLVE_H
#define MERLO_GEN_MERLO_TYPE_RESOLVE_H

#include <string>

#include "merlo/gen/merlo_schema_model.h"

enum class MerloStorage { kReal, kString, kInteger, kBoolean, kLogical, kBinary, kEnumeration, kEntity, kSelect, kAggregate };

struct MerloResolvedType {
    MerloStorage storage = MerloStorage::kReal;
    std::string name;        // entity, select or enumeration name; an aggregate's class name
    std::string registered;  // an aggregate's registered name ("ListOfcartesian_point")
    bool builtin = false;    // an aggregate of the object store (one level over a primitive)
};

// Follows defined types down to a primitive, a schema type or an aggregate of them.
bool merlo_resolve_type(const MerloSchema& schema, const MerloTypeRef& type, MerloResolvedType& out,
                        std::string& error);

// A generated aggregate class, from its registered name ("ListOfSetOfedge_curve").
struct MerloAggregateClass {
    std::string registered;
    std::string className;      // "ListOfSetOfstp_edge_curve"
    std::string form;           // base class: VornPtrList, VornPtrSet, ..., VornEnumList, ...
    int width = 8;              // bytes per element
    std::string fill;           // fill of fresh elements: "kZero" or "kOnes"
    std::string elementClass;   // class (or enumeration holder) whose s_type is the element handle
    std::string elementSchemaType;  // the innermost schema type, empty over a primitive
    bool elementIsAggregate = false;
};

bool merlo_aggregate_class(const MerloSchema& schema, const std::string& registered, MerloAggregateClass& out,
                           std::string& error);

// C++ words a field may not be spelled as (keywords, and names that would hide VornObject members or
// clash with common macros).
bool merlo_reserved_field_name(const std::string& name);

#endif
