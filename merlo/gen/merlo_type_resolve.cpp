// What an attribute, alternative or aggregate type of the schema becomes in C++: storage, class and handle.
#include "merlo/gen/merlo_type_resolve.h"

#include <set>

namespace {

// Primitive word -> storage and the word the object store's aggregate classes use for it.
bool primitive(const std::string& word, MerloStorage& storage, std::string& aggregateWord)
{
    // LOGICAL keeps its own storage but shares the Boolean aggregate word, and NUMBER is treated
    // wholly as REAL. LIST OF LOGICAL and LIST OF BOOLEAN therefore end up under the same name,
    // ListOfBoolean.
    struct Row {
        const char* word;
        MerloStorage storage;
        const char* aggregate;
    };
    static const Row kRows[] = {
        {"REAL", MerloStorage::kReal, "Double"},         {"NUMBER", MerloStorage::kReal, "Double"},
        {"INTEGER", MerloStorage::kInteger, "Integer"},  {"STRING", MerloStorage::kString, "String"},
        {"BOOLEAN", MerloStorage::kBoolean, "Boolean"},  {"LOGICAL", MerloStorage::kLogical, "Boolean"},
        {"BINARY", MerloStorage::kBinary, "Binary"},
    };
    // The match is exact and case-sensitive. On a miss both outputs stay as the caller left them,
    // so they may be read only after a true answer.
    for (const Row& r : kRows)
        if (word == r.word) {
            storage = r.storage;
            aggregateWord = r.aggregate;
            return true;
        }
    return false;
}

// Any level word other than LIST, SET and BAG falls through to ArrayOf.
std::string prefixOf(const std::string& level)
{
    return level == "LIST" ? "ListOf" : level == "SET" ? "SetOf" : level == "BAG" ? "BagOf" : "ArrayOf";
}

}  // namespace

// Replaces the name by its definition until no defined type is left, gathering aggregate levels on
// the way. With x defined as SET OF edge_curve, LIST OF x gathers LIST, then SET, and gives class
// ListOfSetOfstp_edge_curve, registered as ListOfSetOfedge_curve.
bool merlo_resolve_type(const MerloSchema& schema, const MerloTypeRef& type, MerloResolvedType& out,
                        std::string& error)
{
    std::vector<std::string> levels = type.levels;
    std::string name = type.name;
    for (int depth = 0; const MerloDefinedType* d = schema.definedType(name); ++depth) {
        // Without a limit a cycle of definitions would loop for ever. Up to 33 defined types in a
        // row are followed; the 34th ends in this error.
        if (depth > 32) {
            error = "defined type " + type.name + " refers to itself";
            return false;
        }
        // The definition's levels lie inside those already gathered, so they go at the end; the
        // class name spells them outermost first.
        levels.insert(levels.end(), d->underlying.levels.begin(), d->underlying.levels.end());
        name = d->underlying.name;
    }
    MerloStorage storage;
    std::string word;
    bool prim = primitive(name, storage, word);
    if (!prim) {
        if (schema.entity(name))
            storage = MerloStorage::kEntity;
        else if (schema.select(name))
            storage = MerloStorage::kSelect;
        else if (schema.enumeration(name))
            storage = MerloStorage::kEnumeration;
        else {
            error = "unknown type " + name;
            return false;
        }
    }
    // Written only once every failure is behind, so a false answer leaves the caller's value
    // untouched.
    out = MerloResolvedType();
    // A scalar: a defined type over STRING gives kString with an empty name, one over an entity
    // gives that entity's name.
    if (levels.empty()) {
        out.storage = storage;
        out.name = prim ? std::string() : name;
        return true;
    }
    std::string prefix;
    for (const std::string& l : levels) prefix += prefixOf(l);
    out.storage = MerloStorage::kAggregate;
    // Only schema types take the stp_ prefix, and only in the class name; over a primitive the
    // class name and the registered name are equal.
    out.name = prefix + (prim ? word : "stp_" + name);
    out.registered = prefix + (prim ? word : name);
    // Two levels over a primitive, such as ListOfListOfDouble, do not count as built in.
    out.builtin = prim && levels.size() == 1;
    return true;
}

// Reverses the naming of merlo_resolve_type: splits the registered name into levels and an
// innermost type, then resolves the whole and its element separately to describe the class.
bool merlo_aggregate_class(const MerloSchema& schema, const std::string& registered, MerloAggregateClass& out,
                           std::string& error)
{
    static const char* const kPrefixes[] = {"ListOf", "SetOf", "BagOf", "ArrayOf"};
    static const char* const kLevels[] = {"LIST", "SET", "BAG", "ARRAY"};
    static const char* const kPrimitiveWords[] = {"Double", "Integer", "String", "Boolean", "Binary"};
    static const char* const kPrimitiveTypes[] = {"REAL", "INTEGER", "STRING", "BOOLEAN", "BINARY"};
    MerloTypeRef ref;
    std::string rest = registered;
    for (bool more = true; more;) {
        more = false;
        for (int i = 0; i < 4; ++i) {
            std::string p = kPrefixes[i];
            // A prefix is peeled only if something remains after it, so a bare "ListOf" keeps its
            // text, gathers no level and is refused below.
            if (rest.compare(0, p.size(), p) == 0 && rest.size() > p.size()) {
                ref.levels.push_back(kLevels[i]);
                rest = rest.substr(p.size());
                more = true;
                break;
            }
        }
    }
    ref.name = rest;
    // Turns the store's word back into a schema word that primitive knows. Since words are shared,
    // Double always comes back as REAL and Boolean as BOOLEAN.
    for (int i = 0; i < 5; ++i)
        if (rest == kPrimitiveWords[i]) ref.name = kPrimitiveTypes[i];
    if (ref.levels.empty()) {
        error = registered + " is not an aggregate name";
        return false;
    }
    MerloResolvedType whole;
    if (!merlo_resolve_type(schema, ref, whole, error)) {
        error = "aggregate " + registered + ": " + error;
        return false;
    }
    if (whole.builtin) {
        error = "aggregate " + registered + " is one of the object store's own";
        return false;
    }
    MerloTypeRef inner = ref;
    // Dropping the outermost level leaves the element type: for ListOfSetOfedge_curve that is SET
    // OF edge_curve.
    inner.levels.erase(inner.levels.begin());
    MerloResolvedType element;
    if (!merlo_resolve_type(schema, inner, element, error)) return false;
    out = MerloAggregateClass();
    out.registered = registered;
    out.className = whole.name;
    // Only a direct enumeration element selects the enumeration form. A set of lists of an
    // enumeration has aggregates as elements, so it is a VornPtrSet with 8-byte elements.
    bool enumElement = element.storage == MerloStorage::kEnumeration;
    static const char* const kPtrForms[] = {"VornPtrList", "VornPtrSet", "VornPtrBag", "VornPtrArray"};
    static const char* const kEnumForms[] = {"VornEnumList", "VornEnumSet", "VornEnumBag", "VornEnumArray"};
    for (int i = 0; i < 4; ++i)
        if (ref.levels[0] == kLevels[i]) out.form = enumElement ? kEnumForms[i] : kPtrForms[i];
    out.width = enumElement ? 4 : 8;
    out.fill = enumElement ? "kOnes" : "kZero";
    out.elementIsAggregate = element.storage == MerloStorage::kAggregate;
    // The element is never a bare primitive here, because one level over a primitive was refused
    // as built in; the name after stp_ is therefore never empty.
    out.elementClass = out.elementIsAggregate ? element.name : "stp_" + element.name;
    MerloStorage unused;
    std::string word;
    // Takes the name as written in the registered name, so a defined type is kept under its own
    // name rather than the type it resolves to.
    out.elementSchemaType = primitive(ref.name, unused, word) ? std::string() : ref.name;
    return true;
}

bool merlo_reserved_field_name(const std::string& name)
{
    // Built once, on the first call. Matching is case-sensitive, so "class" is reserved and
    // "Class" is not.
    static const std::set<std::string> kReserved = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
        "char", "char16_t", "char32_t", "class", "compl", "concept", "const", "constexpr", "const_cast", "continue",
        "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export",
        "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace",
        "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
        "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
        "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
        "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
        "wchar_t", "while", "xor", "xor_eq",
        // VornObject::size, the static handle, and names often defined as macros.
        "size", "s_type", "min", "max"};
    return kReserved.count(name) != 0;
}
