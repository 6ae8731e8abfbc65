// Emits the compiled-in schema tables: defined types, optional attributes, abstract entities, refinements,
// aggregates, short names.
#include <algorithm>

#include "merlo/gen/merlo_emit.h"

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The object store's word for a primitive inside a built-in aggregate name ("ListOfdouble").
std::string builtinElement(const std::string& word)
{
    if (word == "Double") return "double";
    if (word == "Integer") return "int";
    if (word == "String") return "VornSTR";
    if (word == "Boolean") return "VornBoolean";
    return "VornBinarySTR";
}

}  // namespace

std::string merlo_domain_name_of(const MerloResolvedType& type)
{
    switch (type.storage) {
    case MerloStorage::kReal: return "double";
    case MerloStorage::kInteger: return "int";
    case MerloStorage::kString: return "VornSTR";
    case MerloStorage::kBoolean: return "VornBoolean";
    case MerloStorage::kLogical: return "VornLogical";
    case MerloStorage::kBinary: return "VornBinarySTR";
    case MerloStorage::kAggregate:
        if (type.builtin) {
            size_t of = type.registered.find("Of");
            return type.registered.substr(0, of + 2) + builtinElement(type.registered.substr(of + 2));
        }
        return type.registered;
    default: return type.name;
    }
}

bool merlo_emit_tables(const MerloSchema& schema, MerloFiles& files, std::string& error)
{
    std::string s = merlo_banner(schema) + "#include \"merlo/classes/merlo_schema_tables.h\"\n\n";
    s += "const MerloDefTypeRow merlo_schema_def_types[] = {\n";
    size_t defTypes = 0;
    for (const MerloDefinedType& d : schema.definedTypes) {
        MerloResolvedType value;
        if (!merlo_resolve_type(schema, MerloTypeRef{{}, d.name}, value, error)) return false;
        // Declared as another defined type only when written as that type's bare name.
        bool overDefined = d.underlying.levels.empty() && schema.definedType(d.underlying.name);
        s += "    {" + quoted(d.name) + ", " + quoted(merlo_domain_name_of(value)) + ", " +
             (overDefined ? quoted(d.underlying.name) : "nullptr") + "},\n";
        ++defTypes;
    }
    if (!defTypes) s += "    {nullptr, nullptr, nullptr},\n";
    s += "};\nconst size_t merlo_schema_def_type_count = " + std::to_string(defTypes) + ";\n\n";

    s += "const MerloAttributeRow merlo_schema_optionals[] = {\n";
    size_t optionals = 0;
    for (const MerloEntity& e : schema.entities)
        for (const MerloAttribute& a : e.attributes)
            if (a.optional) {
                s += "    {" + quoted(e.name) + ", " + quoted(a.name) + "},\n";
                ++optionals;
            }
    if (!optionals) s += "    {nullptr, nullptr},\n";
    s += "};\nconst size_t merlo_schema_optional_count = " + std::to_string(optionals) + ";\n\n";

    s += "const char* const merlo_schema_abstracts[] = {\n";
    size_t abstracts = 0;
    for (const MerloEntity& e : schema.entities)
        if (e.abstract) {
            s += "    " + quoted(e.name) + ",\n";
            ++abstracts;
        }
    if (!abstracts) s += "    nullptr,\n";
    s += "};\nconst size_t merlo_schema_abstract_count = " + std::to_string(abstracts) + ";\n\n";

    s += "const MerloRefinementRow merlo_schema_refinements[] = {\n";
    size_t refinements = 0;
    for (const MerloEntity& e : schema.entities)
        for (const MerloRedeclaration& r : e.redeclarations) {
            MerloResolvedType to;
            if (!merlo_resolve_type(schema, r.type, to, error)) return false;
            s += "    {" + quoted(e.name) + ", " + quoted(r.entity) + ", " + quoted(r.attribute) + ", " +
                 quoted(merlo_domain_name_of(to)) + "},\n";
            ++refinements;
        }
    if (!refinements) s += "    {nullptr, nullptr, nullptr, nullptr},\n";
    s += "};\nconst size_t merlo_schema_refinement_count = " + std::to_string(refinements) + ";\n\n";

    // Nested aggregates of primitives belong to the dictionary extensions, the others to the schema.
    std::vector<std::string> own, nested;
    for (const MerloGroup& g : schema.groups)
        for (const MerloUnit& u : g.units)
            for (const std::string& a : u.aggregates) {
                MerloAggregateClass c;
                if (!merlo_aggregate_class(schema, a, c, error)) return false;
                (c.elementSchemaType.empty() ? nested : own).push_back(a);
            }
    auto nameList = [&](const char* table, const std::vector<std::string>& names) {
        s += std::string("const char* const ") + table + "[] = {\n";
        for (const std::string& n : names) s += "    " + quoted(n) + ",\n";
        if (names.empty()) s += "    nullptr,\n";
        s += "};\nconst size_t " + std::string(table) + "_count = " + std::to_string(names.size()) + ";\n\n";
    };
    nameList("merlo_schema_aggregates", own);
    nameList("merlo_extension_aggregates", nested);

    std::vector<std::pair<std::string, std::string>> shortNames;
    for (const MerloEntity& e : schema.entities)
        if (!e.shortName.empty()) shortNames.emplace_back(e.name, e.shortName);
    std::sort(shortNames.begin(), shortNames.end());
    s += "const MerloShortNameRow merlo_embedded_short_names[] = {\n";
    for (const auto& [longName, shortName] : shortNames) s += "    {" + quoted(longName) + ", " + quoted(shortName) + "},\n";
    if (shortNames.empty()) s += "    {nullptr, nullptr},\n";
    s += "};\nconst size_t merlo_embedded_short_name_count = " + std::to_string(shortNames.size()) + ";\n";
    files["merlo/classes/merlo_schema_tables.cpp"] = s;
    return true;
}
