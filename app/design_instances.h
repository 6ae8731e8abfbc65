// Every instance of one entity type in a design, subtypes and complex instances too.
#pragma once

#include "kest/kest_access.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"

// Calls fn with every instance of T in the design, in cursor order.
template <class T, class Fn>
void for_each_instance(VornDesign* design, Fn fn)
{
    VornDomain* domain = vorn_type_domain(&T::s_type);
    if (!design || !domain) return;
    VornCursor cursor;
    cursor.sectionKind(0);
    cursor.domain(domain);
    cursor.traverse(design);
    while (VornObject* object = cursor.next()) {
        if (T* t = kest_as<T>(object)) fn(t);
    }
}
