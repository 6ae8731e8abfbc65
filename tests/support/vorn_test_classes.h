// Test helper: small entity classes in the shape of the generated schema classes, registered through
// the same row table and description callbacks, plus domains bound to them so objects can be persistent.
#pragma once

#include <string>
#include <vector>

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_type_rows.h"

// A plain root entity.
class tst_point : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }
    double x = 0.0;
    const char* label = nullptr;
    static inline VornTypePtr s_type = nullptr;
};

// A virtual diamond: d is a b and a c, both an a.
class tst_a : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }
    int32_t a = 0;
    static inline VornTypePtr s_type = nullptr;
};
class tst_b : public virtual tst_a {
public:
    VornTypePtr* classType() const override { return &s_type; }
    double b = 0.0;
    static inline VornTypePtr s_type = nullptr;
};
class tst_c : public virtual tst_a {
public:
    VornTypePtr* classType() const override { return &s_type; }
    int32_t c = 0;
    tst_point* ref = nullptr;
    static inline VornTypePtr s_type = nullptr;
};
class tst_d : public virtual tst_b, public virtual tst_c {
public:
    VornTypePtr* classType() const override { return &s_type; }
    double d = 0.0;
    static inline VornTypePtr s_type = nullptr;
};

// A class with four direct supertypes.
class tst_four : public virtual tst_point, public virtual tst_b, public virtual tst_c, public virtual tst_d {
public:
    VornTypePtr* classType() const override { return &s_type; }
    int32_t four = 0;
    static inline VornTypePtr s_type = nullptr;
};

class SetOftst_point final
    : public VornTypedAggregate<SetOftst_point, VornPtrSet, 8, VornFill::kZero, &tst_point::s_type> {
public:
    using VornTypedAggregate::VornTypedAggregate;
    static inline VornTypePtr s_type = nullptr;
};
class ListOfSetOftst_point final
    : public VornTypedAggregate<ListOfSetOftst_point, VornPtrList, 8, VornFill::kZero, &SetOftst_point::s_type> {
public:
    using VornTypedAggregate::VornTypedAggregate;
    static inline VornTypePtr s_type = nullptr;
};

inline VornTypePtr tst_colour = nullptr;   // enumeration, 4 bytes
inline VornTypePtr tst_shade = nullptr;    // enumeration, 1 byte
inline std::vector<std::string> g_tst_described;  // description callbacks in the order they ran

inline void describe_tst_point(VornTypePtr* h)
{
    g_tst_described.push_back("tst_point");
    VornType* t = vorn_add_supers<tst_point, VornObject, VornStructure, tst_point>(h);
    auto* p = static_cast<tst_point*>(t->prototypeBase());
    t->setSchema("tst_schema")
        .addBaseDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_double, "x", &p->x)
        .addAttribute(&vorn_type_VornSTR, "label", &p->label);
}

inline void describe_tst_a(VornTypePtr* h)
{
    g_tst_described.push_back("tst_a");
    VornType* t = vorn_add_supers<tst_a, VornObject, VornStructure, tst_a>(h);
    auto* p = static_cast<tst_a*>(t->prototypeBase());
    t->setSchema("tst_schema").addBaseDomain(&VornStructure::s_type).addAttribute(&vorn_type_int, "a", &p->a);
}

inline void describe_tst_b(VornTypePtr* h)
{
    g_tst_described.push_back("tst_b");
    VornType* t = vorn_add_supers<tst_b, VornObject, VornStructure, tst_a, tst_b>(h);
    auto* p = static_cast<tst_b*>(t->prototypeBase());
    t->setSchema("tst_schema").addBaseDomain(&tst_a::s_type).addAttribute(&vorn_type_double, "b", &p->b);
}

inline void describe_tst_c(VornTypePtr* h)
{
    g_tst_described.push_back("tst_c");
    // A lookup from inside a description returns at once, without a second pass.
    if (vorn_type_get(&tst_point::s_type) != tst_point::s_type) g_tst_described.push_back("reentered");
    VornType* t = vorn_add_supers<tst_c, VornObject, VornStructure, tst_a, tst_c>(h);
    auto* p = static_cast<tst_c*>(t->prototypeBase());
    t->setSchema("tst_schema")
        .addBaseDomain(&tst_a::s_type)
        .addAttribute(&vorn_type_int, "c", &p->c)
        .addAttribute(&tst_point::s_type, "ref", &p->ref);
}

inline void describe_tst_d(VornTypePtr* h)
{
    g_tst_described.push_back("tst_d");
    // Each direct supertype's chain in turn; the repeated VornObject and tst_a are ignored.
    VornType* t = vorn_add_supers<tst_d, VornObject, VornStructure, tst_a, tst_b, VornObject, VornStructure, tst_a,
                                  tst_c, tst_d>(h);
    auto* p = static_cast<tst_d*>(t->prototypeBase());
    t->setSchema("tst_schema")
        .addBaseDomain(&tst_b::s_type)
        .addBaseDomain(&tst_c::s_type)
        .addAttribute(&vorn_type_double, "d", &p->d);
}

inline void describe_tst_four(VornTypePtr* h)
{
    g_tst_described.push_back("tst_four");
    VornType* t =
        vorn_add_supers<tst_four, VornObject, VornStructure, tst_point, tst_a, tst_b, tst_c, tst_d, tst_four>(h);
    auto* p = static_cast<tst_four*>(t->prototypeBase());
    t->setSchema("tst_schema")
        .addBaseDomain(&tst_point::s_type)
        .addBaseDomain(&tst_b::s_type)
        .addBaseDomain(&tst_c::s_type)
        .addBaseDomain(&tst_d::s_type)
        .addAttribute(&vorn_type_int, "four", &p->four)
        .setComplex();
}

inline void describe_tst_colour(VornTypePtr* h)
{
    g_tst_described.push_back("tst_colour");
    vorn_type_get(h)
        ->addSuper(h, &vorn_type_VornEnum, 0)
        .addSuperDomain(&vorn_type_VornEnum)
        .setSchema("tst_schema")
        .addEnumValue("red", 0)
        .addEnumValue("green", 1)
        .addEnumValue("blue", 2);
}

inline void describe_tst_shade(VornTypePtr* h)
{
    vorn_type_get(h)
        ->addSuper(h, &vorn_type_VornEnum, 0)
        .addSuperDomain(&vorn_type_VornEnum)
        .setSchema("tst_schema")
        .addEnumValue("light", 0)
        .addEnumValue("dark", 1);
}

// Registers the test classes once (after the object store's own types) and completes them.
inline void tst_register_classes()
{
    static bool done = false;
    if (done) return;
    done = true;
    static constexpr VornTypeRow kRows[] = {
        vorn_entity_row<tst_point>("tst_point", &describe_tst_point),
        vorn_aggregate_row<SetOftst_point>("SetOftst_point"),
        vorn_aggregate_row<ListOfSetOftst_point>("ListOfSetOftst_point"),
        vorn_entity_row<tst_a>("tst_a", &describe_tst_a),
        vorn_entity_row<tst_b>("tst_b", &describe_tst_b),
        vorn_entity_row<tst_c>("tst_c", &describe_tst_c),
        vorn_entity_row<tst_d>("tst_d", &describe_tst_d),
        vorn_entity_row<tst_four>("tst_four", &describe_tst_four),
        vorn_enum_row(&tst_colour, "tst_colour", &describe_tst_colour),
        {&tst_shade, "tst_shade", 1, nullptr, nullptr, &describe_tst_shade, nullptr, nullptr},
    };
    vorn_type_registry().add(kRows);
    vorn_type_get(&tst_point::s_type);
}

// A domain bound to a registered type, so that objects of the type made in a section are persistent.
inline VornDomain* tst_bind_domain(VornTypePtr* handle)
{
    VornType* type = vorn_type_get(handle);
    if (!type->boundDomain()) type->bindDomain(new VornDomain());  // kept for the whole test program
    return type->boundDomain();
}
