// Aggregate family: growth, element operations and select values.
#include "vorn/core/VornAggregate.h"

#include <cstdlib>
#include <cstring>

#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObjectArena.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_builtin_types.h"

VornTypePtr VornAggregate::s_type = nullptr;
VornTypePtr VornList::s_type = nullptr;
VornTypePtr VornSet::s_type = nullptr;
VornTypePtr VornBag::s_type = nullptr;
VornTypePtr VornArray::s_type = nullptr;
VornTypePtr VornUnion::s_type = nullptr;

namespace {
// Stays null until vorn_set_slot_resolver is called; findAs and elementAt then treat an unresolved
// marker as no object.
VornSlotResolver g_resolver = nullptr;

// Element storage comes from the arena of the aggregate's section while one of its members asks for
// it (the typed element hooks take no owner), else on its own. The arena is looked up only when
// storage is made apart: elements made in the aggregate's own slot need none.
thread_local const VornObject* t_elementOwner = nullptr;

// Sets the owner for the current thread and puts the previous one back on destruction, so scopes
// can nest. The virtual element hooks called inside it reach the arena through elementArena
// without an extra parameter.
class ElementArenaScope {
public:
    explicit ElementArenaScope(const VornObject* owner) : saved_(t_elementOwner) { t_elementOwner = owner; }
    ~ElementArenaScope() { t_elementOwner = saved_; }
    ElementArenaScope(const ElementArenaScope&) = delete;
    ElementArenaScope& operator=(const ElementArenaScope&) = delete;

private:
    const VornObject* saved_;
};

VornObjectArena* elementArena()
{
    VornDesignSection* section = t_elementOwner ? vorn_object_section(t_elementOwner) : nullptr;
    return section ? section->objectArena : nullptr;
}

// Element storage made in an aggregate's own slot, waiting for the constructor to take it.
struct InlineOffer {
    void* items = nullptr;
    size_t bytes = 0;
};
// One pending offer per thread: vorn_new_aggregate sets it, a request of exactly the same number
// of bytes takes it, and vorn_aggregate_offer_end clears what is left.
thread_local InlineOffer t_offer;
}  // namespace

static_assert(kVornLargestSlot == VornObjectArena::kMaxObject, "the factory's in-slot path follows the arena's slots");

void* vorn_new_aggregate(size_t size, uint32_t width, uint32_t count, VornDesignSection* section, VornDomain* domain,
                         VornTypePtr* type)
{
    const size_t elements = static_cast<size_t>(width) * count;
    // The elements start at the object's last word, its element pointer, which they make unused.
    const size_t start = size - sizeof(void*);
    // With 8-byte pointers, three 8-byte elements need size - 8 + 24, so the slot is size + 16. A
    // single 4-byte element would end before the object does, and the slot stays at size.
    const size_t slot = start + elements > size ? start + elements : size;
    // Without an offer the constructor's request falls through to separate storage, so an
    // aggregate too large for one slot is still made, in two pieces.
    if (elements == 0 || slot > VornObjectArena::kMaxObject) return vorn_new_object(size, section, domain, type);
    char* memory = static_cast<char*>(vorn_new_object(slot, section, domain, type));
    if (memory) t_offer = {memory + start, elements};
    return memory;
}

// Must follow the constructor: an offer left standing would be handed to the next request of the
// same byte count on this thread, which would then write into this object's slot.
void vorn_aggregate_offer_end() { t_offer = {}; }

void vorn_set_slot_resolver(VornSlotResolver resolver) { g_resolver = resolver; }
VornSlotResolver vorn_slot_resolver() { return g_resolver; }

void* vorn_allocate_elements(uint32_t n, uint32_t width, VornFill fill)
{
    if (n == 0 || width == 0) return nullptr;
    size_t bytes = static_cast<size_t>(n) * width;
    void* memory = nullptr;
    // The byte count must match exactly, so a request of another size made during construction
    // does not take the slot. The offer is cleared once taken, so that two buffers never share it.
    if (t_offer.items && t_offer.bytes == bytes) {
        memory = t_offer.items;
        t_offer = {};
    } else {
        memory = vorn_object_memory(bytes, elementArena());
    }
    // Filling with 0xFF bytes makes every 4-byte ordinal -1, the unset value; zero bytes make null
    // pointers.
    if (memory && fill != VornFill::kNone) std::memset(memory, fill == VornFill::kZero ? 0 : 0xFF, bytes);
    return memory;
}

void* vorn_reallocate_elements(void* old, uint32_t keep, uint32_t c, uint32_t width, VornFill fill)
{
    // A null result here means success with no elements, not failure. Callers tell the two apart
    // by checking c, as reserve does.
    if (c == 0 || width == 0) {
        vorn_object_memory_free(old);
        return nullptr;
    }
    if (!old) return vorn_allocate_elements(c, width, fill);
    const size_t bytes = static_cast<size_t>(c) * width;
    // Bytes, not elements: keep 3, c 8 and width 8 preserve 24 bytes, and the fill below covers
    // the remaining 40.
    const size_t kept = static_cast<size_t>(keep < c ? keep : c) * width;
    char* memory = static_cast<char*>(vorn_object_memory_resize(old, kept, bytes, elementArena()));
    if (!memory) return nullptr;  // the old elements stay
    if (fill != VornFill::kNone) std::memset(memory + kept, fill == VornFill::kZero ? 0 : 0xFF, bytes - kept);
    return memory;
}

// Width and Fill must agree with the header's VORN_AGGREGATE_FORM line for the same class:
// elementSize and the in-slot constructor use the values there, separate storage the ones here.
#define VORN_FORM_BODIES(Name, Width, Fill)                                                      \
    VornTypePtr Name::s_type = nullptr;                                                           \
    VornTypePtr* Name::classType() const { return &Name::s_type; }                                \
    void* Name::_allocateElements(uint32_t n) { return vorn_allocate_elements(n, Width, Fill); }  \
    void* Name::_reallocateElements(void* old, uint32_t keep, uint32_t c)                         \
    {                                                                                             \
        return vorn_reallocate_elements(old, keep, c, Width, Fill);                               \
    }
VORN_FORM_BODIES(VornPtrList, 8, VornFill::kZero)
VORN_FORM_BODIES(VornPtrSet, 8, VornFill::kZero)
VORN_FORM_BODIES(VornPtrBag, 8, VornFill::kZero)
VORN_FORM_BODIES(VornPtrArray, 8, VornFill::kZero)
VORN_FORM_BODIES(VornEnumList, 4, VornFill::kOnes)
VORN_FORM_BODIES(VornEnumSet, 4, VornFill::kOnes)
VORN_FORM_BODIES(VornEnumBag, 4, VornFill::kOnes)
VORN_FORM_BODIES(VornEnumArray, 4, VornFill::kOnes)
#undef VORN_FORM_BODIES

VornTypePtr* VornAggregate::classType() const { return &VornAggregate::s_type; }
VornTypePtr* VornList::classType() const { return &VornList::s_type; }
VornTypePtr* VornSet::classType() const { return &VornSet::s_type; }
VornTypePtr* VornBag::classType() const { return &VornBag::s_type; }
VornTypePtr* VornArray::classType() const { return &VornArray::s_type; }

VornAggregate::~VornAggregate()
{
    // Elements in the slot are part of the object's own memory and go with it. The objects that
    // pointer elements refer to are not touched in either case.
    if (!inlineItems()) vorn_object_memory_free(items_);
}

// Called from constructors, so _allocateElements resolves to the class being constructed at that
// moment, not to a class derived further.
void VornAggregate::allocateInitial(uint32_t n, bool full)
{
    ElementArenaScope arena(this);
    // Read before the call, because taking the offer clears it. Comparing the addresses afterwards
    // tells whether the elements landed in the slot; writing items_ in that case would overwrite
    // the first of them.
    void* offered = t_offer.items;
    void* made = _allocateElements(n);
    // Elements taken in the slot already sit where the element pointer is: it is not written.
    if (made && made == offered)
        setInlineItems(true);
    else
        items_ = made;
    if (n && !made) {
        vorn_report_code(vorn_errors(), 2);
        capacity_ = count_ = 0;
        return;
    }
    capacity_ = n;
    count_ = full ? n : 0;
}

// A width of 0 means unknown; size then moves and clears no bytes. Typed classes override this
// with a constant and need no domain.
uint32_t VornAggregate::elementSize() const
{
    // The width of an untyped aggregate comes from its domain's element attribute.
    if (!vorn_object_domain(this)) {
        vorn_report_code(vorn_errors(), 1046, className());
        return 0;
    }
    const std::vector<VornAttribute*>* attrs = vorn_object_domain(this)->attributes();
    if (!attrs || attrs->empty() || !attrs->front()) {
        vorn_report_code(vorn_errors(), 1042, className());
        return 0;
    }
    return attrs->front()->valueSize();
}

void* VornAggregate::_allocateElements(uint32_t n)
{
    if (n == 0) return nullptr;
    vorn_report_code(vorn_errors(), 1037, "VornAggregate", "_allocateElements");
    return nullptr;
}

// Generic path for classes with only an allocation hook: allocate, copy, then free. The old block
// is released last, so a failed allocation leaves it usable. The caller must pass a keep no larger
// than c.
void* VornAggregate::_reallocateElements(void* old, uint32_t keep, uint32_t c)
{
    void* fresh = _allocateElements(c);
    if (c && !fresh) return nullptr;
    if (old && fresh) std::memcpy(fresh, old, static_cast<size_t>(keep) * elementSize());
    vorn_object_memory_free(old);
    return fresh;
}

// Handles three cases: shrinking within the slot, moving out of the slot, and resizing separate
// storage. Count and capacity change only once storage is certain, so a failure leaves the
// aggregate as it was.
bool VornAggregate::reserve(uint32_t c)
{
    uint32_t keep = count_ < c ? count_ : c;
    if (inlineItems() && c <= capacity_) {
        // Elements in the object's own slot stay there when the aggregate shrinks.
        count_ = keep;
        capacity_ = c;
        return true;
    }
    ElementArenaScope arena(this);
    void* fresh = nullptr;
    if (inlineItems()) {
        // Storage of its own; the slot's elements are copied, never freed on their own.
        fresh = _allocateElements(c);
        // The copy has to come before items_ is assigned below, since that pointer shares its word
        // with the start of the slot's elements.
        if (fresh && keep) std::memcpy(fresh, inlineStorage(), static_cast<size_t>(keep) * elementSize());
    } else {
        fresh = _reallocateElements(items_, keep, c);
    }
    if (c && !fresh) {
        // The base elementSize reports its own message when it cannot find a width, so the memory
        // message is added only when the width is known.
        if (elementSize()) vorn_report_code(vorn_errors(), 2);
        return false;  // the old elements stay
    }
    items_ = fresh;
    // From here data() follows items_ instead of the slot, and the destructor frees the new block.
    setInlineItems(false);
    count_ = keep;
    capacity_ = c;
    return true;
}

bool VornAggregate::growTo(uint64_t n)
{
    if (n <= capacity_) return true;
    if (n > kVornEnd - 1) {
        vorn_report_code(vorn_errors(), 2);
        return false;
    }
    // From capacity 0, a request for 5 goes 2, 4, 8; from capacity 3, a request for 4 gives 8. The
    // 64-bit arithmetic keeps the doubling from wrapping before the clamp below.
    uint64_t c = 2 * static_cast<uint64_t>(capacity_) + 2;
    while (c < n) c *= 2;
    if (c > kVornEnd - 1) c = kVornEnd - 1;
    return reserve(static_cast<uint32_t>(c));
}

// Opens or closes a gap at `at`. Growing from 5 to 7 at 2 moves elements 2 to 4 up to 4 to 6 and
// zeroes 2 and 3. Shrinking from 5 to 3 at 1 drops elements 1 and 2 and moves 3 and 4 down.
// Capacity is not reduced.
bool VornAggregate::size(uint32_t n, uint32_t at)
{
    if (n == count_) return true;
    // By default growth adds at the end and shrinking drops the tail, so no surviving element
    // moves.
    if (at == kVornEnd) at = n > count_ ? count_ : n;
    modified();
    uint32_t width = elementSize();
    char* base = static_cast<char*>(data());
    if (n > count_) {
        if (at > count_) {
            vorn_report_code(vorn_errors(), 1019, static_cast<int>(at), static_cast<int>(count_));
            return false;
        }
        uint32_t oldCount = count_;
        if (!growTo(n)) return false;
        // Growing may have moved the elements, out of the slot or to another block, so the address
        // taken earlier can be stale.
        base = static_cast<char*>(data());
        count_ = oldCount;
        uint64_t gap = static_cast<uint64_t>(n) - oldCount;
        if (base && width) {
            std::memmove(base + (at + gap) * width, base + static_cast<uint64_t>(at) * width,
                         (static_cast<uint64_t>(oldCount) - at) * width);
            std::memset(base + static_cast<uint64_t>(at) * width, 0, gap * width);
        }
        count_ = n;
        return true;
    }
    uint64_t removed = static_cast<uint64_t>(count_) - n;
    // The whole removed run must lie within the elements in use: with 5 elements, removing 2 is
    // possible from index 3 at the latest.
    if (static_cast<uint64_t>(at) + removed > count_) {
        vorn_report_code(vorn_errors(), 1019, static_cast<int>(at), static_cast<int>(count_));
        return false;
    }
    if (base && width)
        std::memmove(base + static_cast<uint64_t>(at) * width, base + (at + removed) * width,
                     (count_ - at - removed) * width);
    count_ = n;
    return true;
}

void VornAggregate::append(void* p)
{
    if (!p) return;
    // Asking for one more than the capacity triggers the growth rule, so repeated appends
    // reallocate rarely. If growth fails, the element is not stored and the count stays.
    if (count_ >= capacity_ && !growTo(static_cast<uint64_t>(capacity_) + 1)) return;
    static_cast<void**>(data())[count_++] = p;
}

void VornAggregate::add(void* p)
{
    if (!p) return;
    append(p);
    modified();
}

void VornAggregate::addUnique(void* p)
{
    // A linear search over all elements for each call, so filling a long aggregate this way takes
    // quadratic time.
    if (!p || find(p) != kVornEnd) return;
    append(p);
}

void VornAggregate::put(void* p, uint32_t at)
{
    if (!p) return;
    uint32_t index = at == kVornEnd ? count_ : at;
    // Storing beyond the end fills the space between with nulls: with 2 elements, putting at 5
    // makes the count 6 and leaves 2 to 4 null.
    if (index >= count_ && !size(index + 1, kVornEnd)) return;
    modified();
    static_cast<void**>(data())[index] = p;
}

void VornAggregate::insert(void* p, uint32_t at)
{
    if (!p) return;
    if (at < count_) {
        if (!size(count_ + 1, at)) return;
        modified();
        static_cast<void**>(data())[at] = p;
        return;
    }
    // At or beyond the count nothing has to shift, so put handles it, including kVornEnd as an
    // append.
    put(p, at);
}

// The hook insertValue consults before changing anything; an override returning false makes the
// insertion a silent no-op.
bool VornAggregate::allowInsert(VornObject*, uint32_t) { return true; }

void VornAggregate::addValue(VornObject* value) { insertValue(value, kVornEnd); }

void VornAggregate::insertValue(VornObject* value, uint32_t at)
{
    if (at == kVornEnd) at = count_;
    if (!allowInsert(value, kVornEnd)) return;
    // Unlike put, this refuses to leave a gap: a position beyond the count is reported. A null
    // value is not ignored here either and takes up an element.
    if (count_ < at) {
        vorn_report_code(vorn_errors(), 1019, static_cast<int>(at), static_cast<int>(count_));
        return;
    }
    if (!size(count_ + 1, at)) return;
    // Typed object slots take the object's own pointer; values of other kinds go through slot access.
    if (elementSize() == 8) static_cast<VornObject**>(data())[at] = value;
}

void* VornAggregate::elementAddressGrowing(uint32_t at)
{
    if (at == kVornEnd) at = count_;
    if (at >= count_) {
        if (at >= capacity_) {
            // When no element can be provided, the caller gets the address of vorn_scratch_slot
            // instead, and the count is unchanged.
            if (at >= kVornEnd - 1) return vorn_scratch_slot();
            uint64_t c = 2 * static_cast<uint64_t>(capacity_) + 2;
            while (c <= at) c *= 2;
            if (c > kVornEnd - 1) c = kVornEnd - 1;
            uint32_t oldCount = count_;
            if (!reserve(static_cast<uint32_t>(c))) return vorn_scratch_slot();
            count_ = oldCount;
        }
        count_ = at + 1;
    }
    return static_cast<char*>(data()) + static_cast<uint64_t>(at) * elementSize();
}

// Compares raw pointers and resolves nothing, so an element still held as the unresolved marker
// does not match its object. Reads 8-byte elements, so it suits the pointer forms.
uint32_t VornAggregate::find(const void* p) const
{
    if (!p) return kVornEnd;
    auto* const* items = static_cast<void* const*>(data());
    for (uint32_t i = 0; i < count_; ++i)
        if (items[i] == p) return i;
    return kVornEnd;
}

// Both sides are cast to the same type before comparing, so the pointers compared refer to the
// same kind of part. Markers met on the way are resolved and written back, which is why this is
// not const; those that cannot be resolved are skipped.
uint32_t VornAggregate::findAs(VornObject* value, VornTypePtr* type)
{
    VornType* t = vorn_type_get(type);
    if (!t || !value) return kVornEnd;
    void* wanted = vorn_cast(value, type);
    if (!wanted) return kVornEnd;
    auto** items = static_cast<VornObject**>(data());
    for (uint32_t i = 0; i < count_; ++i) {
        VornObject* element = items[i];
        if (!element) continue;
        if (element == kVornUnresolved) {
            element = vorn_object_design(this) && g_resolver ? g_resolver(this, &items[i]) : nullptr;
            if (!element) continue;
            items[i] = element;
        }
        if (vorn_cast(element, type) == wanted) return i;
    }
    return kVornEnd;
}

bool VornAggregate::contains(VornDomain* domain)
{
    return domain && findAs(domain, &VornDomain::s_type) != kVornEnd;
}

bool VornAggregate::removeAt(uint32_t i)
{
    if (i >= count_) return false;
    return size(count_ - 1, i);
}

void VornAggregate::removeValue(const void* p)
{
    // Removes every occurrence, searching again from the start after each. The loop ends when find
    // answers kVornEnd, which lies above any count.
    for (uint32_t i = find(p); i < count_; i = find(p))
        if (!size(count_ - 1, i)) return;
}

// The index must be below the count; get is the checked form. A resolved object replaces its
// marker, so later reads skip the resolver, while a failed attempt leaves the marker to be tried
// again.
VornObject* VornAggregate::elementAt(uint32_t i)
{
    auto** items = static_cast<VornObject**>(data());
    VornObject* element = items[i];
    if (element != kVornUnresolved) return element;
    VornObject* resolved = g_resolver ? g_resolver(this, &items[i]) : nullptr;
    if (resolved && resolved != kVornUnresolved) {
        items[i] = resolved;
        return resolved;
    }
    return nullptr;
}

VornObject* VornAggregate::get(uint32_t i) { return i < count_ ? elementAt(i) : nullptr; }

void* VornAggregate::slotAddress(VornAttribute*, uint32_t index)
{
    // Unlike elementAddress, this never extends the aggregate.
    if (index >= count_) return vorn_scratch_slot();
    return static_cast<char*>(data()) + static_cast<uint64_t>(index) * elementSize();
}

VornObject* vorn_aggregate_first(VornAggregate* aggregate)
{
    return aggregate && aggregate->count() ? aggregate->elementAt(0) : nullptr;
}

// ---- VornUnion ----

VornTypePtr* VornUnion::classType() const { return &VornUnion::s_type; }

// The members of the union share one address, so the attribute and index make no difference.
void* VornUnion::slotAddress(VornAttribute*, uint32_t) { return &value; }

bool VornUnion::setAttribute(VornAttribute* newAttribute)
{
    if (newAttribute == attribute) return true;
    if (newAttribute) {
        // The check comes before any change, so a refused attribute leaves the old one and its
        // value in place. A null attribute skips it and empties the select.
        VornDomain* domain = vorn_object_domain(this);
        if (!domain || !domain->attributeFor(newAttribute)) {
            vorn_report_code(vorn_errors(), 1005, domain && domain->name() ? domain->name() : "",
                             newAttribute->name() ? newAttribute->name() : "");
            return false;
        }
    }
    modified();
    if (attribute) value.bits = 0;
    attribute = newAttribute;
    return true;
}

// Follows selects until one holds something that is not a select: a select within a select around
// an entity takes two rounds. An aggregate is opened only as the starting object, through its
// first element; one held by a select is returned itself.
VornObject* vorn_select_unwrap(VornObject* object, const VornDomain* domain)
{
    while (object) {
        VornDomain* own = vorn_object_domain(object);
        if (!own) return nullptr;
        VornAttribute* attribute = nullptr;
        if (own->isSelect()) {
            auto* select = dynamic_cast<VornUnion*>(object);
            attribute = select ? select->attribute : nullptr;
        } else if (own->isAggregate()) {
            attribute = own->findAttribute(nullptr);
        }
        // A select holding text or a primitive, or with no attribute set, has no object to follow.
        if (!attribute || !attribute->isObjectType()) return nullptr;
        VornObject* held = object->getObject(attribute, 0);
        if (!held) return nullptr;
        VornDomain* heldDomain = vorn_object_domain(held);
        if (!heldDomain || !heldDomain->isSelect())
            return !domain || vorn_object_isa_domain(held, domain) ? held : nullptr;
        object = held;
    }
    return nullptr;
}
