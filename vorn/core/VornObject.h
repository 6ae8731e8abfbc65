// VornObject and VornStructure: persistent objects, object entries and the construction protocol.
#ifndef VORN_CORE_VORNOBJECT_H
#define VORN_CORE_VORNOBJECT_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "vorn/core/VornType.h"

class VornAttribute;
class VornDesign;
class VornManager;
class VornObjectEntry;

// Root of every persistent object. An object is persistent while it belongs to an object entry of a
// design section; objects made with plain allocation (prototypes, scratch objects) are not.
class VornObject {
public:
    VornObject();
    VornObject(const VornObject&) = delete;
    VornObject& operator=(const VornObject&) = delete;
    // Detaches the object from its entry and deletes its managers.
    virtual ~VornObject();

    // Address of the complete object.
    virtual void* objectBase();
    virtual VornTypePtr* classType() const;
    // Sets the number of values, inserting or removing at a position (index -1: the end).
    // Invalid on a plain object: message 1035, false.
    virtual bool size(uint32_t n, uint32_t at);
    virtual uint32_t size() const;
    virtual uint32_t elementSize() const;
    virtual uint32_t valueCount() const;
    virtual void activate();
    virtual void* slotAddress(VornAttribute* attribute, uint32_t index);
    virtual VornTypePtr* slotType(VornAttribute* attribute);

    // Memory of persistent objects comes from vorn_new_object (from their section's arena), of others
    // from this operator new; both forms free through vorn_object_memory_free.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* memory) noexcept { return memory; }
    static void operator delete(void* memory);
    static void operator delete(void*, void*) noexcept {}

    const char* className() const;
    bool isa(VornTypePtr* type) const;
    bool isDesign() const;
    // Marks the design holding the object as modified; nothing for a non-persistent object.
    void modified();

    VornManager* findManager(uint32_t kind) const;
    void addManager(VornManager* manager);
    void removeManager(uint32_t kind);
    VornManager* managers() const
    {
        return extras_ & kExtrasPair ? static_cast<VornManager*>(extrasPair()[0]) : reinterpret_cast<VornManager*>(extras_);
    }

    const char* comment() const;
    void setComment(const char* text);
    uint32_t oid() const;
    void setOID(uint32_t oid);

    VornObjectEntry* entry() const { return entry_; }
    VornObject* previousInEntry() const { return previous_; }
    VornObject* nextInEntry() const { return next_; }
    void* overflow() const { return extras_ & kExtrasPair ? extrasPair()[1] : nullptr; }
    uint32_t entityId() const { return entityId_; }
    void setEntityId(uint32_t id) { entityId_ = id; }

    // Stores a copy of the text (in the design's string pool) into a text slot of this object.
    const char* putStringSlot(const char** slot, const char* text);

    // Typed slot access through the data dictionary (element or select attribute when none is named);
    // failures answer 0, null or false.
    double getDouble(uint32_t index);
    VornObject* getObject(uint32_t index);
    VornObject* getObject(VornAttribute* attribute, uint32_t index);
    VornObject* getObject(const char* attrName, uint32_t index);
    const char* getString(VornAttribute* attribute, uint32_t index);
    bool putObject(VornObject* value, uint32_t index);
    bool putObject(VornObject* value, const char* attrName, uint32_t index);
    bool putString(const char* text, uint32_t index);
    bool putString(const char* text, const char* attrName, uint32_t index);
    bool isExternalReference(VornAttribute* attribute, uint32_t index);
    VornAttribute* attributeOfSlot(const void* slot);

    static VornTypePtr s_type;

private:
    friend void vorn_object_set_section(VornObject* object, VornObjectEntry* entry);
    friend void vorn_object_entry_free(VornObjectEntry* entry);
    friend void vorn_object_set_overflow(VornObject* object, void* area);

    // Managers and the overflow area share one word, as most objects have neither: null, the first
    // manager, or (low bit set) a pair of words holding the first manager and the overflow area.
    static constexpr uintptr_t kExtrasPair = 1;
    void** extrasPair() const { return reinterpret_cast<void**>(extras_ & ~kExtrasPair); }
    void setManagerHead(VornManager* manager);

    uintptr_t extras_ = 0;
    VornObjectEntry* entry_ = nullptr;
    VornObject* previous_ = nullptr;
    VornObject* next_ = nullptr;
    uint32_t entityId_ = 0;
};

// Base of entity-like classes; generated entity classes derive virtually from it.
class VornStructure : public VornObject {
public:
    VornTypePtr* classType() const override;
    void* slotAddress(VornAttribute* attribute, uint32_t index) override;
    // Resolves the unresolved marker in a slot through the object's external records.
    bool resolveSlot(void** slot, VornAttribute* attribute, int32_t index);

    static VornTypePtr s_type;
};

// The record of one domain's objects in one design section.
class VornObjectEntry {
public:
    VornDomain* domain = nullptr;
    VornDesignSection* section = nullptr;
    VornObject* first = nullptr;
    VornObject* last = nullptr;
    int32_t count = 0;
    VornObjectEntry* previousInDomain = nullptr;
    VornObjectEntry* nextInDomain = nullptr;
    VornObjectEntry* previousInSection = nullptr;
    VornObjectEntry* nextInSection = nullptr;
};

// Allocation step of every persistent class: memory of `size` bytes (from the section's arena) whose
// constructors then attach the object to the entry of (domain, section). A null section or no domain
// gives a non-persistent object. Classes made here need no more than 8-byte alignment.
void* vorn_new_object(size_t size, VornDesignSection* section, VornDomain* domain, VornTypePtr* type);
// Most constructions that may be pending at once; the next one reports fatal message 1062.
constexpr int kVornMaxNestedConstructions = 255;
int vorn_construction_depth();

VornObjectEntry* vorn_object_entry_new(VornDesignSection* section, VornDomain* domain);
void vorn_object_entry_free(VornObjectEntry* entry);
// Attaches the object to the entry (appended last), or detaches it with a null entry.
void vorn_object_set_section(VornObject* object, VornObjectEntry* entry);
// Moves the object into the entry of `domain` (null: its own) in `section`; null detaches it.
void vorn_object_move(VornObject* object, VornDesignSection* section, VornDomain* domain);

VornDesignSection* vorn_object_section(const VornObject* object);
VornDesign* vorn_object_design(const VornObject* object);
// The entry's domain, or for a non-persistent object the domain bound to its class.
VornDomain* vorn_object_domain(const VornObject* object);
// The object's domain is `domain` or one of its subtypes; false without a domain.
bool vorn_object_isa_domain(const VornObject* object, const VornDomain* domain);

// Copy of a text in the string pool of the object's section (the global pool outside any design).
const char* vorn_design_strdup(const VornObject* object, const char* text);
void vorn_set_comment(VornObject* object, const char* text);

// Sets the overflow area of an object (the data dictionary lays it out).
void vorn_object_set_overflow(VornObject* object, void* area);

// Scratch slot answered where a slot has no storage; its content has no meaning.
void* vorn_scratch_slot();

// Row helpers for registration tables: the static prototype and the factory of a class.
template <class T>
VornObject* vorn_static_prototype()
{
    static T prototype;
    return &prototype;
}

template <class T>
VornObject* vorn_object_factory(VornDesignSection* section, VornDomain* domain, uint32_t)
{
    static_assert(alignof(T) <= 8, "section arenas align objects to 8 bytes");
    void* memory = vorn_new_object(sizeof(T), section, domain, &T::s_type);
    if (!memory) return nullptr;
    return new (memory) T();
}

#endif
