// VornObject and VornStructure: persistent objects, object entries and the construction protocol.
#ifndef VORN_CORE_VORNOBJECT_H
#define VORN_CORE_VORNOBJECT_H

#include <atomic>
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
        const uintptr_t word = extrasWord();
        return word & kExtrasPair ? static_cast<VornManager*>(extrasPair(word)[0]) : reinterpret_cast<VornManager*>(word);
    }

    const char* comment() const;
    void setComment(const char* text);
    uint32_t oid() const;
    void setOID(uint32_t oid);

    VornObjectEntry* entry() const
    {
        const uint32_t number = entryWord_ & kEntryNumberMask;
        // Relaxed: whoever holds an object of the entry got it after the chunk was made.
        return number ? entryChunks_[number >> kEntryChunkShift].load(std::memory_order_relaxed)[number & kEntryChunkMask]
                      : nullptr;
    }
    VornObject* previousInEntry() const { return linked(previous_, false); }
    VornObject* nextInEntry() const { return linked(next_, true); }
    void* overflow() const
    {
        const uintptr_t word = extrasWord();
        return word & kExtrasPair ? extrasPair(word)[1] : nullptr;
    }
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

protected:
    // Bits of the entry word free for subclasses: an aggregate marks elements kept in its own slot.
    static constexpr uint32_t kFlagElementsInSlot = 1u << 31;
    // The object has managers or an overflow area, whose word is kept beside it: most have neither.
    static constexpr uint32_t kFlagExtras = 1u << 30;
    bool hasFlag(uint32_t bit) const { return (entryWord_ & bit) != 0; }
    void setFlag(uint32_t bit, bool on) { entryWord_ = on ? entryWord_ | bit : entryWord_ & ~bit; }

private:
    friend void vorn_object_set_section(VornObject* object, VornObjectEntry* entry);
    friend void vorn_object_entry_free(VornObjectEntry* entry);
    friend void vorn_object_set_overflow(VornObject* object, void* area);
    friend struct VornObjectLinks;

    // Entries are named by number (see vorn_object_entry_new) in the low bits of the entry word.
    static constexpr uint32_t kEntryNumberMask = (1u << 28) - 1;
    // Entries by number, in chunks that are made once and never move (see VornObjectLinks): an
    // object's entry is found inline, without a lock.
    static constexpr unsigned kEntryChunkShift = 12;
    static constexpr uint32_t kEntryChunkMask = (1u << kEntryChunkShift) - 1;
    static std::atomic<VornObjectEntry**> entryChunks_[(kEntryNumberMask + 1) >> kEntryChunkShift];
    // Links to the neighbours in the entry are distances in 8-byte words from this object: 0 is none,
    // kFarLink a neighbour too far away for 32 bits, found in a side table.
    static constexpr int32_t kFarLink = INT32_MIN;
    VornObject* linked(int32_t distance, bool next) const
    {
        if (distance == 0) return nullptr;
        if (distance == kFarLink) return farLink(next);
        return reinterpret_cast<VornObject*>(reinterpret_cast<uintptr_t>(this) + static_cast<intptr_t>(distance) * 8);
    }
    VornObject* farLink(bool next) const;

    // Managers and the overflow area share one word, kept beside the object (see VornObjectExtras.h):
    // null, the first manager, or (low bit set) a pair of words holding the first manager and the area.
    static constexpr uintptr_t kExtrasPair = 1;
    static void** extrasPair(uintptr_t word) { return reinterpret_cast<void**>(word & ~kExtrasPair); }
    uintptr_t extrasWord() const { return hasFlag(kFlagExtras) ? storedExtrasWord() : 0; }
    uintptr_t storedExtrasWord() const;
    void setExtrasWord(uintptr_t word);
    void setManagerHead(VornManager* manager);

    // Millions of objects make a large file: the header is kept to three words.
    uint32_t entryWord_ = 0;
    uint32_t entityId_ = 0;
    int32_t previous_ = 0;
    int32_t next_ = 0;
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
    uint32_t number = 0;  // what its objects hold of it
};

// Allocation step of every persistent class: memory of `size` bytes (from the section's arena) whose
// constructors then attach the object to the entry of (domain, section). A null section or no domain
// gives a non-persistent object. Classes made here need no more than 8-byte alignment.
void* vorn_new_object(size_t size, VornDesignSection* section, VornDomain* domain, VornTypePtr* type);
// Most constructions that may be pending at once; the next one reports fatal message 1062.
constexpr int kVornMaxNestedConstructions = 255;
int vorn_construction_depth();

// The entry of (section, domain), made when missing; null when no more entries can be numbered.
VornObjectEntry* vorn_object_entry_new(VornDesignSection* section, VornDomain* domain);
void vorn_object_entry_free(VornObjectEntry* entry);
// Attaches the object to the entry (appended last), or detaches it with a null entry.
void vorn_object_set_section(VornObject* object, VornObjectEntry* entry);
// Moves the object into the entry of `domain` (null: its own) in `section`; null detaches it.
void vorn_object_move(VornObject* object, VornDesignSection* section, VornDomain* domain);

VornDesignSection* vorn_object_section(const VornObject* object);
VornDesign* vorn_object_design(const VornObject* object);
// The domain bound to the object's class (what a non-persistent object has).
VornDomain* vorn_object_class_domain(const VornObject* object);
// The entry's domain, or for a non-persistent object the domain bound to its class.
inline VornDomain* vorn_object_domain(const VornObject* object)
{
    if (!object) return nullptr;
    if (VornObjectEntry* entry = object->entry()) return entry->domain;
    return vorn_object_class_domain(object);
}
// The object's domain is `domain` or one of its subtypes; false without a domain.
bool vorn_object_isa_domain(const VornObject* object, const VornDomain* domain);

// Copy of a text in the string pool of the object's section (the global pool outside any design).
const char* vorn_design_strdup(const VornObject* object, const char* text);
void vorn_set_comment(VornObject* object, const char* text);

// Sets the overflow area of an object (the data dictionary lays it out).
void vorn_object_set_overflow(VornObject* object, void* area);

// Neighbours in an entry farther apart than `words` 8-byte words are linked through the side table
// (0 restores the reach of 32-bit distances); tests shorten it to run every link that way.
void vorn_set_object_link_reach(uint64_t words);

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
