// Row makers and description helpers for registration tables (the generated class groups use them).
#ifndef VORN_CORE_VORN_TYPE_ROWS_H
#define VORN_CORE_VORN_TYPE_ROWS_H

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/VornType.h"

// An entity class (virtual VornStructure base): prototype, factory and the virtual-base cast.
template <class T>
constexpr VornTypeRow vorn_entity_row(const char* name, VornDescribeFn describe)
{
    return {&T::s_type, name, sizeof(T), &vorn_static_prototype<T>, &vorn_object_factory<T>,
            describe, &vorn_virtual_base_cast<T>, nullptr};
}

// A class whose VornObject part is at its start (selects, the library's own classes).
template <class T>
constexpr VornTypeRow vorn_plain_class_row(const char* name, VornDescribeFn describe)
{
    return {&T::s_type, name, sizeof(T), &vorn_static_prototype<T>, &vorn_object_factory<T>,
            describe, &vorn_object_identity_cast, nullptr};
}

// A typed aggregate (VornTypedAggregate), described by vorn_aggregate_describe.
template <class T>
constexpr VornTypeRow vorn_aggregate_row(const char* name)
{
    return {&T::s_type, name, sizeof(T), &vorn_static_prototype<T>, &vorn_aggregate_factory<T>,
            &vorn_aggregate_describe<T>, &vorn_object_identity_cast, nullptr};
}

// An enumeration: 4-byte ordinals, no prototype, no factory.
constexpr VornTypeRow vorn_enum_row(VornTypePtr* handle, const char* name, VornDescribeFn describe)
{
    return {handle, name, 4, nullptr, nullptr, describe, nullptr, nullptr};
}

// Records each base (in order) as a supertype of T at its offset in T's prototype; repeats and T
// itself are ignored by the registry, so a generator may list every ancestor chain as it comes.
template <class T, class... Bases>
VornType* vorn_add_supers(VornTypePtr* handle)
{
    VornType* type = vorn_type_get(handle);
    auto* prototype = static_cast<T*>(type->prototypeBase());
    (type->addSuper(handle, &Bases::s_type, vorn_base_offset<T, Bases>(prototype)), ...);
    return type;
}

#endif
