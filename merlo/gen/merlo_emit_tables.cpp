// Emits the compiled-in schema tables: defined types, optional attributes, abstract entities, refinements,
// other protocols' attribute orders, aggregates, short names.
#include <algorithm>
#include <cstdio>
#include <map>

#include "merlo/gen/merlo_emit.h"

namespace {

// Writes the schema's data as C++ source in two forms: plain name tables, and row tables in which
// dictionary objects have row numbers and point to one another by number. merlo_emit_tables builds
// the whole text, doing the name tables itself and leaving the rows to emitRowTables. There each
// schema is staged as a RowSchema and emitRowSchema appends it to a RowTables, which carries row
// counts and known domains from one schema to the next. The extension schema must go before the
// merged one, whose defined types and refinements are objects of its domains.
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


// ---- Dictionary designs in table form ----

// Registered names of the built-in domain slots, written -k (k = index + 1) in the tables.
const char* const kBuiltinSlots[43] = {
    "VornAttribute", "ListOfint", "ListOfdouble", "ListOffloat", "ListOfVornSTR", "ListOfVornBoolean",
    "ListOfVornObject", "ArrayOfint", "ArrayOfdouble", "ArrayOffloat", "ArrayOfVornSTR", "ArrayOfVornBoolean",
    "ArrayOfVornObject", "SetOfint", "SetOfdouble", "SetOffloat", "SetOfVornSTR", "SetOfVornBoolean",
    "SetOfVornObject", "BagOfint", "BagOfdouble", "BagOffloat", "BagOfVornSTR", "BagOfVornBoolean",
    "BagOfVornObject", "VornSTR", "VornDomain", "VornStructure", "ListOfVornAttribute", "ListOfVornDomain",
    "VornPtrList", "VornPtrBag", "VornPtrSet", "VornPtrArray", "double", "int", "VornBoolean", "VornBinarySTR",
    "VornLogical", "VornEnum", "VornEnumList", "VornUnion", "VornEnumSet"};

// The identifier prefixes of the three schemas, as the OID index keys its blocks.
const char* const kOidPrefixes[13] = {
    "00000000" "0000002c" "027e6600" "000b3104" "00000000", "00000000" "0000002d" "19be2f00" "00709c0c" "00000000",
    "00807105" "6100002e" "85f11a00" "004f1b03" "00000000", "0280a095" "85000038" "f387be00" "00660200" "00000000",
    "00807105" "6100002d" "9a645200" "002e5102" "00000000", "0280a095" "85000039" "34024600" "004ea701" "00000000",
    "01000004" "d200003a" "e5aedc00" "00162e01" "00000000", "01000004" "d2000062" "32421f00" "002a1000" "00000000",
    "01000004" "d2000062" "32421f00" "002a1001" "00000000", "01000004" "d2000062" "32421f00" "002a1002" "00000000",
    "01000004" "d2000062" "32421f00" "002a1005" "02000000", "01000004" "d2000062" "32421f00" "002a1003" "00000000",
    "01000004" "d2000062" "32421f00" "002a1004" "00000000"};

// Gives the 1-based place of a name in kBuiltinSlots, or 0 when it is not there, which callers
// test as false. Starting at 1 keeps -k clear of row number 0: VornAttribute is -1 and VornSTR, in
// 26th place, is -26. The numbers follow the array's order, so moving an entry renumbers the
// references written from it.
int builtinSlot(const std::string& name)
{
    for (int k = 0; k < 43; ++k)
        if (name == kBuiltinSlots[k]) return k + 1;
    return 0;
}

// A domain waiting to be given rows. Attribute order matters, since rows and list elements are
// numbered in that order; an aggregate has a single attribute, named after its element and typed
// with the element's domain.
struct RowDomain {
    std::string name;
    std::vector<std::string> supers;
    std::vector<std::pair<std::string, std::string>> attributes;  // name, domain
};

// A defined type: its underlying domain and the defined type it is declared as (empty when none).
struct RowDefType {
    std::string name, value, definedAs;
};

// An attribute redeclared by a subtype: the subtype, the entity and attribute it redeclares, and the
// narrowed domain, and the attribute's own domain for a narrowed one that is no domain of the tables;
// a derived one has no value domain.
struct RowRefinement {
    std::string by, entity, attribute, to, own;
    bool derived = false;
};

// One schema staged by name, before any row numbers exist. The prefixes are used up in the order
// given, and together they must hold at least as many objects as the schema produces.
struct RowSchema {
    std::string name;
    uint32_t pass;
    std::vector<RowDomain> domains;
    std::vector<std::pair<std::string, std::string>> optionals;  // entity, attribute
    std::vector<std::pair<int, uint32_t>> prefixes;               // prefix row, objects it may take
    std::vector<RowRefinement> refinements;
    std::vector<RowDefType> defTypes;
    std::vector<std::pair<std::string, std::vector<std::string>>> domainLists;  // named lists of domains
    uint32_t shortNameEnd = 0;  // one past its last short-name row
};

// The header section of every exchange file: six entities without supertypes.
RowSchema headerSchema()
{
    const std::string s = "VornSTR", l = "ListOfVornSTR";
    auto entity = [](const char* name, std::vector<std::pair<std::string, std::string>> attributes) {
        return RowDomain{name, {"VornStructure"}, std::move(attributes)};
    };
    // The prefix counts fit exactly. There are 17 attributes, 6 attribute lists, 1 list of
    // optionals, 6 lists of supertypes and 6 domains, 36 objects in all, and 19 + 11 + 6 = 36. One
    // more attribute would make emitRowSchema fail until a count is raised.
    return RowSchema{
        "header_section_schema",
        1,
        {entity("file_description", {{"description", l}, {"implementation_level", s}}),
         entity("file_name", {{"name", s}, {"time_stamp", s}, {"author", l}, {"organization", l},
                              {"preprocessor_version", s}, {"originating_system", s}, {"authorisation", s}}),
         entity("file_schema", {{"schema_identifiers", l}}),
         entity("section_language", {{"section", s}, {"default_language", s}}),
         entity("section_context", {{"section", s}, {"context_identifiers", l}}),
         entity("file_population", {{"governing_schema", s}, {"determination_method", s},
                                    {"governed_sections", "SetOfVornSTR"}})},
        {{"section_language", "section"}, {"section_context", "section"}, {"file_population", "governed_sections"}},
        {{4, 19}, {5, 11}, {6, 6}},
        {},
        {},
        {},
        0};
}


// The dictionary's extension types: nested aggregates of primitives (two deep for every pair of kinds,
// three deep within one kind), one list of arrays, and the defined-type and refinement entities with
// their collections.
RowSchema extensionSchema()
{
    const char* kinds[4][2] = {{"ListOf", "VornPtrList"}, {"SetOf", "VornPtrSet"}, {"BagOf", "VornPtrBag"},
                               {"ArrayOf", "VornPtrArray"}};
    const char* inner[4] = {"ListOf", "ArrayOf", "SetOf", "BagOf"};
    const char* elements[6][2] = {{"Integer", "int"}, {"Double", "double"}, {"Float", "float"},
                                  {"String", "VornSTR"}, {"Boolean", "VornBoolean"}, {"VornObject", "VornObject"}};
    // The counts fit exactly here too, 480 + 4 + 20 + 8 = 512. The 127 domains have 131 attributes
    // between them and need one attribute list, one supertype list and one domain row each: 131 +
    // 3 * 127 = 512. A domain added below needs more room here.
    RowSchema schema{"divazizu_extensions", 0, {}, {}, {{0, 480}, {1, 4}, {2, 20}, {3, 8}}, {}, {}, {}, 0};
    auto aggregate = [&](const std::string& name, const char* super, const std::string& element,
                         const std::string& type) { schema.domains.push_back(RowDomain{name, {super}, {{element, type}}}); };
    for (const auto& outer : kinds) {
        // Two deep, the element is a built-in slot, whose name uses the store's word.
        // SetOfListOfDouble derives from VornPtrSet and has an attribute ListOfDouble of domain
        // ListOfdouble, slot 3.
        for (const char* in : inner)
            for (const auto& e : elements)
                aggregate(outer[0] + std::string(in) + e[0], outer[1], in + std::string(e[0]), in + std::string(e[1]));
        for (const auto& e : elements) {
            // Three deep, the element is itself a domain of this schema: ListOfListOfListOfDouble
            // holds ListOfListOfDouble, made by the loop above under that same name. The order of
            // the two loops does not matter for this, as emitRowSchema numbers the domains before
            // it looks one up.
            std::string two = outer[0] + std::string(outer[0]) + e[0];
            aggregate(outer[0] + two, outer[1], two, two);
        }
    }
    aggregate("ListOfListOfArrayOfDouble", "VornPtrList", "ListOfArrayOfDouble", "ListOfArrayOfDouble");
    // emitRowSchema writes references under these attribute names, such as vorn_def and
    // refined_by, so a name changed here has to change there too.
    schema.domains.push_back(
        RowDomain{"VornDefType", {"VornStructure"}, {{"name", "VornSTR"}, {"vorn_def", "VornDomain"}, {"express_def", "VornDefType"}}});
    schema.domains.push_back(RowDomain{
        "VornRefined", {"VornStructure"}, {{"refined_att", "VornAttribute"}, {"refined_by", "VornDomain"}, {"refined_to", "VornDomain"}}});
    aggregate("ListOfVornDefType", "VornPtrList", "VornDefType", "VornDefType");
    aggregate("ListOfVornRefined", "VornPtrList", "VornRefined", "VornRefined");
    aggregate("BagOfVornStructure", "VornPtrBag", "VornStructure", "VornStructure");
    aggregate("SetOfVornStructure", "VornPtrSet", "VornStructure", "VornStructure");
    return schema;
}

std::string cstr(const char* text) { return text ? quoted(text) : "nullptr"; }

// Rows of the schemas written so far: one table set, each schema's rows after the previous one's.
struct RowTables {
    std::string objects, refs, strings, schemas;
    size_t objectCount = 0, refCount = 0, stringCount = 0, schemaCount = 0;
    std::map<std::string, size_t> domainRow;  // domains of the schemas written, by name
};

// Appends one schema as object, reference and string rows, kinds grouped (refinements, defined types,
// attributes, attribute lists, domain lists, domains) so references and strings come out sorted by owner.
// A domain is looked up in the schema, then in the schemas before it, then among the built-in slots.
bool emitRowSchema(const RowSchema& schema, RowTables& out, std::string& error)
{
    // An object row held back until its prefix and serial are known. domain is a row number, or -k
    // for a built-in slot; count is the length of a list and 0 for other kinds.
    struct Object {
        int domain;
        uint32_t count;
        std::string name;
    };
    const size_t base = out.objectCount;
    std::vector<Object> objects;
    // Works on a copy, in which this schema's domains replace earlier ones of the same name.
    // out.domainRow takes them up at the end, once nothing more can fail.
    std::map<std::string, size_t> domainRow = out.domainRow;
    size_t attributes = 0;
    for (const RowDomain& d : schema.domains) attributes += d.attributes.size();
    // Row numbers are worked out before any row is written, because attributes refer to domains
    // that come later. For the header schema, after 512 extension rows, attributes start at 512
    // and attribute lists at 529, the optionals list is 535, supertype lists start at 536 and
    // domains at 542. These sums must match the order and number of the push_back calls below,
    // including the optionals list that exists only when there are optionals.
    const size_t firstDefType = base + schema.refinements.size();
    const size_t firstAttribute = firstDefType + schema.defTypes.size();
    size_t lists = schema.domains.size() + (schema.optionals.empty() ? 0 : 1);
    size_t domainListCount = schema.domains.size() + schema.domainLists.size();
    size_t firstDomain = firstAttribute + attributes + lists + domainListCount;
    for (size_t i = 0; i < schema.domains.size(); ++i) domainRow[schema.domains[i].name] = firstDomain + i;
    // Keyed by entity as well as attribute, since names repeat across entities: the header schema
    // has a section in two of them.
    std::map<std::pair<std::string, std::string>, size_t> attributeRow;
    std::map<std::string, size_t> defTypeRow;
    for (size_t i = 0; i < schema.defTypes.size(); ++i) defTypeRow[schema.defTypes[i].name] = firstDefType + i;
    size_t at = firstAttribute;
    for (const RowDomain& d : schema.domains)
        for (const auto& attribute : d.attributes) attributeRow[{d.name, attribute.first}] = at++;

    // On success value is a row number or a negative slot, as text ready for a reference row.
    // domainRow already holds both own and earlier domains, so a domain in the tables wins over a
    // built-in slot of that name.
    auto valueOf = [&](const std::string& name, std::string& value) {
        auto own = domainRow.find(name);
        if (own != domainRow.end()) return value = std::to_string(own->second), true;
        if (int k = builtinSlot(name)) return value = std::to_string(-k), true;
        error = schema.name + ": no domain " + name;
        return false;
    };
    // The number of the object being prepared. It moves on with push_back, so an object's
    // references and strings have to be written before it is pushed.
    auto row = [&] { return base + objects.size(); };
    auto ref = [&](size_t owner, const char* attribute, size_t element, const std::string& value) {
        out.refs += "    {" + std::to_string(owner) + ", 0, " + cstr(attribute) + ", " + std::to_string(element) + ", " +
                    value + "},\n";
        ++out.refCount;
    };
    auto str = [&](size_t owner, const std::string& value) {
        out.strings += "    {" + std::to_string(owner) + ", 0, \"name\", 0, 0, " + quoted(value) + "},\n";
        ++out.stringCount;
    };
    auto domainOf = [&](const std::string& name, int& domain) {
        std::string value;
        if (!valueOf(name, value)) return false;
        return domain = std::stoi(value), true;
    };

    for (const RowRefinement& r : schema.refinements) {
        auto attribute = attributeRow.find({r.entity, r.attribute});
        std::string by;
        if (attribute == attributeRow.end())
            return error = schema.name + ": no attribute " + r.entity + "." + r.attribute, false;
        int domain;
        if (!valueOf(r.by, by) || !domainOf("VornRefined", domain)) return false;
        // Our dictionary reads a refinement without "refined_to" as a derived attribute.
        std::string to;
        // A derived attribute skips both lookups. Otherwise the narrowed domain is used if it can
        // be found, and the attribute's own domain if not. A failed first lookup leaves a message
        // in error even when the second succeeds, so callers must go by the return value.
        if (!r.derived && !valueOf(r.to, to) && !valueOf(r.own, to)) return false;
        ref(row(), "refined_att", 0, std::to_string(attribute->second));
        ref(row(), "refined_by", 0, by);
        if (!r.derived) ref(row(), "refined_to", 0, to);
        objects.push_back({domain, 0, ""});
    }
    for (const RowDefType& t : schema.defTypes) {
        std::string value;
        int domain;
        if (!valueOf(t.value, value) || !domainOf("VornDefType", domain)) return false;
        ref(row(), "vorn_def", 0, value);
        // An empty definedAs finds nothing, and the row then has no express_def. The general type
        // may come later in the list, because its number was assigned up front.
        auto general = defTypeRow.find(t.definedAs);
        if (general != defTypeRow.end()) ref(row(), "express_def", 0, std::to_string(general->second));
        str(row(), t.name);
        objects.push_back({domain, 0, ""});
    }
    // The same two loops as those that filled attributeRow; the rows land on the promised numbers
    // only while both walk domains and attributes in one order.
    for (const RowDomain& d : schema.domains)
        for (const auto& [name, domain] : d.attributes) {
            std::string value;
            if (!valueOf(domain, value)) return false;
            ref(row(), "domain", 0, value);
            str(row(), name);
            objects.push_back({-builtinSlot("VornAttribute"), 0, ""});
        }
    // next walks the attribute rows again in their order, giving each domain's list a consecutive
    // run. A domain without attributes still gets an empty list, so that the list of domain i is
    // row attributeLists + i.
    size_t attributeLists = row(), next = firstAttribute;
    for (const RowDomain& d : schema.domains) {
        for (size_t i = 0; i < d.attributes.size(); ++i) ref(row(), nullptr, i, std::to_string(next++));
        objects.push_back({-builtinSlot("ListOfVornAttribute"), uint32_t(d.attributes.size()), ""});
    }
    // The optionals share the list domain of ordinary attribute lists and are told apart by the
    // name. Elements point to attribute rows, so an entry must name an attribute declared by that
    // very entity, not an inherited one.
    if (!schema.optionals.empty()) {
        for (size_t i = 0; i < schema.optionals.size(); ++i) {
            auto found = attributeRow.find(schema.optionals[i]);
            if (found == attributeRow.end()) return error = schema.name + ": no optional " + schema.optionals[i].second, false;
            ref(row(), nullptr, i, std::to_string(found->second));
        }
        objects.push_back({-builtinSlot("ListOfVornAttribute"), uint32_t(schema.optionals.size()), "_____VORN_OPTIONALS"});
    }
    size_t domainLists = row();
    auto domainList = [&](const std::vector<std::string>& names, const std::string& name) {
        for (size_t i = 0; i < names.size(); ++i) {
            std::string value;
            if (!valueOf(names[i], value)) return false;
            ref(row(), nullptr, i, value);
        }
        objects.push_back({-builtinSlot("ListOfVornDomain"), uint32_t(names.size()), name});
        return true;
    };
    // Supertype lists are written first and unnamed, one per domain, so the list of domain i is
    // row domainLists + i; the schema's named lists follow.
    for (const RowDomain& d : schema.domains)
        if (!domainList(d.supers, "")) return false;
    for (const auto& [name, names] : schema.domainLists)
        if (!domainList(names, name)) return false;
    for (size_t i = 0; i < schema.domains.size(); ++i) {
        ref(row(), "listOfSuper", 0, std::to_string(domainLists + i));
        ref(row(), "listOfAttribute", 0, std::to_string(attributeLists + i));
        str(row(), schema.domains[i].name);
        objects.push_back({-builtinSlot("VornDomain"), 0, schema.domains[i].name});
    }
    // Checked before any object row is written, but references and strings are already in out by
    // now. After a failure the table set is unusable and has to be dropped, as emitRowTables does
    // by returning false.
    size_t capacity = 0;
    for (const auto& p : schema.prefixes) capacity += p.second;
    if (capacity < objects.size())
        return error = schema.name + ": prefixes hold " + std::to_string(capacity) + " objects, not " +
                       std::to_string(objects.size()), false;

    // Fills one prefix before starting the next, with serials from 0 in each. In the header schema
    // the first 19 objects get prefix 4 with serials 0 to 18, the next 11 get prefix 5 and the
    // last 6 get prefix 6.
    at = 0;
    for (const auto& [prefix, count] : schema.prefixes)
        for (uint32_t serial = 0; serial < count && at < objects.size(); ++serial, ++at) {
            const Object& o = objects[at];
            out.objects += "    {" + std::to_string(o.domain) + ", " + std::to_string(prefix) + ", " +
                           std::to_string(serial) + ", " + std::to_string(o.count) + ", 0, " +
                           (o.name.empty() ? "nullptr" : quoted(o.name)) + "},\n";
        }
    out.objectCount += objects.size();
    for (size_t i = 0; i < schema.domains.size(); ++i) out.domainRow[schema.domains[i].name] = firstDomain + i;
    // objectCount has been advanced, so the schema's row stores one past its last object: 512 for
    // the extension schema and 548 for the header, which starts where the extension ends.
    out.schemas += "    {" + quoted(schema.name) + ", " + std::to_string(out.objectCount) + ", " +
                   std::to_string(schema.shortNameEnd) + ", " + std::to_string(schema.pass) + ", 0},\n";
    ++out.schemaCount;
    return true;
}

// The registered name of a type as a domain of the tables.
bool domainName(const MerloSchema& schema, const MerloTypeRef& type, std::string& out, std::string& error)
{
    MerloResolvedType resolved;
    if (!merlo_resolve_type(schema, type, resolved, error)) return false;
    out = merlo_domain_name_of(resolved);
    return true;
}

// The entity that declares an attribute, searching from the named entity up its supertypes.
const MerloEntity* declaringEntity(const MerloSchema& schema, const std::string& from, const std::string& attribute)
{
    std::vector<std::string> todo{from};
    for (size_t i = 0; i < todo.size(); ++i) {
        const MerloEntity* e = schema.entity(todo[i]);
        if (!e) continue;
        for (const MerloAttribute& a : e->attributes)
            if (a.name == attribute) return e;
        todo.insert(todo.end(), e->supertypes.begin(), e->supertypes.end());
    }
    return nullptr;
}

// The merged schema of the data file: entities, selects, enumerations and the schema's own aggregates as
// domains; defined types and refinements as objects of the extension domains; optional attributes,
// abstract and complex entities as named lists. Its objects fill the prefixes 7, 8, 9, 11, 12, then 10.
bool mergedSchema(const MerloSchema& schema, uint32_t shortNames, RowSchema& out, std::string& error)
{
    // Room for 6 * 4096 = 24576 objects; beyond that emitRowSchema reports an error. shortNames
    // becomes the end of this schema's short-name rows.
    out = RowSchema{schema.name, 1, {}, {}, {{7, 4096}, {8, 4096}, {9, 4096}, {11, 4096}, {12, 4096}, {10, 4096}},
                    {}, {}, {}, shortNames};
    std::vector<std::string> abstracts, complexes;
    for (const MerloEntity& e : schema.entities) {
        RowDomain d{e.name, e.bases(), {}};
        if (d.supers.empty()) d.supers.push_back("VornStructure");
        for (const MerloAttribute& a : e.attributes) {
            std::string type;
            if (!domainName(schema, a.type, type, error)) return false;
            d.attributes.emplace_back(a.name, type);
            if (a.optional) out.optionals.emplace_back(e.name, a.name);
        }
        // The entity that r names may only inherit the attribute, while attribute rows exist for
        // declaring entities, so the refinement is moved to the declaring one. A redeclaration
        // whose attribute is found nowhere up the supertypes adds no row.
        for (const MerloRedeclaration& r : e.redeclarations)
            if (const MerloEntity* declaring = declaringEntity(schema, r.entity, r.attribute)) {
                const MerloAttribute* own = nullptr;
                for (const MerloAttribute& a : declaring->attributes)
                    if (a.name == r.attribute) own = &a;
                std::string to, ownType;
                if (!domainName(schema, r.type, to, error) || !domainName(schema, own->type, ownType, error)) return false;
                out.refinements.push_back({e.name, declaring->name, r.attribute, to, ownType, r.derived});
            }
        if (e.abstract) abstracts.push_back(e.name);
        if (e.isComplex()) complexes.push_back(e.name);
        out.domains.push_back(std::move(d));
    }
    for (const MerloSelect& sel : schema.selects) {
        // A select becomes a union with one attribute per alternative, its name prefixed with an
        // underscore: an alternative point gives _point, typed with point's resolved domain.
        RowDomain d{sel.name, {"VornUnion"}, {}};
        for (const std::string& alternative : sel.alternatives) {
            std::string type;
            if (!domainName(schema, MerloTypeRef{{}, alternative}, type, error)) return false;
            d.attributes.emplace_back("_" + alternative, type);
        }
        // Alternatives unknown: any entity instance is taken rather than lost.
        if (sel.alternatives.empty()) d.attributes.emplace_back("_VornStructure", "VornStructure");
        out.domains.push_back(std::move(d));
    }
    for (const MerloEnumeration& en : schema.enumerations) {
        // Enumeration values are kept as attributes in the order the schema lists them, with int
        // as the domain of each.
        RowDomain d{en.name, {"VornEnum"}, {}};
        for (const std::string& value : en.values) d.attributes.emplace_back(value, "int");
        out.domains.push_back(std::move(d));
    }
    for (const MerloGroup& g : schema.groups)
        for (const MerloUnit& u : g.units)
            for (const std::string& a : u.aggregates) {
                MerloAggregateClass c;
                if (!merlo_aggregate_class(schema, a, c, error)) return false;
                if (c.elementSchemaType.empty()) continue;  // nested over a primitive: an extension domain
                // Cuts after the first Of, so ListOfpoint has the element point and
                // ListOfListOfpoint the element ListOfpoint. An inner aggregate is used under its
                // own name, which has to be a known domain too; other elements go through
                // domainName.
                std::string element = a.substr(a.find("Of") + 2), type = element;
                if (!c.elementIsAggregate && !domainName(schema, MerloTypeRef{{}, element}, type, error)) return false;
                out.domains.push_back(RowDomain{a, {c.form}, {{element, type}}});
            }
    for (const MerloDefinedType& t : schema.definedTypes) {
        std::string value;
        if (!domainName(schema, MerloTypeRef{{}, t.name}, value, error)) return false;
        // Only a bare name counts: a type declared as length points to length, while a list of
        // length has levels and leaves definedAs empty. merlo_emit_tables makes the same test, and
        // the two should change together.
        bool overDefined = t.underlying.levels.empty() && schema.definedType(t.underlying.name);
        out.defTypes.push_back({t.name, value, overDefined ? t.underlying.name : ""});
    }
    out.domainLists = {{"_____VORN_ABSTRACT", abstracts}, {"_____VORN_COMPLEX", complexes}};
    return true;
}

bool emitRowTables(const MerloSchema& schema, uint32_t shortNameCount, std::string& s, std::string& error)
{
    s += "\nconst char* const merlo_embedded_builtin_names[43] = {\n";
    for (const char* name : kBuiltinSlots) s += "    " + quoted(name) + ",\n";
    s += "};\n\nconst MerloEmbeddedOidPrefix merlo_embedded_oid_prefixes[13] = {\n";
    // Each prefix is 40 hex digits, taken two at a time; %.2s stops after a pair. The longest
    // piece, a comma, a space and 0x with two digits, is 6 characters and fits byte with its
    // terminator.
    for (const char* hex : kOidPrefixes) {
        s += "    {{";
        for (int i = 0; i < 20; ++i) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "%s0x%.2s", i ? ", " : "", hex + 2 * i);
            s += byte;
        }
        s += "}},\n";
    }
    s += "};\n";
    // Writes one table set under the given name, its rows in an anonymous namespace under the suffix.
    auto tableSet = [&](const RowTables& rows, const std::string& name, const std::string& suffix, const char* shortNames,
                        size_t shortNameCount) {
        s += "\nnamespace {\n\nconst MerloEmbeddedSchemaRow merlo_embedded_schema_table" + suffix + "[] = {\n" + rows.schemas +
             "};\nconst MerloEmbeddedObjectRow merlo_embedded_object_table" + suffix + "[] = {\n" + rows.objects +
             "};\nconst MerloEmbeddedRefRow merlo_embedded_ref_table" + suffix + "[] = {\n" + rows.refs +
             "};\nconst MerloEmbeddedStringRow merlo_embedded_string_table" + suffix + "[] = {\n" + rows.strings +
             "};\n\n}  // namespace\n\n";
        s += "const MerloEmbeddedTables " + name + " = {merlo_embedded_schema_table" + suffix + ", " +
             std::to_string(rows.schemaCount) + ", merlo_embedded_object_table" + suffix + ", " +
             std::to_string(rows.objectCount) + ", merlo_embedded_ref_table" + suffix + ", " + std::to_string(rows.refCount) +
             ", merlo_embedded_string_table" + suffix + ", " + std::to_string(rows.stringCount) +
             ", merlo_embedded_oid_prefixes, 13, " + shortNames + ", " + std::to_string(shortNameCount) + "};\n";
    };
    RowTables small;
    if (!emitRowSchema(extensionSchema(), small, error) || !emitRowSchema(headerSchema(), small, error)) return false;
    tableSet(small, "merlo_embedded_tables", "", "nullptr", 0);
    // The full set begins as a copy of the small one, so extension and header rows have the same
    // numbers in both sets and the merged schema starts at row 548.
    RowTables all = small;
    RowSchema merged;
    if (!mergedSchema(schema, shortNameCount, merged, error) || !emitRowSchema(merged, all, error)) return false;
    tableSet(all, "merlo_embedded_all_tables", "_all", "merlo_embedded_short_names", shortNameCount);
    return true;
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
        // A built-in aggregate is registered with the schema's word, which is exchanged for the
        // store's: ListOfDouble becomes ListOfdouble. Other aggregates keep their registered name.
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
    // An array needs at least one element, so an empty table gets a row of null pointers while its
    // count stays 0. Readers must go by the count; the tables below do the same.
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
    // Unlike mergedSchema, this keeps the entity as the redeclaration names it and does not look
    // up where the attribute is declared. The type is resolved for derived attributes too and can
    // fail there, although their row gets nullptr.
    for (const MerloEntity& e : schema.entities)
        for (const MerloRedeclaration& r : e.redeclarations) {
            MerloResolvedType to;
            if (!merlo_resolve_type(schema, r.type, to, error)) return false;
            s += "    {" + quoted(e.name) + ", " + quoted(r.entity) + ", " + quoted(r.attribute) + ", " +
                 (r.derived ? std::string("nullptr") : quoted(merlo_domain_name_of(to))) + "},\n";
            ++refinements;
        }
    if (!refinements) s += "    {nullptr, nullptr, nullptr, nullptr},\n";
    s += "};\nconst size_t merlo_schema_refinement_count = " + std::to_string(refinements) + ";\n\n";

    s += "const MerloFileOrderRow merlo_schema_file_orders[] = {\n";
    size_t orderRows = 0;
    // One row per resolved place, in the order merlo_resolve_file_order returned them; the
    // sequence of rows is what carries the order, as no row has an index.
    for (const MerloEntity& e : schema.entities)
        for (const MerloFileOrder& order : e.fileOrders) {
            std::vector<MerloAttributePlace> places;
            if (!merlo_resolve_file_order(schema, e, order, places, error)) return false;
            for (const MerloAttributePlace& p : places) {
                s += "    {" + quoted(e.name) + ", " + quoted(order.protocol) + ", " + quoted(p.entity) + ", " +
                     quoted(p.attribute) + "},\n";
                ++orderRows;
            }
        }
    if (!orderRows) s += "    {nullptr, nullptr, nullptr, nullptr},\n";
    s += "};\nconst size_t merlo_schema_file_order_count = " + std::to_string(orderRows) + ";\n\n";

    // Nested aggregates of primitives belong to the dictionary extensions, the others to the schema.
    std::vector<std::string> own, nested;
    // An empty elementSchemaType marks nesting over a primitive, the same test by which
    // mergedSchema leaves those aggregates out.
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
    // Comes after the short-name table because the full table set refers to it and its length. The
    // file is stored below only if this succeeds.
    if (!emitRowTables(schema, uint32_t(shortNames.size()), s, error)) return false;
    files["merlo/classes/merlo_schema_tables.cpp"] = s;
    return true;
}
