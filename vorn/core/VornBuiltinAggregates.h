// The library's typed aggregates: lists, sets, bags and arrays of primitives and of its own classes.
#ifndef VORN_CORE_VORNBUILTINAGGREGATES_H
#define VORN_CORE_VORNBUILTINAGGREGATES_H

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/vorn_builtin_types.h"

#define VORN_BUILTIN_AGGREGATE(Name, Base, Width, Fill, Element, Oid)                                   \
    class Name final : public VornTypedAggregate<Name, Base, Width, VornFill::Fill, &Element, Oid> { \
    public:                                                                                          \
        using VornTypedAggregate::VornTypedAggregate;                                                \
        static VornTypePtr s_type;                                                                   \
    };

// Lists of primitives are not filled on growth; arrays are zeroed (a new array of n holds n zeros).
VORN_BUILTIN_AGGREGATE(ListOfFloat, VornList, 4, kNone, vorn_type_float, 1160)
VORN_BUILTIN_AGGREGATE(ListOfBoolean, VornList, 1, kNone, vorn_type_VornBoolean, 1170)
VORN_BUILTIN_AGGREGATE(ListOfBinary, VornList, 8, kNone, vorn_type_VornBinarySTR, 1183)
VORN_BUILTIN_AGGREGATE(ListOfVornObject, VornPtrList, 8, kZero, VornObject::s_type, 1110)
VORN_BUILTIN_AGGREGATE(ListOfVornUnion, VornPtrList, 8, kZero, VornUnion::s_type, 1112)
VORN_BUILTIN_AGGREGATE(ListOfVornStructure, VornPtrList, 8, kZero, VornStructure::s_type, 1114)
VORN_BUILTIN_AGGREGATE(ListOfVornDomain, VornPtrList, 8, kZero, VornDomain::s_type, 1120)
VORN_BUILTIN_AGGREGATE(ListOfVornAttribute, VornPtrList, 8, kZero, vorn_type_VornAttribute, 1130)
VORN_BUILTIN_AGGREGATE(ListOfVornDesign, VornPtrList, 8, kZero, vorn_type_VornDesign, 1140)
VORN_BUILTIN_AGGREGATE(SetOfInteger, VornSet, 4, kNone, vorn_type_int, 1250)
VORN_BUILTIN_AGGREGATE(SetOfFloat, VornSet, 4, kNone, vorn_type_float, 1260)
VORN_BUILTIN_AGGREGATE(SetOfDouble, VornSet, 8, kNone, vorn_type_double, 1282)
VORN_BUILTIN_AGGREGATE(SetOfBoolean, VornSet, 1, kNone, vorn_type_VornBoolean, 1270)
VORN_BUILTIN_AGGREGATE(SetOfString, VornSet, 8, kNone, vorn_type_VornSTR, 1280)
VORN_BUILTIN_AGGREGATE(SetOfBinary, VornSet, 8, kNone, vorn_type_VornBinarySTR, 1283)
VORN_BUILTIN_AGGREGATE(SetOfVornObject, VornPtrSet, 8, kZero, VornObject::s_type, 1210)
VORN_BUILTIN_AGGREGATE(BagOfInteger, VornBag, 4, kNone, vorn_type_int, 1350)
VORN_BUILTIN_AGGREGATE(BagOfFloat, VornBag, 4, kNone, vorn_type_float, 1360)
VORN_BUILTIN_AGGREGATE(BagOfDouble, VornBag, 8, kNone, vorn_type_double, 1382)
VORN_BUILTIN_AGGREGATE(BagOfBoolean, VornBag, 1, kNone, vorn_type_VornBoolean, 1370)
VORN_BUILTIN_AGGREGATE(BagOfString, VornBag, 8, kNone, vorn_type_VornSTR, 1380)
VORN_BUILTIN_AGGREGATE(BagOfBinary, VornBag, 8, kNone, vorn_type_VornBinarySTR, 1383)
VORN_BUILTIN_AGGREGATE(BagOfVornObject, VornPtrBag, 8, kZero, VornObject::s_type, 1310)
VORN_BUILTIN_AGGREGATE(ArrayOfInteger, VornArray, 4, kZero, vorn_type_int, 1450)
VORN_BUILTIN_AGGREGATE(ArrayOfFloat, VornArray, 4, kZero, vorn_type_float, 1460)
VORN_BUILTIN_AGGREGATE(ArrayOfDouble, VornArray, 8, kZero, vorn_type_double, 1482)
VORN_BUILTIN_AGGREGATE(ArrayOfBoolean, VornArray, 1, kZero, vorn_type_VornBoolean, 1470)
VORN_BUILTIN_AGGREGATE(ArrayOfString, VornArray, 8, kZero, vorn_type_VornSTR, 1480)
VORN_BUILTIN_AGGREGATE(ArrayOfBinary, VornArray, 8, kZero, vorn_type_VornBinarySTR, 1483)
VORN_BUILTIN_AGGREGATE(ArrayOfVornObject, VornPtrArray, 8, kZero, VornObject::s_type, 1410)
// Registered in the "runtimeonly" schema with the Unknown element type.
VORN_BUILTIN_AGGREGATE(ListOfVornType, VornPtrList, 8, kZero, vorn_type_Unknown, 0)
#undef VORN_BUILTIN_AGGREGATE

class ListOfDouble final
    : public VornTypedAggregate<ListOfDouble, VornList, 8, VornFill::kNone, &vorn_type_double, 1182> {
public:
    using VornTypedAggregate::VornTypedAggregate;
    // Element i, 0.0 beyond the end.
    double get(uint32_t i) const { return i < count_ ? static_cast<const double*>(data())[i] : 0.0; }
    static VornTypePtr s_type;
};

class ListOfInteger final
    : public VornTypedAggregate<ListOfInteger, VornList, 4, VornFill::kNone, &vorn_type_int, 1150> {
public:
    using VornTypedAggregate::VornTypedAggregate;
    // Element i, 0 beyond the end.
    int32_t get(uint32_t i) const { return i < count_ ? static_cast<const int32_t*>(data())[i] : 0; }
    static VornTypePtr s_type;
};

// Texts live in the string pool of the list's design (the global pool outside any design).
class ListOfString final
    : public VornTypedAggregate<ListOfString, VornList, 8, VornFill::kNone, &vorn_type_VornSTR, 1180> {
public:
    using VornTypedAggregate::VornTypedAggregate;
    const char* get(uint32_t i) const { return i < count_ ? static_cast<const char* const*>(data())[i] : nullptr; }
    // Appends a pooled copy; null is ignored.
    void add(const char* text);
    // Stores a pooled copy at `at` (-1: the end), growing the list (zero-filled) when needed.
    void put(const char* text, uint32_t at);
    // First element that is the same pointer or the same text (case matters); -1 when none.
    uint32_t find(const char* text) const;
    bool contains(const char* text) const { return find(text) != kVornEnd; }
    static VornTypePtr s_type;
};

#endif
