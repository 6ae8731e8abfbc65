// VornObject: construction stack, entries and sections, managers, comments and identifiers.
#include "vorn/core/VornObject.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornManager.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornObjectArena.h"
#include "vorn/core/VornObjectExtras.h"
#include "vorn/core/VornPool.h"
#include "vorn/core/vorn_builtin_types.h"

VornTypePtr VornObject::s_type = nullptr;
VornTypePtr VornStructure::s_type = nullptr;
VornTypePtr VornDomain::s_type = nullptr;

namespace {

// Pending constructions: slot 0 stays empty, at most kVornMaxNestedConstructions are pushed.
struct ConstructionStack {
    void* objects[kVornMaxNestedConstructions + 1] = {};
    VornObjectEntry* entries[kVornMaxNestedConstructions + 1] = {};
    int depth = 0;
};

ConstructionStack g_stack;
uint32_t g_nextSerial = kVornFirstSerialKind;
uint64_t g_scratch[4];

// An object just constructed is in no entry and has no managers or identifier: it joins its entry
// without the checks of a move (defined with the entries below).
void attachFresh(VornObject* object, VornObjectEntry* entry);

// The entry of (section, domain) when there is one: every object made asks, and finds it first
// as a rule (a domain has objects in few sections).
inline VornObjectEntry* findEntry(VornDesignSection* section, VornDomain* domain)
{
    for (VornObjectEntry* e = domain->entries; e; e = e->nextInDomain)
        if (e->section == section) return e;
    return nullptr;
}

}  // namespace

int vorn_construction_depth() { return g_stack.depth; }

void* vorn_scratch_slot() { return g_scratch; }

uint32_t vorn_next_serial() { return g_nextSerial++; }

void vorn_section_expect_object_bytes(VornDesignSection* section, uint64_t bytes)
{
    if (!section) return;
    if (!section->objectArena) section->objectArena = new (std::nothrow) VornObjectArena();
    if (section->objectArena) section->objectArena->expect(bytes);
}

namespace {

// vorn_new_object in every case, the usual one included.
__attribute__((noinline)) void* newObjectAnyWay(size_t size, VornDesignSection* section, VornDomain* domain,
                                                VornTypePtr* type)
{
    if (!section) return vorn_object_memory(size, nullptr);
    if (!section->objectArena) section->objectArena = new (std::nothrow) VornObjectArena();
    // A refusal is counted there (and no arena means memory apart).
    void* memory = vorn_object_memory(size, section->objectArena);
    if (!memory) return memory;
    VornType* t = vorn_type_get(type);
    if (!domain && t) domain = t->boundDomain();
    if (!domain || !t) return memory;
    VornObject* part = t->prototypeObject();
    void* objectPart = memory;
    if (part) objectPart = static_cast<char*>(memory) + (reinterpret_cast<char*>(part) -
                                                         static_cast<char*>(t->prototypeBase()));
    VornObjectEntry* entry = findEntry(section, domain);
    if (!entry) entry = vorn_object_entry_new(section, domain);
    if (g_stack.depth >= kVornMaxNestedConstructions) {
        vorn_report_code(vorn_errors(), 1062, g_stack.depth);
        return memory;
    }
    ++g_stack.depth;
    g_stack.objects[g_stack.depth] = objectPart;
    g_stack.entries[g_stack.depth] = entry;
    return memory;
}

}  // namespace

void* vorn_new_object(size_t size, VornDesignSection* section, VornDomain* domain, VornTypePtr* type)
{
    // A reader makes an object every few dozen bytes of its file. The usual case (types complete, the
    // entry made, the next slot of an arena page free) is worked out here without a call; any other
    // case is handed whole, before anything is changed, to the way that does it all.
    VornObjectArena* arena = section ? section->objectArena : nullptr;
    VornType* t = arena && type && !vorn_type_pending ? *type : nullptr;
    if (!t) return newObjectAnyWay(size, section, domain, type);
    if (!domain) domain = t->boundDomain();
    VornObject* part = t->knownPrototypeObject();
    VornObjectEntry* entry = domain ? findEntry(section, domain) : nullptr;
    const int depth = g_stack.depth + 1;
    if (!part || !entry || depth > kVornMaxNestedConstructions) return newObjectAnyWay(size, section, domain, type);
    void* memory = arena->takeNextSlot(size);
    if (!memory) return newObjectAnyWay(size, section, domain, type);
    g_stack.depth = depth;
    g_stack.objects[depth] = static_cast<char*>(memory) + (reinterpret_cast<char*>(part) -
                                                          static_cast<char*>(t->prototypeBase()));
    g_stack.entries[depth] = entry;
    return memory;
}

void* VornObject::operator new(size_t size)
{
    void* memory = vorn_object_memory(size, nullptr);
    if (!memory) throw std::bad_alloc();
    return memory;
}

void VornObject::operator delete(void* memory) { vorn_object_memory_free(memory); }

VornObject::VornObject()
{
    // Slots above the depth are never read before a push writes them: popping leaves them as they are.
    const int depth = g_stack.depth;
    if (depth <= 0 || g_stack.objects[depth] != this) return;
    VornObjectEntry* entry = g_stack.entries[depth];
    g_stack.depth = depth - 1;
    if (entry) attachFresh(this, entry);
}

VornObject::~VornObject()
{
    vorn_object_set_section(this, nullptr);
    VornManager* manager = managers();
    if (hasFlag(kFlagExtras)) setExtrasWord(0);
    while (manager) {
        VornManager* next = manager->next;
        delete manager;
        manager = next;
    }
}

void* VornObject::objectBase() { return dynamic_cast<void*>(this); }

VornTypePtr* VornObject::classType() const { return &VornObject::s_type; }

bool VornObject::size(uint32_t, uint32_t)
{
    vorn_report_code(vorn_errors(), 1035, "size()", className());
    return false;
}

uint32_t VornObject::size() const { return valueCount(); }

uint32_t VornObject::elementSize() const
{
    VornType* type = vorn_type_get(classType());
    return type ? type->size() : 0;
}

uint32_t VornObject::valueCount() const { return 1; }

void VornObject::activate() {}

void* VornObject::slotAddress(VornAttribute*, uint32_t)
{
    vorn_report_code(vorn_errors(), 1035, "slotAddress()", className());
    return vorn_scratch_slot();
}

VornTypePtr* VornObject::slotType(VornAttribute* attribute)
{
    if (!attribute) {
        vorn_report_code(vorn_errors(), 1043, "slotType");
        return &vorn_type_Unknown;
    }
    VornTypePtr* type = attribute->valueType();
    return type ? type : &vorn_type_Unknown;
}

const char* VornObject::className() const
{
    VornType* type = vorn_type_get(classType());
    return type ? type->name() : "<no-name>";
}

bool VornObject::isa(VornTypePtr* type) const
{
    VornType* own = vorn_type_get(classType());
    return own && own->isa(type);
}

bool VornObject::isDesign() const { return !(entryWord_ & kEntryNumberMask) && findManager(kVornManagerDesign); }

void VornObject::modified()
{
    VornObjectEntry* own = entry();
    if (own && own->section) own->section->markModified();
}

uintptr_t VornObject::storedExtrasWord() const { return vorn_object_extras(this); }

void VornObject::setExtrasWord(uintptr_t word)
{
    // The flag changes under no lock: an object's managers are set by the thread working on it.
    if (!vorn_object_set_extras(this, word)) {
        vorn_report_code(vorn_errors(), 2);
        return;
    }
    setFlag(kFlagExtras, word != 0);
}

void VornObject::setManagerHead(VornManager* manager)
{
    const uintptr_t word = extrasWord();
    if (word & kExtrasPair)
        extrasPair(word)[0] = manager;
    else
        setExtrasWord(reinterpret_cast<uintptr_t>(manager));
}

VornManager* VornObject::findManager(uint32_t kind) const
{
    for (VornManager* m = managers(); m; m = m->next)
        if (m->managerType() == kind) return m;
    return nullptr;
}

void VornObject::addManager(VornManager* manager)
{
    if (!manager) return;
    manager->next = nullptr;
    VornManager* last = managers();
    if (!last) {
        setManagerHead(manager);
        return;
    }
    while (last->next) last = last->next;
    last->next = manager;
}

void VornObject::removeManager(uint32_t kind)
{
    VornManager* head = managers();
    if (!head) return;
    if (head->managerType() == kind) {
        setManagerHead(head->next);
        delete head;
        return;
    }
    for (VornManager** link = &head->next; *link; link = &(*link)->next) {
        if ((*link)->managerType() == kind) {
            VornManager* found = *link;
            *link = found->next;
            delete found;
            return;
        }
    }
}

const char* VornObject::comment() const
{
    auto* manager = static_cast<VornCommentManager*>(findManager(kVornManagerComment));
    return manager ? manager->text.text() : nullptr;
}

void VornObject::setComment(const char* text)
{
    auto* manager = static_cast<VornCommentManager*>(findManager(kVornManagerComment));
    if (!manager) {
        if (!text || !*text) return;
        manager = new VornCommentManager();
        addManager(manager);
    }
    manager->text.assign(text ? text : "");
}

void vorn_set_comment(VornObject* object, const char* text)
{
    if (object) object->setComment(text);
}

uint32_t VornObject::oid() const
{
    auto* manager = static_cast<VornOIDManager*>(findManager(kVornManagerOID));
    return manager ? manager->oid : 0;
}

void VornObject::setOID(uint32_t value)
{
    auto* manager = static_cast<VornOIDManager*>(findManager(kVornManagerOID));
    uint32_t current = manager ? manager->oid : 0;
    if (value == current) return;
    // The design's identifier table follows at once: a stale entry would outlive the object.
    if (VornDesign* design = vorn_object_design(this)) {
        VornOIDIndex* index = vorn_oid_index();
        if (current && index->findObject(current, design) == this) index->clearObject(current, design);
        if (value) index->setObject(value, design, this);
    }
    if (manager)
        manager->oid = value;
    else if (value)
        addManager(new VornOIDManager(value));
}

const char* VornObject::putStringSlot(const char** slot, const char* text)
{
    modified();
    const char* copy = vorn_design_strdup(this, text);
    if (slot) *slot = copy;
    return copy;
}

// ---- VornStructure ----

VornTypePtr* VornStructure::classType() const { return &VornStructure::s_type; }

void* VornStructure::slotAddress(VornAttribute* attribute, uint32_t)
{
    if (!attribute) {
        vorn_report_code(vorn_errors(), 1043, "slotAddress");
        return vorn_scratch_slot();
    }
    // The caller may name the attribute as declared by a supertype: take this domain's entry for it.
    VornAttribute* own = attribute->forDomain(vorn_object_domain(this));
    void* slot = (own ? own : attribute)->slotAddress(this);
    return slot ? slot : vorn_scratch_slot();
}

VornTypePtr* VornDomain::classType() const { return &VornDomain::s_type; }

// ---- Entries and sections ----

// Objects name their entry by number and their neighbours in it by distance, so the header of an
// object takes three words. Entry numbers index a table of chunks that are made once and never move:
// an object's entry is found without a lock, by the thread that holds the object.
struct VornObjectLinks {
    static constexpr unsigned kChunkShift = VornObject::kEntryChunkShift;
    static constexpr uint32_t kChunk = 1u << kChunkShift;
    static constexpr uint64_t kLongestReach = INT32_MAX;

    struct Numbers {
        std::mutex lock;
        std::vector<uint32_t> freed;
        uint32_t next = 1;  // 0 is no entry
    };
    // Neighbours beyond the reach of a distance, keyed by the object holding the link.
    struct FarTable {
        std::mutex lock;
        std::unordered_map<const VornObject*, VornObject*> links[2];
    };

    static constexpr std::atomic<VornObjectEntry**>* chunks = VornObject::entryChunks_;
    static std::atomic<uint64_t> reach;

    // Made on first use and kept for the process: sections may be freed by static destructors.
    static Numbers& numbers()
    {
        static Numbers* made = new Numbers();
        return *made;
    }
    static FarTable& farTable()
    {
        static FarTable* made = new FarTable();
        return *made;
    }

    static bool number(VornObjectEntry* entry)
    {
        Numbers& table = numbers();
        std::lock_guard<std::mutex> hold(table.lock);
        uint32_t n = 0;
        if (!table.freed.empty()) {
            n = table.freed.back();
            table.freed.pop_back();
        } else if (table.next <= VornObject::kEntryNumberMask) {
            n = table.next;
            VornObjectEntry** chunk = chunks[n >> kChunkShift].load(std::memory_order_relaxed);
            if (!chunk) {
                chunk = new (std::nothrow) VornObjectEntry*[kChunk]();
                if (!chunk) return false;
                chunks[n >> kChunkShift].store(chunk, std::memory_order_release);
            }
            ++table.next;
        } else {
            return false;
        }
        chunks[n >> kChunkShift].load(std::memory_order_relaxed)[n & (kChunk - 1)] = entry;
        entry->number = n;
        return true;
    }

    static void release(VornObjectEntry* entry)
    {
        if (!entry->number) return;
        Numbers& table = numbers();
        std::lock_guard<std::mutex> hold(table.lock);
        chunks[entry->number >> kChunkShift].load(std::memory_order_relaxed)[entry->number & (kChunk - 1)] = nullptr;
        table.freed.push_back(entry->number);
        entry->number = 0;
    }

    static void setEntry(VornObject* object, uint32_t number)
    {
        object->entryWord_ = (object->entryWord_ & ~VornObject::kEntryNumberMask) | number;
    }

    // Points the object's previous (next = false) or next link at `target`. Every object made is
    // linked twice: the near case stays inline, the side table is out of the way.
    static void link(VornObject* object, bool next, VornObject* target)
    {
        int32_t& field = next ? object->next_ : object->previous_;
        if (field == VornObject::kFarLink) dropFar(object, next);
        if (!target) {
            field = 0;
            return;
        }
        if (nearDistance(object, target, field)) return;
        setFar(object, next, target);
    }

    // Whether a link can hold the distance in words from `object` to `target` (either way: -words
    // holds the way back); then it is put in `words`.
    static bool nearDistance(const VornObject* object, const VornObject* target, int32_t& words)
    {
        const intptr_t bytes = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(object));
        const intptr_t distance = bytes >> 3;
        const intptr_t limit = static_cast<intptr_t>(reach.load(std::memory_order_relaxed));
        if ((bytes & 7) != 0 || distance == 0 || distance > limit || -distance > limit) return false;
        words = static_cast<int32_t>(distance);
        return true;
    }

    __attribute__((noinline)) static void dropFar(VornObject* object, bool next)
    {
        FarTable& far = farTable();
        std::lock_guard<std::mutex> hold(far.lock);
        far.links[next].erase(object);
    }

    __attribute__((noinline)) static void setFar(VornObject* object, bool next, VornObject* target)
    {
        FarTable& far = farTable();
        std::lock_guard<std::mutex> hold(far.lock);
        far.links[next][object] = target;
        (next ? object->next_ : object->previous_) = VornObject::kFarLink;
    }

    // Attributes without a compiled slot live in an overflow area carved from the section's pool.
    static void giveOverflow(VornObject* object, VornObjectEntry* entry)
    {
        VornDomain* domain = entry->domain;
        if (!domain || !domain->overflowSize || domain->kind_ != kVornNodeEntity || !entry->section ||
            !domain->isActive() || object->overflow())
            return;
        // The area comes after the two words that hold the managers and the area's address.
        const uint64_t bytes = uint64_t(domain->overflowSize) + 2 * sizeof(void*);
        auto** pair = bytes <= UINT32_MAX ? static_cast<void**>(entry->section->pool->allocWords(static_cast<uint32_t>(bytes)))
                                          : nullptr;
        if (pair) {
            pair[0] = object->managers();
            pair[1] = pair + 2;
            object->setExtrasWord(reinterpret_cast<uintptr_t>(pair) | VornObject::kExtrasPair);
        }
    }

    // Puts an object that is in no entry, and so has no links, at the end of `entry`. Neither the
    // object nor the entry's last one (whose next is none) has a link in the side table to drop, and
    // the two links span one distance: it is worked out once.
    static void append(VornObject* object, VornObjectEntry* entry)
    {
        setEntry(object, entry->number);
        if (VornObject* last = entry->last) {
            int32_t words;
            if (nearDistance(last, object, words)) {
                object->previous_ = -words;
                last->next_ = words;
            } else {
                setFar(object, false, last);
                setFar(last, true, object);
            }
        } else {
            entry->first = object;
        }
        entry->last = object;
        ++entry->count;
        if (VornDesignSection* section = entry->section) {
            // What markModified does, without a call for every object a reader makes.
            section->modified = true;
            if (section->design) section->design->setModified(true);
        }
        giveOverflow(object, entry);
    }

    static VornObject* far(const VornObject* object, bool next)
    {
        FarTable& table = farTable();
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.links[next].find(object);
        return found == table.links[next].end() ? nullptr : found->second;
    }

    // Takes the object out of its entry's chain (the entry itself is left to the caller).
    static void unchain(VornObject* object, VornObjectEntry* entry)
    {
        VornObject* previous = object->previousInEntry();
        VornObject* following = object->nextInEntry();
        if (previous)
            link(previous, true, following);
        else
            entry->first = following;
        if (following)
            link(following, false, previous);
        else
            entry->last = previous;
        forget(object);
    }

    // Clears the object's links and entry number, as for an object in no entry.
    static void forget(VornObject* object)
    {
        link(object, false, nullptr);
        link(object, true, nullptr);
        setEntry(object, 0);
    }
};

std::atomic<VornObjectEntry**> VornObject::entryChunks_[(VornObject::kEntryNumberMask + 1) >> VornObject::kEntryChunkShift];
std::atomic<uint64_t> VornObjectLinks::reach{VornObjectLinks::kLongestReach};

namespace {
void attachFresh(VornObject* object, VornObjectEntry* entry) { VornObjectLinks::append(object, entry); }
}  // namespace

void vorn_set_object_link_reach(uint64_t words)
{
    if (words == 0 || words > VornObjectLinks::kLongestReach) words = VornObjectLinks::kLongestReach;
    VornObjectLinks::reach.store(words, std::memory_order_relaxed);
}

VornObject* VornObject::farLink(bool next) const { return VornObjectLinks::far(this, next); }

VornObjectEntry* vorn_object_entry_new(VornDesignSection* section, VornDomain* domain)
{
    if (!domain) return nullptr;
    if (VornObjectEntry* found = findEntry(section, domain)) return found;
    auto* entry = new (std::nothrow) VornObjectEntry();
    if (!entry) return nullptr;
    if (!VornObjectLinks::number(entry)) {
        delete entry;
        vorn_report_code(vorn_errors(), 2);
        return nullptr;
    }
    entry->domain = domain;
    entry->section = section;
    if (section) {
        entry->nextInSection = section->entries;
        if (section->entries) section->entries->previousInSection = entry;
        section->entries = entry;
    }
    entry->nextInDomain = domain->entries;
    if (domain->entries) domain->entries->previousInDomain = entry;
    domain->entries = entry;
    return entry;
}

static void unlinkEntry(VornObjectEntry* entry)
{
    if (entry->previousInDomain)
        entry->previousInDomain->nextInDomain = entry->nextInDomain;
    else if (entry->domain && entry->domain->entries == entry)
        entry->domain->entries = entry->nextInDomain;
    if (entry->nextInDomain) entry->nextInDomain->previousInDomain = entry->previousInDomain;
    if (entry->previousInSection)
        entry->previousInSection->nextInSection = entry->nextInSection;
    else if (entry->section && entry->section->entries == entry)
        entry->section->entries = entry->nextInSection;
    if (entry->nextInSection) entry->nextInSection->previousInSection = entry->previousInSection;
}

void vorn_object_entry_free(VornObjectEntry* entry)
{
    if (!entry) return;
    VornCursor::entryDeleting(entry);
    vorn_design_entry_deleting(entry);
    if (entry->first && entry->section) entry->section->markModified();
    VornObject* object = entry->first;
    entry->first = entry->last = nullptr;
    entry->count = 0;
    while (object) {
        VornObject* next = object->nextInEntry();
        VornObjectLinks::forget(object);
        delete object;
        object = next;
    }
    unlinkEntry(entry);
    VornObjectLinks::release(entry);
    delete entry;
}

void vorn_object_set_section(VornObject* object, VornObjectEntry* entry)
{
    if (!object) return;
    VornObjectEntry* old = object->entry();
    if (old == entry) return;
    VornDesignSection* oldSection = nullptr;
    if (old) {
        VornCursor::objectLeaving(object);
        oldSection = old->section;
        VornObjectLinks::unchain(object, old);
        --old->count;
        if (!old->first) vorn_object_entry_free(old);
    }
    if (entry) VornObjectLinks::append(object, entry);
    if (oldSection) oldSection->markModified();
    VornDesign* from = oldSection ? oldSection->design : nullptr;
    VornDesign* to = entry && entry->section ? entry->section->design : nullptr;
    // Only an object leaving a design with an entity id, or one with managers (an identifier among
    // them), has indexes to update: a fresh object of a reader has neither.
    if (from != to && ((from && object->entityId()) || object->managers())) vorn_design_object_moved(object, from, to);
}

void vorn_object_move(VornObject* object, VornDesignSection* section, VornDomain* domain)
{
    if (!object) return;
    if (!section) {
        vorn_object_set_section(object, nullptr);
        return;
    }
    if (!domain) domain = vorn_object_domain(object);
    if (!domain) return;
    vorn_object_set_section(object, vorn_object_entry_new(section, domain));
}

void vorn_object_set_overflow(VornObject* object, void* area)
{
    if (!object) return;
    const uintptr_t word = object->extrasWord();
    if (word & VornObject::kExtrasPair) {
        VornObject::extrasPair(word)[1] = area;
        return;
    }
    if (!area) return;
    VornDesignSection* section = vorn_object_section(object);
    auto** pair = static_cast<void**>((section ? section->pool : vorn_global_pool())->allocWords(2 * sizeof(void*)));
    if (!pair) return;
    pair[0] = object->managers();
    pair[1] = area;
    object->setExtrasWord(reinterpret_cast<uintptr_t>(pair) | VornObject::kExtrasPair);
}

VornDesignSection* vorn_object_section(const VornObject* object)
{
    VornObjectEntry* entry = object ? object->entry() : nullptr;
    return entry ? entry->section : nullptr;
}

VornDesign* vorn_object_design(const VornObject* object)
{
    VornDesignSection* section = vorn_object_section(object);
    return section ? section->design : nullptr;
}

VornDomain* vorn_object_class_domain(const VornObject* object)
{
    VornType* type = vorn_type_get(object->classType());
    return type ? type->boundDomain() : nullptr;
}

bool vorn_object_isa_domain(const VornObject* object, const VornDomain* domain)
{
    VornDomain* own = vorn_object_domain(object);
    return own && own->isSubtypeOf(domain);
}

const char* vorn_design_strdup(const VornObject* object, const char* text)
{
    if (!text) return nullptr;
    VornDesignSection* section = vorn_object_section(object);
    VornPool* pool = section ? section->pool : vorn_global_pool();
    return pool->copyString(text);
}

VornDesignSection::~VornDesignSection()
{
    while (entries) vorn_object_entry_free(entries);
    if (objectArena) objectArena->close();
    objectArena = nullptr;
    // A section deleted on its own leaves its design's list, so the design never walks freed memory.
    setDesign(nullptr);
}
