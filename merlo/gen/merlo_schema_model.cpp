// In-memory model of the merged schema data file and its registration table, as the class generator reads them.
#include "merlo/gen/merlo_schema_model.h"

#include <set>

// Spells types out as text, finds schema types by name and checks file orders against an entity's
// inherited attributes. merlo_schema_index fills four maps from name to vector position, and the
// lookups turn such a position into a pointer, or give null for a name the map lacks. Indexing
// must therefore come before any lookup, and growing or reordering a vector afterwards leaves
// positions and earlier pointers stale.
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

// Every attribute of an entity and its supertypes, each declaring entity once.
void collectPlaces(const MerloSchema& schema, const MerloEntity& e, std::set<std::string>& seen,
                   std::vector<MerloAttributePlace>& out)
{
    // An ancestor reached by two routes adds its attributes once. The same test ends the walk on a
    // supertype cycle, which matters because merlo_schema_check resolves file orders before it
    // looks for cycles.
    if (!seen.insert(e.name).second) return;
    for (const std::string& b : e.bases())
        if (const MerloEntity* base = schema.entity(b)) collectPlaces(schema, *base, seen, out);
    for (const MerloAttribute& a : e.attributes) out.push_back({e.name, a.name});
}

}  // namespace

bool merlo_resolve_file_order(const MerloSchema& schema, const MerloEntity& entity, const MerloFileOrder& order,
                              std::vector<MerloAttributePlace>& places, std::string& error)
{
    std::vector<MerloAttributePlace> all;
    std::set<std::string> seen;
    collectPlaces(schema, entity, seen, all);
    const std::string where = entity.name + ", file order of " + order.protocol + ": ";
    places.clear();
    std::set<std::string> named;
    for (const std::string& n : order.attributes) {
        const size_t dot = n.find('.');
        // A bare name leaves the owner empty, which then matches any declaring entity.
        const std::string owner = dot == std::string::npos ? "" : n.substr(0, dot);
        const std::string attribute = dot == std::string::npos ? n : n.substr(dot + 1);
        const MerloAttributePlace* found = nullptr;
        for (const MerloAttributePlace& p : all) {
            if (p.attribute != attribute || (!owner.empty() && p.entity != owner)) continue;
            // The scan goes on after a hit to catch a second one: if a and b both declare x, then
            // "x" stops here while "a.x" finds one place.
            if (found) {
                error = where + n + " is ambiguous; name it as entity.attribute";
                return false;
            }
            found = &p;
        }
        if (!found) {
            error = where + "no attribute " + n;
            return false;
        }
        // The key is always the qualified name, so listing "x" and "a.x" for the same attribute
        // counts as a repeat.
        if (!named.insert(found->entity + "." + found->attribute).second) {
            error = where + n + " named twice";
            return false;
        }
        places.push_back(*found);
    }
    // Each place is distinct and taken from the full list, so equal sizes prove that nothing is
    // missing and the subtraction cannot wrap: 5 attributes with 3 named gives 2 left out.
    if (places.size() != all.size()) {
        error = where + std::to_string(all.size() - places.size()) + " attribute(s) left out";
        return false;
    }
    return true;
}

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
    // One map serves all four kinds, so an entity and a select cannot share a name either.
    std::map<std::string, int> seen;  // every schema type name, once
    auto add = [&](std::map<std::string, size_t>& index, const std::string& n, size_t i, int line) {
        // A failed emplace leaves the stored line alone, which is why the message can still read
        // the first definition's line from the map.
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
