// Emitters of one generated class: its header and its definitions in an implementation shard.
#include <set>

#include "merlo/gen/merlo_emit.h"

namespace {

// Turns one schema class into C++ text: its header, its definitions, the includes those
// definitions need and its registration row. The public functions switch on the class's kind, and
// the helpers above them build the longer pieces. Attribute types pass through resolved(), then
// fieldOf() for the member declaration or classOf() for the class whose header is needed. The
// pieces must agree on names: a row takes the addresses of functions that the header declares and
// the body defines. Nothing is kept between calls; each function returns its text or list.
struct Field {
    std::string type;
    std::string init;
};

// Entities and selects share the default case and are held by pointer to the prefixed class, so an
// entity named point gives stp_point*. An aggregate's resolved name is already its class name and
// takes no prefix.
Field fieldOf(const MerloResolvedType& t)
{
    switch (t.storage) {
    case MerloStorage::kReal: return {"double", "0.0"};
    case MerloStorage::kString: return {"const char*", "nullptr"};
    case MerloStorage::kInteger: return {"int32_t", "0"};
    case MerloStorage::kBoolean:
    case MerloStorage::kLogical: return {"uint8_t", "0"};
    case MerloStorage::kBinary: return {"VornBinary*", "nullptr"};
    // enumerationBody numbers values from 0, so a zero initializer would read as the first value.
    case MerloStorage::kEnumeration: return {"int32_t", "-1"};  // -1: unset
    case MerloStorage::kAggregate: return {t.name + "*", "nullptr"};
    default: return {"stp_" + t.name + "*", "nullptr"};
    }
}

// Takes only types of a schema that has passed its check, since a failure to resolve is not passed
// on to the caller.
MerloResolvedType resolved(const MerloSchema& schema, const MerloTypeRef& ref)
{
    MerloResolvedType r;
    std::string ignored;  // the schema was checked: every type resolves
    merlo_resolve_type(schema, ref, r, ignored);
    return r;
}

// The class name that holds a resolved type's handle, or empty for a primitive.
std::string classOf(const MerloResolvedType& t)
{
    // Enumerations are named here although their fields are plain integers, because the describe
    // function still refers to their handle. Binary gives the empty name, so entityHeader handles
    // it separately.
    switch (t.storage) {
    case MerloStorage::kEntity:
    case MerloStorage::kSelect:
    case MerloStorage::kEnumeration: return "stp_" + t.name;
    case MerloStorage::kAggregate: return t.name;
    default: return std::string();
    }
}

// Base classes are included because deriving from them needs their full definition. Attribute
// classes are only forward declared, as the members are pointers; merlo_body_includes brings in
// their headers for the definitions.
std::string entityHeader(const MerloSchema& schema, const MerloLayout& layout, const MerloEntity& e)
{
    std::string cls = "stp_" + e.name;
    std::string s;
    if (e.bases().empty()) s += "#include \"vorn/core/VornObject.h\"\n";
    for (const std::string& b : e.bases()) s += "#include \"" + merlo_header_path(layout, "stp_" + b) + "\"\n";
    std::set<std::string> declared;
    std::string forward;
    for (const MerloAttribute& a : e.attributes) {
        MerloResolvedType t = resolved(schema, a.type);
        std::string c = t.storage == MerloStorage::kEnumeration ? std::string() : classOf(t);
        if (t.storage == MerloStorage::kBinary) c = "VornBinary";
        // The set lets a class through once, so two attributes of the same type give one
        // declaration.
        if (!c.empty() && declared.insert(c).second) forward += (c == "VornBinary" ? "struct " : "class ") + c + ";\n";
    }
    if (!forward.empty()) s += "\n" + forward;
    s += "\n// Entity " + e.name + (e.isComplex() ? " (complex)" : "") + (e.abstract ? " (abstract)" : "") + ".\n";
    s += "class " + cls;
    // The first base follows a colon and later ones a comma: bases a and b give " : public virtual
    // stp_a, public virtual stp_b". Virtual inheritance keeps a single copy of an ancestor that is
    // reached through several bases.
    const char* sep = " : ";
    for (const std::string& b : e.bases()) {
        s += sep + std::string("public virtual stp_") + b;
        sep = ", ";
    }
    if (e.bases().empty()) s += " : public virtual VornStructure";
    s += " {\npublic:\n    VornTypePtr* classType() const override;\n";
    for (const MerloAttribute& a : e.attributes) {
        Field f = fieldOf(resolved(schema, a.type));
        s += "    " + f.type + " " + a.cppName + " = " + f.init + ";\n";
    }
    // The field stays public beside its getter. Code that reads the field directly may find null
    // or the unresolved-reference marker, both of which merlo_lazy_aggregate deals with.
    for (const MerloAttribute& a : e.attributes)
        if (a.lazy) {
            s += "    // The aggregate of " + a.name + "; an empty one is made on first use.\n";
            s += "    " + fieldOf(resolved(schema, a.type)).type + " get_" + a.cppName + "();\n";
        }
    s += "    static VornTypePtr s_type;\n};\n";
    return s;
}

// Enumerations pass false: they have no instances, so they need no factory or prototype, only a
// describe function. The cast function is declared by the entity case of merlo_emit_class_header,
// as selects register the identity cast instead.
std::string functionDecls(const std::string& cls, bool withClass)
{
    std::string s;
    if (withClass) {
        s += "VornObject* " + cls + "_create(VornDesignSection* section, VornDomain* domain, uint32_t count);\n";
        s += "VornObject* " + cls + "_prototype();\n";
    }
    s += "void " + cls + "_describe(VornTypePtr* handle);\n";
    return s;
}

// Handle, classType, factory and prototype: the same for entity and select classes.
std::string classBasics(const std::string& cls)
{
    std::string s;
    s += "VornTypePtr " + cls + "::s_type = nullptr;\n";
    s += "VornTypePtr* " + cls + "::classType() const { return &s_type; }\n";
    s += "VornObject* " + cls + "_create(VornDesignSection* section, VornDomain* domain, uint32_t count)\n{\n";
    s += "    return vorn_object_factory<" + cls + ">(section, domain, count);\n}\n";
    s += "VornObject* " + cls + "_prototype() { return vorn_static_prototype<" + cls + ">(); }\n";
    return s;
}

// The describe function is written as one chained expression. The optional parts therefore add no
// semicolon of their own, and the statement is closed once at the end.
std::string entityBody(const MerloSchema& schema, const MerloEntity& e)
{
    std::string cls = "stp_" + e.name;
    std::string s = classBasics(cls);
    s += "VornObject* " + cls + "_cast(void* object) { return vorn_virtual_base_cast<" + cls + ">(object); }\n";
    for (const MerloAttribute& a : e.attributes)
        if (a.lazy) {
            std::string type = fieldOf(resolved(schema, a.type)).type;
            // The field is passed by reference, so the made or resolved aggregate is stored in the
            // object and later calls find it.
            s += type + " " + cls + "::get_" + a.cppName + "() { return merlo_lazy_aggregate(this, " + a.cppName +
                 "); }\n";
        }
    s += "void " + cls + "_describe(VornTypePtr* handle)\n{\n";
    s += "    VornType* type = vorn_type_get(handle);\n";
    s += "    auto* p = static_cast<" + cls + "*>(type->prototypeBase());\n";
    // Offsets are left for the generated program to measure on the prototype, because where a
    // virtual base lies depends on the complete object's class.
    s += "    type->addSuper(handle, &VornObject::s_type, vorn_base_offset<" + cls + ", VornObject>(p))\n";
    s += "        .addSuper(handle, &VornStructure::s_type, vorn_base_offset<" + cls + ", VornStructure>(p))\n";
    // All ancestors are listed here, but only direct bases become base domains below. If e derives
    // from b and b from a, the supers are a, b and then e itself, while the only base domain is b.
    for (const std::string& a : merlo_entity_ancestors(schema, e))
        s += "        .addSuper(handle, &stp_" + a + "::s_type, vorn_base_offset<" + cls + ", stp_" + a + ">(p))\n";
    s += "        .addSuper(handle, handle, 0)\n";
    s += "        .setSchema(kMerloSchema)";
    if (e.bases().empty()) s += "\n        .addBaseDomain(&VornStructure::s_type)";
    for (const std::string& b : e.bases()) s += "\n        .addBaseDomain(&stp_" + b + "::s_type)";
    // The schema's name is what gets registered, and the C++ name only locates the member inside
    // the prototype; the two may differ.
    for (const MerloAttribute& a : e.attributes)
        s += "\n        .addAttribute(" + merlo_handle_of(resolved(schema, a.type)) + ", \"" + a.name + "\", &p->" +
             a.cppName + ")";
    if (e.isComplex()) s += "\n        .setComplex()";
    s += ";\n}\n";
    return s;
}

// Super offsets are the constant 0 here, unlike in entityBody, because a select class has
// VornUnion as its single, non-virtual base.
std::string selectBody(const MerloSchema& schema, const MerloSelect& sel)
{
    std::string cls = "stp_" + sel.name;
    std::string s = classBasics(cls);
    s += "void " + cls + "_describe(VornTypePtr* handle)\n{\n";
    s += "    VornType* type = vorn_type_get(handle);\n";
    s += "    // Every alternative's value lives in the one value slot.\n";
    s += "    const void* slot = type->prototypeBase();\n";
    s += "    type->addSuper(handle, &VornObject::s_type, 0)\n";
    s += "        .addSuper(handle, &VornUnion::s_type, 0)\n";
    s += "        .addSuper(handle, handle, 0)\n";
    s += "        .setSchema(kMerloSchema)\n";
    s += "        .addSuperDomain(&VornUnion::s_type)";
    // An alternative is registered under its name with a leading underscore, so length_measure
    // becomes "_length_measure". The attributes share one address and differ by name and type
    // handle.
    for (const std::string& a : sel.alternatives)
        s += "\n        .addAttribute(" + merlo_handle_of(resolved(schema, MerloTypeRef{{}, a})) + ", \"_" + a +
             "\", slot)";
    // Alternatives unknown: any entity instance is taken rather than lost.
    if (sel.alternatives.empty()) s += "\n        .addAttribute(&VornStructure::s_type, \"_VornStructure\", slot)";
    s += ";\n    (void)slot;\n}\n";
    return s;
}

std::string enumerationBody(const MerloEnumeration& en)
{
    std::string cls = "stp_" + en.name;
    std::string s = "VornTypePtr " + cls + "::s_type = nullptr;\n";
    s += "void " + cls + "_describe(VornTypePtr* handle)\n{\n";
    s += "    vorn_type_get(handle)\n";
    s += "        ->addSuper(handle, &vorn_type_VornEnum, 0)\n";
    s += "        .addSuperDomain(&vorn_type_VornEnum)\n";
    s += "        .setSchema(kMerloSchema)";
    // The ordinal is the value's position in the schema: the first gets 0, the second 1.
    // Reordering the values changes what a stored number means.
    for (size_t i = 0; i < en.values.size(); ++i)
        s += "\n        .addEnumValue(\"" + en.values[i] + "\", " + std::to_string(i) + ")";
    s += ";\n}\n";
    return s;
}

}  // namespace

std::string merlo_emit_class_header(const MerloSchema& schema, const MerloLayout& layout, const MerloLayout::Class& c)
{
    std::string s = merlo_banner(schema) + "#pragma once\n\n";
    switch (c.kind) {
    case MerloLayout::Kind::kEntity:
        s += entityHeader(schema, layout, *c.entity);
        s += functionDecls(c.name, true);
        s += "VornObject* " + c.name + "_cast(void* object);\n";
        break;
    case MerloLayout::Kind::kSelect:
        s += "#include \"vorn/core/VornAggregate.h\"\n\n// Select " + c.select->name + ".\n";
        s += "class " + c.name + " final : public VornUnion {\npublic:\n";
        s += "    VornTypePtr* classType() const override;\n    static VornTypePtr s_type;\n};\n";
        s += functionDecls(c.name, true);
        break;
    case MerloLayout::Kind::kEnumeration:
        s += "#include \"vorn/core/VornType.h\"\n\n// Enumeration " + c.enumeration->name +
             ": values are stored as 4-byte ordinals, -1 when unset.\n";
        // The struct only carries the type handle; attributes of this type are declared as int32_t
        // by fieldOf.
        s += "struct " + c.name + " {\n    static VornTypePtr s_type;\n};\n";
        s += functionDecls(c.name, false);
        break;
    case MerloLayout::Kind::kAggregate: {
        const MerloAggregateClass& a = c.aggregate;
        s += "#include \"vorn/core/VornAggregate.h\"\n";
        // The element's handle is a template argument of the base class, so a forward declaration
        // would not do.
        s += "#include \"" + merlo_header_path(layout, a.elementClass) + "\"\n\n";
        s += "// Aggregate " + a.registered + ".\n";
        s += "class " + a.className + " final\n    : public VornTypedAggregate<" + a.className + ", " + a.form + ", " +
             std::to_string(a.width) + ", VornFill::" + a.fill + ", &" + a.elementClass + "::s_type> {\npublic:\n";
        // The inherited constructors are what allow merlo_lazy_aggregate to make an empty
        // aggregate with A(0).
        s += "    using VornTypedAggregate::VornTypedAggregate;\n    static VornTypePtr s_type;\n};\n";
        break;
    }
    }
    return s;
}

std::string merlo_emit_class_body(const MerloSchema& schema, const MerloLayout&, const MerloLayout::Class& c)
{
    switch (c.kind) {
    case MerloLayout::Kind::kEntity: return entityBody(schema, *c.entity);
    case MerloLayout::Kind::kSelect: return selectBody(schema, *c.select);
    case MerloLayout::Kind::kEnumeration: return enumerationBody(*c.enumeration);
    // The handle is the one definition an aggregate needs here, since its row is made by the
    // vorn_aggregate_row template and names no functions of the class.
    case MerloLayout::Kind::kAggregate: return "VornTypePtr " + c.name + "::s_type = nullptr;\n";
    }
    return std::string();
}

std::vector<std::string> merlo_body_includes(const MerloSchema& schema, const MerloLayout& layout,
                                             const MerloLayout::Class& c)
{
    // The class's own header comes first. Paths may repeat, for instance when two attributes have
    // the same type, as nothing here removes duplicates.
    std::vector<std::string> out{merlo_header_path(layout, c.name)};
    auto add = [&](const MerloResolvedType& t) {
        std::string cls = classOf(t);
        if (!cls.empty()) out.push_back(merlo_header_path(layout, cls));
    };
    if (c.kind == MerloLayout::Kind::kEntity) {
        // The describe function takes the address of each attribute type's handle, which needs the
        // full class. Primitives have no class and add nothing.
        for (const MerloAttribute& a : c.entity->attributes) add(resolved(schema, a.type));
        for (const MerloAttribute& a : c.entity->attributes)
            if (a.lazy) out.push_back("merlo/classes/merlo_lazy_aggregate.h");
    }
    if (c.kind == MerloLayout::Kind::kSelect)
        for (const std::string& a : c.select->alternatives) add(resolved(schema, MerloTypeRef{{}, a}));
    return out;
}

// The row is positional, so its entries must keep the order of the row type's fields. An entity
// point gives its handle, "point", sizeof(stp_point), then the prototype, create, describe and
// cast functions. The size is worked out where the row is compiled, so that source must include
// the class's header.
std::string merlo_emit_registry_row(const MerloLayout::Class& c, const std::string& name)
{
    const std::string& k = c.name;
    switch (c.kind) {
    case MerloLayout::Kind::kEntity:
        return "    {&" + k + "::s_type, \"" + name + "\", sizeof(" + k + "), &" + k + "_prototype, &" + k +
               "_create, &" + k + "_describe, &" + k + "_cast, nullptr},\n";
    case MerloLayout::Kind::kSelect:
        return "    {&" + k + "::s_type, \"" + name + "\", sizeof(" + k + "), &" + k + "_prototype, &" + k +
               "_create, &" + k + "_describe, &vorn_object_identity_cast, nullptr},\n";
    case MerloLayout::Kind::kEnumeration:
        return "    vorn_enum_row(&" + k + "::s_type, \"" + name + "\", &" + k + "_describe),\n";
    case MerloLayout::Kind::kAggregate: return "    vorn_aggregate_row<" + k + ">(\"" + name + "\"),\n";
    }
    return std::string();
}
