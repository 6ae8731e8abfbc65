// Text-keyed persistent dictionaries: a key list with a hash index built on first lookup, and typed values.
#ifndef VORN_CORE_VORNDICTIONARY_H
#define VORN_CORE_VORNDICTIONARY_H

#include <utility>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornHash.h"
#include "vorn/core/VornMessage.h"

class VornDictionary : public VornStructure {
public:
    VornDictionary() = default;
    ~VornDictionary() override;

    VornTypePtr* classType() const override;
    using VornObject::size;
    uint32_t size() const override;

    // The key list, created in the dictionary's section on first use.
    ListOfString* keys();
    // The hash index, built from the key list on first use.
    VornDictHash* index();
    // Position of the key, -1 when absent or null.
    uint32_t indexOf(const char* key);
    // Removes the key at a position from the index and the key list (values untouched).
    void removeAt(uint32_t position);
    void setCaseSensitive(bool flag);
    bool isCaseSensitive() const { return caseSensitive != 0; }

    VornDictHash* hashIndex = nullptr;  // not persistent
    uint8_t caseSensitive = 1;
    ListOfString* keyList = nullptr;  // attribute "listOfKeys"
    // Lists made outside any section belong to the dictionary; the design frees the others (which may
    // already be gone when the dictionary is deleted with its design).
    bool looseKeys = false;
    bool looseValues = false;

    static VornTypePtr s_type;

protected:
    // The list in the field (resolving the unresolved marker), or a new one made in this section.
    template <class L>
    L* listField(L*& field, bool& loose);
    // Appends a key (pooled copy) and enters it in the index; answers its position.
    uint32_t appendKey(const char* key);
};

// Typed dictionaries: value i belongs to key i.
template <class Self, class ValueList, uint32_t kOid>
class VornTypedDictionary : public VornDictionary {
public:
    using Values = ValueList;
    static constexpr uint32_t kBuiltinOid = kOid;
    ~VornTypedDictionary() override
    {
        if (looseValues && valueList && valueList != vorn_unresolved_in<ValueList>()) delete valueList;
    }
    VornTypePtr* classType() const override { return &Self::s_type; }
    // Checks that the key and value lists have one length (message 1021).
    void activate() override;
    ValueList* values() { return listField(valueList, looseValues); }

    // A new key appends key and value; a present key takes the new value. No value: message 1022, and
    // a present key is removed with its value.
    using Value = decltype(std::declval<ValueList&>().get(0));
    void put(const char* key, Value value);
    void remove(const char* key);
    // The value of a key; none (null, 0) when absent.
    Value get(const char* key)
    {
        uint32_t i = indexOf(key);
        return i == kVornEnd ? Value{} : values()->get(i);
    }

    ValueList* valueList = nullptr;  // attribute "listOfValues"
};

template <class L>
L* VornDictionary::listField(L*& field, bool& loose)
{
    if (field == vorn_unresolved_in<L>()) {
        VornSlotResolver resolve = vorn_slot_resolver();
        VornObject* resolved = resolve ? resolve(this, &field) : nullptr;
        field = resolved && resolved != kVornUnresolved ? static_cast<L*>(resolved) : nullptr;
    }
    if (field) return field;
    field = static_cast<L*>(vorn_aggregate_factory<L>(vorn_object_section(this), nullptr, 0));
    loose = field && !field->entry();
    modified();
    return field;
}

template <class Self, class ValueList, uint32_t kOid>
void VornTypedDictionary<Self, ValueList, kOid>::put(const char* key, Value value)
{
    if (!key) return;
    uint32_t i = indexOf(key);
    if (!value) {
        vorn_report_code(vorn_errors(), 1022);
        if (i != kVornEnd) remove(key);
        return;
    }
    if (i == kVornEnd) {
        appendKey(key);
        values()->add(value);
    } else {
        values()->put(value, i);
    }
}

template <class Self, class ValueList, uint32_t kOid>
void VornTypedDictionary<Self, ValueList, kOid>::remove(const char* key)
{
    uint32_t i = indexOf(key);
    if (i == kVornEnd) return;
    removeAt(i);
    values()->removeAt(i);
}

template <class Self, class ValueList, uint32_t kOid>
void VornTypedDictionary<Self, ValueList, kOid>::activate()
{
    VornDictionary::activate();
    if (values()->count() != keys()->count()) vorn_report_code(vorn_errors(), 1021);
}

class DictionaryOfVornObject final : public VornTypedDictionary<DictionaryOfVornObject, ListOfVornObject, 1010> {
public:
    static VornTypePtr s_type;
};

class DictionaryOfString final : public VornTypedDictionary<DictionaryOfString, ListOfString, 1080> {
public:
    static VornTypePtr s_type;
};

class DictionaryOfVornDesign final : public VornTypedDictionary<DictionaryOfVornDesign, ListOfVornDesign, 1040> {
public:
    static VornTypePtr s_type;
};
class DictionaryOfInteger final : public VornTypedDictionary<DictionaryOfInteger, ListOfInteger, 1050> {
public:
    static VornTypePtr s_type;
};
class DictionaryOfFloat final : public VornTypedDictionary<DictionaryOfFloat, ListOfFloat, 1060> {
public:
    static VornTypePtr s_type;
};
class DictionaryOfBoolean final : public VornTypedDictionary<DictionaryOfBoolean, ListOfBoolean, 1070> {
public:
    static VornTypePtr s_type;
};

#endif
