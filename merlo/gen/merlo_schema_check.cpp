// Consistency checks of a read schema: every name defined, every type registered once, fields spellable.
#include "merlo/gen/merlo_schema_check.h"

#include <map>
#include <set>

#include "merlo/gen/merlo_type_resolve.h"

namespace {

// Checks a schema that has been parsed and indexed, stopping at the first fault and leaving its
// message in the shared error string. The passes run in a fixed order: entities, then selects,
// then the registration table. The first pass also collects the aggregates that attributes use,
// and the last one demands a registration for each of them. The recursive helpers dereference
// their base lookups without a null test, so they may run only once all base names are known to
// exist.
struct Checker {
    const MerloSchema& s;
    std::string& error;

    bool fail(int line, const std::string& what)
    {
        error = s.dataFile + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    // No entity may reach itself through its supertypes.
    bool acyclic(const MerloEntity& e, std::set<std::string>& path)
    {
        // The set holds just the entities on the current walk down from the starting one, so a
        // failed insert means the walk has come back to an entity it is still inside.
        if (!path.insert(e.name).second) return fail(e.line, "supertype cycle through " + e.name);
        for (const std::string& b : e.bases())
            if (!acyclic(*s.entity(b), path)) return false;
        // Leaving the entity removes it again, so that a diamond is not taken for a cycle: if D
        // has bases B and C and both have base A, A is entered through B, erased, and entered
        // afresh through C.
        path.erase(e.name);
        return true;
    }

    // Whether `from` has `to` among its supertypes (at any depth).
    bool reaches(const std::string& from, const std::string& to)
    {
        // This recursion has no guard of its own and ends only because the cycle check has passed
        // for every entity before it is called.
        for (const std::string& b : s.entity(from)->bases())
            if (b == to || reaches(b, to)) return true;
        return false;
    }

    bool entities(std::map<std::string, int>& usedAggregates)
    {
        for (const MerloEntity& e : s.entities) {
            for (const std::string& b : e.bases())
                if (!s.entity(b))
                    return fail(e.line, e.name + ": unknown " + (e.isComplex() ? "constituent " : "supertype ") + b);
            if (e.isComplex() && (!e.supertypes.empty() || !e.attributes.empty()))
                return fail(e.line, e.name + ": a complex entity declares no supertype and no attribute");
            std::set<std::string> names, fields;
            for (const MerloAttribute& a : e.attributes) {
                MerloResolvedType r;
                // The resolver's message is already in error; it is copied into the new text
                // before fail overwrites it.
                if (!merlo_resolve_type(s, a.type, r, error))
                    return fail(a.line, e.name + "." + a.name + ": " + error);
                // Built-in aggregates need no unit. emplace keeps the first entry, so a later
                // complaint names the first attribute that used the aggregate.
                if (r.storage == MerloStorage::kAggregate && !r.builtin) usedAggregates.emplace(r.registered, a.line);
                // Both sets cover this entity's own attributes only; inherited names are not
                // compared here.
                if (!names.insert(a.name).second) return fail(a.line, e.name + ": attribute " + a.name + " twice");
                if (!fields.insert(a.cppName).second || merlo_reserved_field_name(a.cppName))
                    return fail(a.line, e.name + "." + a.name + ": field name '" + a.cppName +
                                            "' is not usable in C++; give it a field line in the table");
            }
            for (const MerloFileOrder& order : e.fileOrders) {
                std::vector<MerloAttributePlace> places;
                if (!merlo_resolve_file_order(s, e, order, places, error)) return fail(order.line, error);
            }
            for (const MerloRedeclaration& r : e.redeclarations) {
                MerloResolvedType t;
                if (!s.entity(r.entity) || !merlo_resolve_type(s, r.type, t, error))
                    return fail(e.line, e.name + ": redeclaration of " + r.entity + "." + r.attribute + " names an unknown type");
            }
        }
        // A separate loop, because the walk crosses into other entities whose bases must have been
        // looked up first.
        for (const MerloEntity& e : s.entities) {
            std::set<std::string> path;
            if (!acyclic(e, path)) return false;
        }
        // If a complex entity joins A and B, and B descends from A, then reaches(B, A) is true and
        // the entity is refused, since B already brings A in.
        for (const MerloEntity& e : s.entities)
            for (const std::string& c : e.constituents)
                for (const std::string& other : e.constituents)
                    if (c != other && reaches(other, c))
                        return fail(e.line, e.name + ": constituent " + c + " is a supertype of " + other);
        return true;
    }

    bool selects()
    {
        for (const MerloSelect& sel : s.selects)
            for (const std::string& a : sel.alternatives) {
                MerloResolvedType r;
                // An alternative is a bare name, so it is wrapped in a type reference without
                // levels to go through the same resolver as attribute types.
                if (!merlo_resolve_type(s, MerloTypeRef{{}, a}, r, error))
                    return fail(sel.line, sel.name + ": alternative " + a + ": " + error);
            }
        return true;
    }

    bool units(const std::map<std::string, int>& usedAggregates)
    {
        // Types and aggregates share this one map, so a name may occur only once across both kinds
        // and across all groups.
        std::map<std::string, int> registered;  // type or aggregate name -> line of its unit
        for (const MerloGroup& g : s.groups)
            for (const MerloUnit& u : g.units) {
                if (!u.type.empty()) {
                    if (!s.entity(u.type) && !s.select(u.type) && !s.enumeration(u.type))
                        return fail(u.line, "unit of unknown type " + u.type);
                    if (!registered.emplace(u.type, u.line).second)
                        return fail(u.line, u.type + " is registered twice");
                }
                for (const std::string& a : u.aggregates) {
                    // Only the success of the call matters; the decoded class is not used.
                    MerloAggregateClass c;
                    if (!merlo_aggregate_class(s, a, c, error)) return fail(u.line, error);
                    if (!registered.emplace(a, u.line).second) return fail(u.line, a + " is registered twice");
                }
            }
        for (const MerloEntity& e : s.entities)
            if (!registered.count(e.name)) return fail(e.line, e.name + " is registered by no unit");
        for (const MerloSelect& sel : s.selects)
            if (!registered.count(sel.name)) return fail(sel.line, sel.name + " is registered by no unit");
        for (const MerloEnumeration& en : s.enumerations)
            if (!registered.count(en.name)) return fail(en.line, en.name + " is registered by no unit");
        for (const auto& [a, line] : usedAggregates)
            if (!registered.count(a)) return fail(line, "aggregate " + a + " is used but registered by no unit");
        // Aggregates that select alternatives name.
        for (const MerloSelect& sel : s.selects)
            for (const std::string& alt : sel.alternatives) {
                MerloResolvedType r;
                // The result can be ignored because selects() has already resolved this same
                // alternative successfully.
                merlo_resolve_type(s, MerloTypeRef{{}, alt}, r, error);
                if (r.storage == MerloStorage::kAggregate && !r.builtin && !registered.count(r.registered))
                    return fail(sel.line, "aggregate " + r.registered + " of " + sel.name + " is registered by no unit");
            }
        return true;
    }
};

}  // namespace

bool merlo_schema_check(const MerloSchema& schema, std::string& error)
{
    Checker c{schema, error};
    std::map<std::string, int> used;
    if (schema.groups.empty()) return c.fail(0, "the registration table has no group");
    // Short-circuiting keeps the order: units() relies on the set that entities() fills and on the
    // alternatives that selects() has proved.
    return c.entities(used) && c.selects() && c.units(used);
}
