// In-memory model of the merged schema data file and its registration table, as the class generator reads them.
#include "merlo/gen/merlo_schema_model.h"

std::string MerloTypeRef::text() const
{
    std::string s;
    for (const std::string& l : levels) s += l + " OF ";
    return s + name;
}

namespace {

template <class T>
const T* lookup(const std::map<std::string, size_t>& index, const std::vector<T>& items, const std::string& n)
{
    auto it = index.find(n);
    return it == index.end() ? nullptr : &items[it->second];
}

}  // namespace

const MerloEntity* MerloSchema::entity(const std::string& n) const { return lookup(entityIndex, entities, n); }
const MerloSelect* MerloSchema::select(const std::string& n) const { return lookup(selectIndex, selects, n); }
const MerloEnumeration* MerloSchema::enumeration(const std::string& n) const
{
    return lookup(enumIndex, enumerations, n);
}
const MerloDefinedType* MerloSchema::definedType(const std::string& n) const
{
    return lookup(definedIndex, definedTypes, n);
}

bool merlo_schema_index(MerloSchema& schema, std::string& error)
{
    std::map<std::string, int> seen;  // every schema type name, once
    auto add = [&](std::map<std::string, size_t>& index, const std::string& n, size_t i, int line) {
        if (!seen.emplace(n, line).second) {
            error = schema.dataFile + ":" + std::to_string(line) + ": " + n + " is defined twice (first on line " +
                    std::to_string(seen[n]) + ")";
            return false;
        }
        index[n] = i;
        return true;
    };
    for (size_t i = 0; i < schema.definedTypes.size(); ++i)
        if (!add(schema.definedIndex, schema.definedTypes[i].name, i, schema.definedTypes[i].line)) return false;
    for (size_t i = 0; i < schema.selects.size(); ++i)
        if (!add(schema.selectIndex, schema.selects[i].name, i, schema.selects[i].line)) return false;
    for (size_t i = 0; i < schema.enumerations.size(); ++i)
        if (!add(schema.enumIndex, schema.enumerations[i].name, i, schema.enumerations[i].line)) return false;
    for (size_t i = 0; i < schema.entities.size(); ++i)
        if (!add(schema.entityIndex, schema.entities[i].name, i, schema.entities[i].line)) return false;
    return true;
}
