// Aggregate family (lists, sets, bags, arrays; pointer and enumeration forms) and VornUnion select values.
#ifndef VORN_CORE_VORNAGGREGATE_H
#define VORN_CORE_VORNAGGREGATE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vorn/core/VornObject.h"

// Storage of fresh elements of a typed aggregate.
enum class VornFill { kNone, kZero, kOnes };

// Constructor tag: the aggregate's `count` elements sit in its own slot, from its last word on,
// which the factory made large enough for them.
struct VornSlotElements {
    uint32_t count;
};
// The largest slot an arena hands out (objects beyond it are made apart, their elements too).
constexpr size_t kVornLargestSlot = 1016;

// A growable buffer of fixed-width elements. Growth: capacity c -> 2c + 2, then doubled until large
// enough; storage never shrinks. Sizes are computed in 64 bits; a request that cannot be met (memory,
// or more than 2^32 - 1 elements) leaves the aggregate as it was. The elements an aggregate is made
// with may live in the object's own slot, from its last word on (see vorn_aggregate_factory); growing
// beyond them moves them out.
class VornAggregate : public VornObject {
public:
    VornAggregate() = default;
    ~VornAggregate() override;

    using VornObject::size;
    bool size(uint32_t n, uint32_t at) override;
    uint32_t size() const override { return count_; }
    // Element width from the data dictionary (message 1046 or 1042 and 0 when unknown).
    uint32_t elementSize() const override;
    uint32_t valueCount() const override { return count_; }
    void* slotAddress(VornAttribute* attribute, uint32_t index) override;
    VornTypePtr* classType() const override;

    virtual bool allowInsert(VornObject* value, uint32_t index);
    virtual void addValue(VornObject* value);
    // Fresh storage for n elements in the class's width and fill; null for 0 elements.
    virtual void* _allocateElements(uint32_t n);
    // Storage of c elements keeping the first `keep` of `old` (freed on success, kept on failure);
    // the rest is fresh. Typed classes grow in place where the allocator can.
    virtual void* _reallocateElements(void* old, uint32_t keep, uint32_t c);

    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    void* data() const { return inlineItems() ? inlineStorage() : items_; }
    void* buffer() const { return data(); }

    // Reallocates to exactly c elements (keeping min(count, c)); false when storage cannot be had.
    bool reserve(uint32_t c);
    // 8-byte element operations; null elements are ignored.
    void add(void* p);        // append, marks the design modified
    void append(void* p);     // append, design untouched
    void addUnique(void* p);  // append unless the same pointer is present
    void insert(void* p, uint32_t at);
    void put(void* p, uint32_t at);
    // Object elements are stored as the object's VornObject part.
    void add(VornObject* object) { add(static_cast<void*>(object)); }
    void append(VornObject* object) { append(static_cast<void*>(object)); }
    void addUnique(VornObject* object) { addUnique(static_cast<void*>(object)); }
    void insert(VornObject* object, uint32_t at) { insert(static_cast<void*>(object), at); }
    void put(VornObject* object, uint32_t at) { put(static_cast<void*>(object), at); }
    uint32_t find(const VornObject* object) const { return find(static_cast<const void*>(object)); }
    void removeValue(const VornObject* object) { removeValue(static_cast<const void*>(object)); }
    void insertValue(VornObject* value, uint32_t at);
    // Address of element `at` (-1: the count); brings it into use when beyond the count. A reader
    // fills its lists element by element within the capacity they were made with: that is inline.
    void* elementAddress(uint32_t at)
    {
        if (at >= capacity_) return elementAddressGrowing(at);
        if (at >= count_) count_ = at + 1;
        return static_cast<char*>(data()) + static_cast<uint64_t>(at) * elementSize();
    }
    uint32_t find(const void* p) const;
    uint32_t findAs(VornObject* value, VornTypePtr* type);
    bool contains(VornDomain* domain);
    bool removeAt(uint32_t i);
    void removeValue(const void* p);
    void* rawAt(uint32_t i) const { return static_cast<void* const*>(data())[i]; }
    // Object of element i (pointer forms), resolving an unresolved marker first. get checks bounds.
    VornObject* elementAt(uint32_t i);
    VornObject* get(uint32_t i);

    static VornTypePtr s_type;

protected:
    // Storage for constructors: allocates n elements through _allocateElements; on failure the
    // aggregate stays empty with capacity 0.
    void allocateInitial(uint32_t n, bool full);
    // Storage for constructors taking VornSlotElements: the n elements of `width` bytes in the slot,
    // filled as the class's fresh elements are, all in use when `full`.
    void takeSlotElements(uint32_t n, uint32_t width, bool full, VornFill fill)
    {
        setInlineItems(true);
        if (fill != VornFill::kNone)
            __builtin_memset(inlineStorage(), fill == VornFill::kZero ? 0 : 0xFF, static_cast<size_t>(n) * width);
        capacity_ = n;
        count_ = full ? n : 0;
    }
    // Grows the capacity by the growth rule until it holds n elements.
    bool growTo(uint64_t n);
    // elementAddress beyond the capacity (or at -1).
    void* elementAddressGrowing(uint32_t at);

    // Whether the elements sit in the object's own slot (then never freed on their own). They start at
    // the word that otherwise points at them, the object's last, and run on past its end.
    bool inlineItems() const { return hasFlag(kFlagElementsInSlot); }
    void setInlineItems(bool on) { setFlag(kFlagElementsInSlot, on); }
    void* inlineStorage() const { return const_cast<void**>(&items_); }

    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    void* items_ = nullptr;  // last: see inlineStorage
};

class VornList : public VornAggregate {
public:
    using Family = VornList;
    explicit VornList(uint32_t n = 0) { capacity_ = n; }
    explicit VornList(VornSlotElements) {}
    VornTypePtr* classType() const override;
    static VornTypePtr s_type;
};
class VornSet : public VornAggregate {
public:
    using Family = VornSet;
    explicit VornSet(uint32_t n = 0) { capacity_ = n; }
    explicit VornSet(VornSlotElements) {}
    VornTypePtr* classType() const override;
    static VornTypePtr s_type;
};
class VornBag : public VornAggregate {
public:
    using Family = VornBag;
    explicit VornBag(uint32_t n = 0) { capacity_ = n; }
    explicit VornBag(VornSlotElements) {}
    VornTypePtr* classType() const override;
    static VornTypePtr s_type;
};
class VornArray : public VornAggregate {
public:
    using Family = VornArray;
    explicit VornArray(uint32_t n = 0)
    {
        capacity_ = n;
        count_ = n;
    }
    explicit VornArray(VornSlotElements) {}
    VornTypePtr* classType() const override;
    static VornTypePtr s_type;
};

// Pointer forms: 8-byte object pointers, zeroed; -1 is the unresolved-reference marker.
// Enumeration forms: 4-byte ordinals, fresh storage -1 (unset).
#define VORN_AGGREGATE_FORM(Name, FamilyClass, Width, FullOnCreate, Fill)       \
    class Name : public FamilyClass {                                          \
    public:                                                                    \
        using Family = FamilyClass;                                            \
        static constexpr uint32_t kElementWidth = Width;                       \
        explicit Name(uint32_t n = 0) { allocateInitial(n, FullOnCreate); }    \
        explicit Name(VornSlotElements s) : FamilyClass(s)                     \
        {                                                                      \
            takeSlotElements(s.count, Width, FullOnCreate, VornFill::Fill);    \
        }                                                                      \
        VornTypePtr* classType() const override;                               \
        uint32_t elementSize() const override { return Width; }                \
        void* _allocateElements(uint32_t n) override;                          \
        void* _reallocateElements(void* old, uint32_t keep, uint32_t c) override; \
        static VornTypePtr s_type;                                             \
    };
VORN_AGGREGATE_FORM(VornPtrList, VornList, 8, false, kZero)
VORN_AGGREGATE_FORM(VornPtrSet, VornSet, 8, false, kZero)
VORN_AGGREGATE_FORM(VornPtrBag, VornBag, 8, false, kZero)
VORN_AGGREGATE_FORM(VornPtrArray, VornArray, 8, true, kZero)
VORN_AGGREGATE_FORM(VornEnumList, VornList, 4, false, kOnes)
VORN_AGGREGATE_FORM(VornEnumSet, VornSet, 4, false, kOnes)
VORN_AGGREGATE_FORM(VornEnumBag, VornBag, 4, false, kOnes)
VORN_AGGREGATE_FORM(VornEnumArray, VornArray, 4, true, kOnes)
#undef VORN_AGGREGATE_FORM

void* vorn_allocate_elements(uint32_t n, uint32_t width, VornFill fill);
// Resizes a buffer made by vorn_allocate_elements to c elements; elements from `keep` on are fresh.
void* vorn_reallocate_elements(void* old, uint32_t keep, uint32_t c, uint32_t width, VornFill fill);

// Typed aggregate: the pattern of the library's ListOfDouble ... and of the generated aggregates.
// Self is the final class (with a static s_type), Base a family class or a pointer/enumeration form.
template <class Self, class Base, uint32_t kWidth, VornFill kFill, VornTypePtr* kElementType,
          uint32_t kOid = 0>
class VornTypedAggregate : public Base {
public:
    using Form = Base;
    static constexpr uint32_t kBuiltinOid = kOid;
    static constexpr uint32_t kElementWidth = kWidth;

    explicit VornTypedAggregate(uint32_t n = 0) : Base(n)
    {
        if (!this->data()) this->allocateInitial(n, this->count_ != 0);
    }
    // Made by the factory with its elements in the slot: no storage to ask for. A pointer or
    // enumeration form has taken them already, as its own fresh storage (as the general constructor
    // does: the form's storage is asked for while the object is still the form).
    explicit VornTypedAggregate(VornSlotElements s) : Base(s)
    {
        if (std::is_same<Base, typename Base::Family>::value)
            this->takeSlotElements(s.count, kWidth, std::is_base_of<VornArray, Base>::value, kFill);
    }
    VornTypePtr* classType() const override { return &Self::s_type; }
    uint32_t elementSize() const override { return kWidth; }
    VornTypePtr* slotType(VornAttribute*) override { return kElementType; }
    void* _allocateElements(uint32_t n) override { return vorn_allocate_elements(n, kWidth, kFill); }
    void* _reallocateElements(void* old, uint32_t keep, uint32_t c) override
    {
        return vorn_reallocate_elements(old, keep, c, kWidth, kFill);
    }

    static VornTypePtr* elementType() { return kElementType; }
};

// Description callback of a typed aggregate: supertypes VornObject, VornAggregate, the family, the form
// (when it differs) and the class; dictionary supertype the form; one element attribute named after
// the element type. Built-in classes get their identifier in the built-in schema, others no schema.
template <class Self>
void vorn_aggregate_describe(VornTypePtr* handle)
{
    VornType* type = vorn_type_get(handle);
    using Family = typename Self::Form::Family;
    using Form = typename Self::Form;
    type->addSuper(handle, &VornObject::s_type, 0);
    type->addSuper(handle, &VornAggregate::s_type, 0);
    type->addSuper(handle, &Family::s_type, 0);
    type->addSuper(handle, &Form::s_type, 0);
    type->addSuper(handle, handle, 0);
    if (Self::kBuiltinOid)
        type->setBuiltin(Self::kBuiltinOid, 0);
    else
        type->setSchema(nullptr);
    type->addSuperDomain(&Form::s_type);
    // The element attribute has no name while its type is not registered (yet).
    VornType* element = vorn_type_get(Self::elementType());
    type->addAttribute(Self::elementType(), element ? element->name() : nullptr, type->prototypeBase());
}

// Element width of an aggregate class whose storage is typed; 0 for the others.
template <class T, class = void>
struct VornElementWidth {
    static constexpr uint32_t value = 0;
};
template <class T>
struct VornElementWidth<T, decltype(void(T::kElementWidth))> {
    static constexpr uint32_t value = T::kElementWidth;
};

// Memory for an aggregate object of `size` bytes (as vorn_new_object). When `count` elements of
// `width` bytes fit in one slot with it (from its last word on), they are taken too, and offered to the element storage
// the constructor asks for first; vorn_aggregate_offer_end withdraws what it did not take. One
// allocation per aggregate instead of two, and its elements next to it.
void* vorn_new_aggregate(size_t size, uint32_t width, uint32_t count, VornDesignSection* section, VornDomain* domain,
                         VornTypePtr* type);
void vorn_aggregate_offer_end();

template <class T>
VornObject* vorn_aggregate_factory(VornDesignSection* section, VornDomain* domain, uint32_t count)
{
    static_assert(sizeof(T) == sizeof(VornAggregate), "elements in the slot start at the aggregate's last word");
    // A reader makes most of its lists at their final length: when they fit in the slot, the object
    // is made with them in place, without offering them through the general constructor.
    constexpr uint32_t width = VornElementWidth<T>::value;
    if (width != 0 && count != 0) {
        const size_t slot = sizeof(T) - sizeof(void*) + static_cast<size_t>(width) * count;
        if (slot <= kVornLargestSlot) {
            void* memory = vorn_new_object(slot > sizeof(T) ? slot : sizeof(T), section, domain, &T::s_type);
            return memory ? new (memory) T(VornSlotElements{count}) : nullptr;
        }
    }
    void* memory = vorn_new_aggregate(sizeof(T), VornElementWidth<T>::value, count, section, domain, &T::s_type);
    if (!memory) return nullptr;
    T* made = new (memory) T(count);
    vorn_aggregate_offer_end();
    return made;
}

// A select value: the attribute whose value it holds and the value itself (object, text or primitive).
class VornUnion : public VornObject {
public:
    VornTypePtr* classType() const override;
    void* slotAddress(VornAttribute* attribute, uint32_t index) override;
    // Same attribute: true, value kept; another: value cleared, design marked modified.
    bool setAttribute(VornAttribute* attribute);

    VornAttribute* attribute = nullptr;
    union {
        VornObject* object;
        const char* text;
        uint64_t bits;
        double real;
        int32_t integer;
    } value{};

    static VornTypePtr s_type;
};

// Resolves the unresolved-reference marker held in an object slot of `owner` (an aggregate element or
// a field); installed by the reference layer. Without one, markers stay unresolved and read as none.
using VornSlotResolver = VornObject* (*)(VornObject* owner, void* slot);
void vorn_set_slot_resolver(VornSlotResolver resolver);
VornSlotResolver vorn_slot_resolver();

VornObject* vorn_aggregate_first(VornAggregate* aggregate);
// The entity held by a select value, through nested selects; null when there is none or it is not of
// `domain` (null: any domain).
VornObject* vorn_select_unwrap(VornObject* object, const VornDomain* domain);

#endif
