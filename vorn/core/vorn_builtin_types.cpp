// The object store's own types: value types with their conversion hooks, root classes, the aggregate
// family and VornDictionary, with their descriptions in the built-in schema.
#include "vorn/core/vorn_builtin_types.h"

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornHash.h"
#include "vorn/core/vorn_primitive_cast.h"

// Defines the handles of the value types and describes the built-in types in one constant table,
// kRows, which is passed to the registry. A row joins the address of a handle with a name, a size
// and, where the type has them, a prototype, a factory, a describe function and a conversion. The
// describe functions fetch the type through its handle and chain their settings onto it. Small
// constexpr helpers fill the rows, so that types of the same sort get the same columns.
VornTypePtr vorn_type_VornType = nullptr;
VornTypePtr vorn_type_double = nullptr;
VornTypePtr vorn_type_float = nullptr;
VornTypePtr vorn_type_int = nullptr;
VornTypePtr vorn_type_byte = nullptr;
VornTypePtr vorn_type_short = nullptr;
VornTypePtr vorn_type_long = nullptr;
VornTypePtr vorn_type_ushort = nullptr;
VornTypePtr vorn_type_uint = nullptr;
VornTypePtr vorn_type_ulong = nullptr;
VornTypePtr vorn_type_char = nullptr;
VornTypePtr vorn_type_VornBoolean = nullptr;
VornTypePtr vorn_type_VornLogical = nullptr;
VornTypePtr vorn_type_VornOID = nullptr;
VornTypePtr vorn_type_VornEnum = nullptr;
VornTypePtr vorn_type_VornBinarySTR = nullptr;
VornTypePtr vorn_type_VornSTR = nullptr;
VornTypePtr vorn_type_VornExternal = nullptr;
VornTypePtr vorn_type_Unknown = nullptr;
VornTypePtr vorn_type_VoidPtr = nullptr;
VornTypePtr vorn_type_VornHashEntry = nullptr;
VornTypePtr vorn_type_VornDictHashEntry = nullptr;
VornTypePtr vorn_type_VornAttribute = nullptr;
VornTypePtr vorn_type_VornDesign = nullptr;

namespace {

// Number and kind are template arguments, so that each type gets a plain function taking only the
// handle, as a row requires. describeValue<2, kVornNodeFloat>, for instance, gives "float" the
// number 2.
template <uint32_t kOid, uint32_t kKind>
void describeValue(VornTypePtr* handle)
{
    vorn_type_get(handle)->setBuiltin(kOid, kKind);
}

// "NULL" and "$" are the unset enumerator of every enumeration, which inherits them from VornEnum.
void describeEnum(VornTypePtr* handle)
{
    // Both names stand for the same value, -1, so that value alone does not tell which of them was
    // written.
    vorn_type_get(handle)->setBuiltin(260, kVornNodeEnum).addEnumValue("NULL", -1).addEnumValue("$", -1);
}

// VornObject is the root of the classes, so it gets no super and no super domain.
void describeObject(VornTypePtr* handle) { vorn_type_get(handle)->setBuiltin(100, kVornNodeObject); }

// A root class under VornObject with a fixed kind.
template <uint32_t kOid, uint32_t kKind>
void describeRoot(VornTypePtr* handle)
{
    vorn_type_get(handle)
        ->addSuper(handle, &VornObject::s_type, 0)
        .setBuiltin(kOid, kKind)
        .addSuperDomain(&VornObject::s_type);
}

// The supers are listed from the root down, but only the nearest, VornAggregate, becomes the super
// domain. The kind is passed as 0, unlike in describeRoot, which takes it as an argument.
template <class T, uint32_t kOid>
void describeFamily(VornTypePtr* handle)
{
    vorn_type_get(handle)
        ->addSuper(handle, &VornObject::s_type, 0)
        .addSuper(handle, &VornAggregate::s_type, 0)
        .setBuiltin(kOid, 0)
        .addSuperDomain(&VornAggregate::s_type);
}

// One level below describeFamily: T must name its family class as T::Family, which is added as the
// last super and is also the super domain.
template <class T, uint32_t kOid>
void describeForm(VornTypePtr* handle)
{
    using Family = typename T::Family;
    vorn_type_get(handle)
        ->addSuper(handle, &VornObject::s_type, 0)
        .addSuper(handle, &VornAggregate::s_type, 0)
        .addSuper(handle, &Family::s_type, 0)
        .setBuiltin(kOid, 0)
        .addSuperDomain(&Family::s_type);
}

void describeDictionary(VornTypePtr* handle)
{
    VornType* type = vorn_type_get(handle);
    // The prototype is needed for the address of its keyList member, which is registered under the
    // different name "listOfKeys".
    auto* prototype = static_cast<VornDictionary*>(type->prototypeBase());
    type->addSuper(handle, &VornObject::s_type, 0)
        .addSuper(handle, &VornStructure::s_type, 0)
        .setBuiltin(1000, 0)
        .addSuperDomain(&VornStructure::s_type)
        .addAttribute(&ListOfString::s_type, "listOfKeys", &prototype->keyList);
}

// ListOfVornType sits one level deeper than the classes of describeForm, below VornPtrList. It
// gets a schema name of its own and no built-in number.
void describeTypeList(VornTypePtr* handle)
{
    vorn_type_get(handle)
        ->addSuper(handle, &VornObject::s_type, 0)
        .addSuper(handle, &VornAggregate::s_type, 0)
        .addSuper(handle, &VornList::s_type, 0)
        .addSuper(handle, &VornPtrList::s_type, 0)
        .setSchema("runtimeonly")
        .addSuperDomain(&VornPtrList::s_type);
}

// Untyped aggregates have no storage of their own: they are made empty whatever count is asked.
template <class T>
VornObject* emptyAggregateFactory(VornDesignSection* section, VornDomain* domain, uint32_t)
{
    // The memory comes first, with section, domain and type handle, and the object is then
    // constructed in place. The null test must stay between the two, because placement new must
    // not be given a null address.
    void* memory = vorn_new_object(sizeof(T), section, domain, &T::s_type);
    if (!memory) return nullptr;
    return new (memory) T();
}

// Value types have no prototype, factory or object cast, so those columns are null; a conversion,
// if there is one, goes in the last column as the hook.
constexpr VornTypeRow value(VornTypePtr* handle, const char* name, uint32_t size, VornDescribeFn describe,
                            VornCastHook hook)
{
    return {handle, name, size, nullptr, nullptr, describe, nullptr, hook};
}

// The counterpart of value() for classes: the handle is the static member T::s_type, the identity
// cast fills the object cast column, and the hook stays null.
template <class T>
constexpr VornTypeRow rootClass(const char* name, VornFactoryFn factory, VornDescribeFn describe)
{
    return {&T::s_type, name, sizeof(T), &vorn_static_prototype<T>, factory, describe, &vorn_object_identity_cast,
            nullptr};
}

// Families use the factory that ignores the requested count.
template <class T, uint32_t kOid>
constexpr VornTypeRow familyClass(const char* name)
{
    return rootClass<T>(name, &emptyAggregateFactory<T>, &describeFamily<T, kOid>);
}

// Forms have typed storage, so they use vorn_aggregate_factory, which is given the count.
template <class T, uint32_t kOid>
constexpr VornTypeRow formClass(const char* name)
{
    return rootClass<T>(name, &vorn_aggregate_factory<T>, &describeForm<T, kOid>);
}

// The rows hold addresses of handles, not their values, so the table can be constant while the
// handles are still null. Sizes are those of the stored values: "long" and "ulong" are 4 bytes
// even where the C++ long has 8. VornBoolean and VornLogical take 1 byte and share the hook of
// "char". Aggregate numbers follow a pattern: a family has a round hundred, its pointer form adds
// 2 and its enum form adds 3, so VornSet is 1200, VornPtrSet 1202 and VornEnumSet 1203.
constexpr VornTypeRow kRows[] = {
    value(&vorn_type_VornType, "VornType", sizeof(VornType), nullptr, nullptr),
    {&ListOfVornType::s_type, "ListOfVornType", sizeof(ListOfVornType), &vorn_static_prototype<ListOfVornType>,
     &vorn_aggregate_factory<ListOfVornType>, &describeTypeList, &vorn_object_identity_cast, nullptr},
    value(&vorn_type_double, "double", 8, &describeValue<250, kVornNodeDouble>, &vorn_cast_double),
    value(&vorn_type_float, "float", 4, &describeValue<2, kVornNodeFloat>, &vorn_cast_float),
    value(&vorn_type_int, "int", 4, &describeValue<1, kVornNodeInt>, &vorn_cast_int),
    value(&vorn_type_byte, "byte", 1, &describeValue<251, kVornNodeByte>, &vorn_cast_byte),
    value(&vorn_type_short, "short", 2, &describeValue<261, kVornNodeShort>, &vorn_cast_short),
    value(&vorn_type_long, "long", 4, &describeValue<262, kVornNodeLong>, &vorn_cast_long),
    value(&vorn_type_ushort, "ushort", 2, &describeValue<263, kVornNodeUshort>, &vorn_cast_ushort),
    value(&vorn_type_uint, "uint", 4, &describeValue<264, kVornNodeUint>, &vorn_cast_uint),
    value(&vorn_type_ulong, "ulong", 4, &describeValue<265, kVornNodeUlong>, &vorn_cast_ulong),
    value(&vorn_type_char, "char", 1, &describeValue<266, kVornNodeChar>, &vorn_cast_char),
    value(&vorn_type_VornBoolean, "VornBoolean", 1, &describeValue<3, kVornNodeBoolean>, &vorn_cast_char),
    value(&vorn_type_VornLogical, "VornLogical", 1, &describeValue<268, kVornNodeLogical>, &vorn_cast_char),
    value(&vorn_type_VornOID, "VornOID", 4, &describeValue<200, kVornNodeOid>, &vorn_cast_oid),
    value(&vorn_type_VornEnum, "VornEnum", 4, &describeEnum, &vorn_cast_enum),
    value(&vorn_type_VornBinarySTR, "VornBinarySTR", 8, &describeValue<267, kVornNodeBinary>, &vorn_cast_binary),
    value(&vorn_type_VornSTR, "VornSTR", 8, &describeValue<4, kVornNodeString>, &vorn_cast_str),
    rootClass<VornObject>("VornObject", &vorn_object_factory<VornObject>, &describeObject),
    rootClass<VornUnion>("VornUnion", &vorn_object_factory<VornUnion>, &describeRoot<500, kVornNodeSelect>),
    rootClass<VornStructure>("VornStructure", &vorn_object_factory<VornStructure>,
                             &describeRoot<600, kVornNodeEntity>),
    rootClass<VornAggregate>("VornAggregate", &emptyAggregateFactory<VornAggregate>,
                             &describeRoot<700, kVornNodeAggregate>),
    familyClass<VornList, 1100>("VornList"),
    formClass<VornPtrList, 1102>("VornPtrList"),
    formClass<VornEnumList, 1103>("VornEnumList"),
    familyClass<VornSet, 1200>("VornSet"),
    formClass<VornPtrSet, 1202>("VornPtrSet"),
    formClass<VornEnumSet, 1203>("VornEnumSet"),
    familyClass<VornBag, 1300>("VornBag"),
    formClass<VornPtrBag, 1302>("VornPtrBag"),
    formClass<VornEnumBag, 1303>("VornEnumBag"),
    familyClass<VornArray, 1400>("VornArray"),
    formClass<VornPtrArray, 1402>("VornPtrArray"),
    formClass<VornEnumArray, 1403>("VornEnumArray"),
    rootClass<VornDictionary>("VornDictionary", &vorn_object_factory<VornDictionary>, &describeDictionary),
    // The dictionary and design classes (VornAttribute, VornDomain, VornDesign) register here.
    value(&vorn_type_VornExternal, "VornExternal", 48, nullptr, nullptr),
    value(&vorn_type_Unknown, "Unknown", 0, nullptr, nullptr),
    value(&vorn_type_VoidPtr, "VoidPtr", 8, nullptr, nullptr),
    value(&vorn_type_VornHashEntry, "VornHashEntry", sizeof(VornHashEntry), nullptr, nullptr),
    value(&vorn_type_VornDictHashEntry, "VornDictHashEntry", sizeof(VornDictHashEntry), nullptr, nullptr),
};

}  // namespace

// The whole table goes over in one call, so a type added to kRows needs no change here.
void vorn_register_builtin_types(VornTypeRegistry& registry) { registry.add(kRows); }
