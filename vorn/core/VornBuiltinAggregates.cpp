// The library's typed aggregates and dictionaries: text lists and their start-up registrations.
#include "vorn/core/VornBuiltinAggregates.h"

#include <cstring>

#include "vorn/core/VornDictionary.h"
#include "vorn/core/vorn_type_rows.h"

// Provides the storage for the type handles of the typed aggregates, the text operations of the
// string list and the table from which the built-in types are registered. The table is a constant
// array of rows, each pairing a class with its registered name; dictionary rows also carry a
// function that fills in the type's description. A single call hands the whole array to the
// registry in the order written. The string list grows before it stores, and its search accepts
// empty slots.
#define VORN_HANDLE(Name) VornTypePtr Name::s_type = nullptr;
// Each line defines the static member that the header only declares. A new aggregate needs the
// declaration, a line here and, to be registered by this table, a row in kRows; ListOfVornType has
// a handle but no row.
VORN_HANDLE(ListOfInteger)
VORN_HANDLE(ListOfFloat)
VORN_HANDLE(ListOfDouble)
VORN_HANDLE(ListOfBoolean)
VORN_HANDLE(ListOfString)
VORN_HANDLE(ListOfBinary)
VORN_HANDLE(ListOfVornObject)
VORN_HANDLE(ListOfVornUnion)
VORN_HANDLE(ListOfVornStructure)
VORN_HANDLE(ListOfVornDomain)
VORN_HANDLE(ListOfVornAttribute)
VORN_HANDLE(ListOfVornDesign)
VORN_HANDLE(ListOfVornType)
VORN_HANDLE(SetOfInteger)
VORN_HANDLE(SetOfFloat)
VORN_HANDLE(SetOfDouble)
VORN_HANDLE(SetOfBoolean)
VORN_HANDLE(SetOfString)
VORN_HANDLE(SetOfBinary)
VORN_HANDLE(SetOfVornObject)
VORN_HANDLE(BagOfInteger)
VORN_HANDLE(BagOfFloat)
VORN_HANDLE(BagOfDouble)
VORN_HANDLE(BagOfBoolean)
VORN_HANDLE(BagOfString)
VORN_HANDLE(BagOfBinary)
VORN_HANDLE(BagOfVornObject)
VORN_HANDLE(ArrayOfInteger)
VORN_HANDLE(ArrayOfFloat)
VORN_HANDLE(ArrayOfDouble)
VORN_HANDLE(ArrayOfBoolean)
VORN_HANDLE(ArrayOfString)
VORN_HANDLE(ArrayOfBinary)
VORN_HANDLE(ArrayOfVornObject)
#undef VORN_HANDLE

void ListOfString::add(const char* text)
{
    if (!text) return;
    // The index is taken before growing, because afterwards count_ no longer names the free
    // position. data() is likewise read only after size() has succeeded.
    uint32_t at = count_;
    if (!size(count_ + 1, kVornEnd)) return;
    putStringSlot(static_cast<const char**>(data()) + at, text);
}

void ListOfString::put(const char* text, uint32_t at)
{
    if (!text) return;
    // The end marker has to become a real index first; left as it is, at + 1 below would wrap to
    // 0.
    if (at == kVornEnd) at = count_;
    // An index inside the list skips the resize and replaces the element. With 2 elements and at =
    // 5 the list grows to 6, leaving slots 2 to 4 empty.
    if (at >= count_ && !size(at + 1, kVornEnd)) return;
    putStringSlot(static_cast<const char**>(data()) + at, text);
}

uint32_t ListOfString::find(const char* text) const
{
    if (!text) return kVornEnd;
    auto* const* items = static_cast<const char* const*>(data());
    // The pointer test comes first and spares the text comparison when the caller passes the
    // stored pointer itself. Null slots, such as those left by put, are skipped before strcmp
    // could read them. For duplicates the lowest index wins.
    for (uint32_t i = 0; i < count_; ++i)
        if (items[i] == text || (items[i] && std::strcmp(items[i], text) == 0)) return i;
    return kVornEnd;
}

namespace {

// Description of a typed dictionary: supertypes VornObject, VornStructure, VornDictionary, itself;
// dictionary supertype VornDictionary; the value list as attribute "listOfValues".
template <class D>
void describeDictionary(VornTypePtr* handle)
{
    VornType* type = vorn_type_get(handle);
    // The cast is unchecked, so the handle must belong to D. D has to offer kBuiltinOid, a Values
    // type with its own handle, and a valueList member, whose address in this prototype is passed
    // with the attribute.
    auto* prototype = static_cast<D*>(type->prototypeBase());
    type->addSuper(handle, &VornObject::s_type, 0)
        .addSuper(handle, &VornStructure::s_type, 0)
        .addSuper(handle, &VornDictionary::s_type, 0)
        .addSuper(handle, handle, 0)
        .setBuiltin(D::kBuiltinOid, 0)
        .addSuperDomain(&VornDictionary::s_type)
        .addAttribute(&D::Values::s_type, "listOfValues", &prototype->valueList);
}

template <class T>
constexpr VornTypeRow aggregateRow(const char* name)
{
    // The registered name is passed separately because it can differ from the class name:
    // SetOfInteger is registered as "SetOfint" and SetOfBinary as "SetOfVornBinarySTR". As kRows
    // is constexpr, this is evaluated at compile time and the table is ready before any start-up
    // code runs.
    return vorn_aggregate_row<T>(name);
}

template <class T>
constexpr VornTypeRow dictionaryRow(const char* name)
{
    // Taking the address instantiates describeDictionary for T without running it; the row only
    // stores the function, so the supertypes and the attribute are added when it is called with a
    // handle.
    return vorn_plain_class_row<T>(name, &describeDictionary<T>);
}

// Start-up order: sets, bags, arrays (integer, double, boolean, float, string, binary, object), the
// lists, then the dictionaries.
constexpr VornTypeRow kRows[] = {
    aggregateRow<SetOfInteger>("SetOfint"),
    aggregateRow<SetOfDouble>("SetOfdouble"),
    aggregateRow<SetOfBoolean>("SetOfVornBoolean"),
    aggregateRow<SetOfFloat>("SetOffloat"),
    aggregateRow<SetOfString>("SetOfVornSTR"),
    aggregateRow<SetOfBinary>("SetOfVornBinarySTR"),
    aggregateRow<SetOfVornObject>("SetOfVornObject"),
    aggregateRow<BagOfInteger>("BagOfint"),
    aggregateRow<BagOfDouble>("BagOfdouble"),
    aggregateRow<BagOfBoolean>("BagOfVornBoolean"),
    aggregateRow<BagOfFloat>("BagOffloat"),
    aggregateRow<BagOfString>("BagOfVornSTR"),
    aggregateRow<BagOfBinary>("BagOfVornBinarySTR"),
    aggregateRow<BagOfVornObject>("BagOfVornObject"),
    aggregateRow<ArrayOfInteger>("ArrayOfint"),
    aggregateRow<ArrayOfDouble>("ArrayOfdouble"),
    aggregateRow<ArrayOfBoolean>("ArrayOfVornBoolean"),
    aggregateRow<ArrayOfFloat>("ArrayOffloat"),
    aggregateRow<ArrayOfString>("ArrayOfVornSTR"),
    aggregateRow<ArrayOfBinary>("ArrayOfVornBinarySTR"),
    aggregateRow<ArrayOfVornObject>("ArrayOfVornObject"),
    aggregateRow<ListOfInteger>("ListOfint"),
    aggregateRow<ListOfDouble>("ListOfdouble"),
    aggregateRow<ListOfBoolean>("ListOfVornBoolean"),
    aggregateRow<ListOfFloat>("ListOffloat"),
    aggregateRow<ListOfString>("ListOfVornSTR"),
    aggregateRow<ListOfBinary>("ListOfVornBinarySTR"),
    aggregateRow<ListOfVornObject>("ListOfVornObject"),
    aggregateRow<ListOfVornUnion>("ListOfVornUnion"),
    aggregateRow<ListOfVornStructure>("ListOfVornStructure"),
    aggregateRow<ListOfVornDomain>("ListOfVornDomain"),
    aggregateRow<ListOfVornAttribute>("ListOfVornAttribute"),
    aggregateRow<ListOfVornDesign>("ListOfVornDesign"),
    dictionaryRow<DictionaryOfVornObject>("DictionaryOfVornObject"),
    dictionaryRow<DictionaryOfVornDesign>("DictionaryOfVornDesign"),
    dictionaryRow<DictionaryOfInteger>("DictionaryOfInteger"),
    dictionaryRow<DictionaryOfFloat>("DictionaryOfFloat"),
    dictionaryRow<DictionaryOfBoolean>("DictionaryOfBoolean"),
    dictionaryRow<DictionaryOfString>("DictionaryOfString"),
};

}  // namespace

// The array has static storage, so its rows stay valid for the whole run. Their order is the
// registration order, so a new row belongs in its own group.
void vorn_register_builtin_aggregates(VornTypeRegistry& registry) { registry.add(kRows); }
