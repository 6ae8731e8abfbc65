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

template <class T, class Base>
inline void tst_add_super(VornType* type, VornTypePtr* handle, T* prototype)
{
    type->addSuper(handle, &Base::s_type, vorn_base_offset<T, Base>(prototype));
}

inline void describe_tst_point(VornTypePtr* h)
{
    g_tst_described.push_back("tst_point");
    VornType* t = vorn_type_get(h);
    auto* p = static_cast<tst_point*>(t->prototypeBase());
    tst_add_super<tst_point, VornObject>(t, h, p);
    tst_add_super<tst_point, VornStructure>(t, h, p);
    tst_add_super<tst_point, tst_point>(t, h, p);
    t->setSchema("tst_schema")
        .addBaseDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_double, "x", &p->x)
        .addAttribute(&vorn_type_VornSTR, "label", &p->label);
}

inline void describe_tst_a(VornTypePtr* h)
{
    g_tst_described.push_back("tst_a");
    VornType* t = vorn_type_get(h);
    auto* p = static_cast<tst_a*>(t->prototypeBase());
    tst_add_super<tst_a, VornObject>(t, h, p);
    tst_add_super<tst_a, VornStructure>(t, h, p);
    t->setSchema("tst_schema").addBaseDomain(&VornStructure::s_type).addAttribute(&vorn_type_int, "a", &p->a);
}

inline void describe_tst_b(VornTypePtr* h)
{
    g_tst_described.push_back("tst_b");
    VornType* t = vorn_type_get(h);
    auto* p = static_cast<tst_b*>(t->prototypeBase());
    tst_add_super<tst_b, VornObject>(t, h, p);
    tst_add_super<tst_b, VornStructure>(t, h, p);
    tst_add_super<tst_b, tst_a>(t, h, p);
    t->setSchema("tst_schema").addBaseDomain(&tst_a::s_type).addAttribute(&vorn_type_double, "b", &p->b);
}

inline void describe_tst_c(VornTypePtr* h)
{
    g_tst_described.push_back("tst_c");
    VornType* t = vorn_type_get(h);
    // A lookup from inside a description returns at once, without a second pass.
    if (vorn_type_get(&tst_point::s_type) != tst_point::s_type) g_tst_described.push_back("reentered");
    auto* p = static_cast<tst_c*>(t->prototypeBase());
    tst_add_super<tst_c, VornObject>(t, h, p);
    tst_add_super<tst_c, VornStructure>(t, h, p);
    tst_add_super<tst_c, tst_a>(t, h, p);
    t->setSchema("tst_schema")
        .addBaseDomain(&tst_a::s_type)
        .addAttribute(&vorn_type_int, "c", &p->c)
        .addAttribute(&tst_point::s_type, "ref", &p->ref);
}

inline void describe_tst_d(VornTypePtr* h)
{
    g_tst_described.push_back("tst_d");
    VornType* t = vorn_type_get(h);
    auto* p = static_cast<tst_d*>(t->prototypeBase());
    tst_add_super<tst_d, VornObject>(t, h, p);
    tst_add_super<tst_d, VornStructure>(t, h, p);
    tst_add_super<tst_d, tst_a>(t, h, p);
    tst_add_super<tst_d, tst_b>(t, h, p);
    tst_add_super<tst_d, VornObject>(t, h, p);  // repeats of the second chain are ignored
    tst_add_super<tst_d, tst_a>(t, h, p);
    tst_add_super<tst_d, tst_c>(t, h, p);
    tst_add_super<tst_d, tst_d>(t, h, p);
    t->setSchema("tst_schema")
        .addBaseDomain(&tst_b::s_type)
        .addBaseDomain(&tst_c::s_type)
        .addAttribute(&vorn_type_double, "d", &p->d);
}

inline void describe_tst_four(VornTypePtr* h)
{
    g_tst_described.push_back("tst_four");
    VornType* t = vorn_type_get(h);
    auto* p = static_cast<tst_four*>(t->prototypeBase());
    tst_add_super<tst_four, VornObject>(t, h, p);
    tst_add_super<tst_four, VornStructure>(t, h, p);
    tst_add_super<tst_four, tst_point>(t, h, p);
    tst_add_super<tst_four, tst_a>(t, h, p);
    tst_add_super<tst_four, tst_b>(t, h, p);
    tst_add_super<tst_four, tst_c>(t, h, p);
    tst_add_super<tst_four, tst_d>(t, h, p);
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
        {&tst_point::s_type, "tst_point", sizeof(tst_point), &vorn_static_prototype<tst_point>,
         &vorn_object_factory<tst_point>, &describe_tst_point, &vorn_virtual_base_cast<tst_point>, nullptr},
        {&SetOftst_point::s_type, "SetOftst_point", sizeof(SetOftst_point), &vorn_static_prototype<SetOftst_point>,
         &vorn_aggregate_factory<SetOftst_point>, &vorn_aggregate_describe<SetOftst_point>, &vorn_object_identity_cast,
         nullptr},
        {&ListOfSetOftst_point::s_type, "ListOfSetOftst_point", sizeof(ListOfSetOftst_point),
         &vorn_static_prototype<ListOfSetOftst_point>, &vorn_aggregate_factory<ListOfSetOftst_point>,
         &vorn_aggregate_describe<ListOfSetOftst_point>, &vorn_object_identity_cast, nullptr},
        {&tst_a::s_type, "tst_a", sizeof(tst_a), &vorn_static_prototype<tst_a>, &vorn_object_factory<tst_a>,
         &describe_tst_a, &vorn_virtual_base_cast<tst_a>, nullptr},
        {&tst_b::s_type, "tst_b", sizeof(tst_b), &vorn_static_prototype<tst_b>, &vorn_object_factory<tst_b>,
         &describe_tst_b, &vorn_virtual_base_cast<tst_b>, nullptr},
        {&tst_c::s_type, "tst_c", sizeof(tst_c), &vorn_static_prototype<tst_c>, &vorn_object_factory<tst_c>,
         &describe_tst_c, &vorn_virtual_base_cast<tst_c>, nullptr},
        {&tst_d::s_type, "tst_d", sizeof(tst_d), &vorn_static_prototype<tst_d>, &vorn_object_factory<tst_d>,
         &describe_tst_d, &vorn_virtual_base_cast<tst_d>, nullptr},
        {&tst_four::s_type, "tst_four", sizeof(tst_four), &vorn_static_prototype<tst_four>,
         &vorn_object_factory<tst_four>, &describe_tst_four, &vorn_virtual_base_cast<tst_four>, nullptr},
        {&tst_colour, "tst_colour", 4, nullptr, nullptr, &describe_tst_colour, nullptr, nullptr},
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
