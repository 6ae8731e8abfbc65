// Attribute slot access: generic get and put with type conversion, typed accessors, the attribute of a
// slot, and external references with their resolution.
#include "vorn/core/vorn_slot.h"

#include <cstring>
#include <vector>

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/vorn_builtin_types.h"

namespace {

// vorn_get_slot_value answers the address of this cell for a converted object, so the pointer must
// be read before the next converting read overwrites it.
void* g_holder = nullptr;  // the last object converted by a slot read

const char* nameOf(const VornDomain* d) { return d && d->name() ? d->name() : "<none>"; }
const char* nameOf(const VornAttribute* a) { return a && a->name() ? a->name() : "NULL"; }

// Reads the slot as a pointer, so it may be asked only of slots that hold objects.
bool isUnresolved(const void* slot) { return *static_cast<void* const*>(slot) == static_cast<void*>(kVornUnresolved); }

// Each domain can have its own entry for one declared attribute; entries are the same when they
// share the declaring one. Null matches nothing, not even null.
bool sameAttribute(VornAttribute* a, VornAttribute* b) { return a && b && (a == b || a->declaring() == b->declaring()); }

// The domain's entry for an attribute; message 1006 when it has none.
VornAttribute* entryFor(VornDomain* domain, VornAttribute* attribute)
{
    // The caller may pass an entry of another domain. The object's own domain must supply the
    // entry, since the slot address and the stored type are taken from it.
    VornAttribute* own = attribute->forDomain(domain);
    if (!own)
        vorn_report_code(vorn_errors(), 1006, nameOf(attribute->declaring()->owner()), nameOf(attribute),
                         nameOf(domain));
    return own;
}

// The attribute of a value of an aggregate (its element) or of a select (its current one).
VornAttribute* valueAttribute(VornObject* object)
{
    VornDomain* domain = vorn_object_domain(object);
    if (!domain) return nullptr;
    if (domain->nodeType() == kVornNodeSelect) {
        auto* u = dynamic_cast<VornUnion*>(object);
        // Null while the select has no current attribute, and the typed accessors without a name
        // then fail. To set such a select, name the member.
        return u ? u->attribute : nullptr;
    }
    return domain->findAttribute(nullptr);
}

VornAttribute* namedAttribute(VornObject* object, const char* name)
{
    VornDomain* domain = vorn_object_domain(object);
    VornAttribute* a = domain ? domain->findAttribute(name) : nullptr;
    if (!a) vorn_report_code(vorn_errors(), 1005, nameOf(domain), name ? name : "");
    return a;
}

VornObject* resolverHook(VornObject* owner, void* slot) { return vorn_resolve_external(owner, slot); }

// Resolves the marker in a slot of any persistent object (structures, aggregates, selects).
bool resolveAt(VornObject* object, void** slot, VornAttribute* attribute, int32_t index)
{
    // Structures resolve themselves; the rest of this function applies the same rules to
    // aggregates and selects. A slot that does not hold the marker counts as resolved, and an
    // object without an entry reports 1055.
    if (auto* structure = dynamic_cast<VornStructure*>(object)) return structure->resolveSlot(slot, attribute, index);
    if (!object->entry()) {
        vorn_report_code(vorn_errors(), 1055);
        return false;
    }
    if (*slot != static_cast<void*>(kVornUnresolved)) return true;
    auto* manager = static_cast<VornExternalManager*>(object->findManager(kVornManagerExternal));
    return manager && manager->first && vorn_resolve_external_ref(manager->first, slot, attribute, index);
}

// The type a slot holds its value as. Entity fields hold an object as the attribute's class; elements
// of aggregates and values of selects hold its VornObject part, as the readers store them.
VornTypePtr* storedType(VornObject* holder, VornTypePtr* declared)
{
    VornType* t = declared ? vorn_type_get(declared) : nullptr;
    // A type with a cast function is an object type; a primitive has none and is stored as
    // declared, whoever the holder is.
    if (!t || !t->castFunction()) return declared;
    VornDomain* domain = vorn_object_domain(holder);
    const VornNodeType kind = domain ? domain->nodeType() : 0;
    return kind == kVornNodeAggregate || kind == kVornNodeSelect ? &VornObject::s_type : declared;
}

// The members of a select domain that may take a primitive value, best first: those of the value's own
// type, then those of the same kind of primitive, then the other primitive members (by conversion).
std::vector<VornAttribute*> selectMembersFor(VornDomain* select, VornType* valueType)
{
    std::vector<VornAttribute*> out[3];
    if (const std::vector<VornAttribute*>* members = select->attributes())
        for (VornAttribute* m : *members) {
            VornType* t = m->valueType() ? vorn_type_get(m->valueType()) : nullptr;
            if (!t || t->castFunction()) continue;
            // Bucket 0 takes members of the very type, bucket 1 those of the same node kind,
            // bucket 2 the rest. For a double value, a member of the double type comes before an
            // integer member even if declared later. Within a bucket the declared order stays.
            out[t == valueType ? 0 : t->nodeType() == valueType->nodeType() ? 1 : 2].push_back(m);
        }
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    out[0].insert(out[0].end(), out[2].begin(), out[2].end());
    return out[0];
}

// A primitive value for an object slot typed by a select: a new select value beside the holder (in its
// section, or none for a non-persistent holder) carries it, and the slot gets that select value.
bool putWrappedInSelect(VornObject* holder, VornAttribute* own, void* slot, VornTypePtr* slotType, const void* value,
                        VornTypePtr* valueType)
{
    VornDomain* select = own->domain();
    if (!select || select->nodeType() != kVornNodeSelect || !select->isActive()) return false;
    VornType* selectType = select->type();
    VornFactoryFn make = selectType ? selectType->factory() : nullptr;
    if (!make) return false;
    VornObject* made = nullptr;
    for (VornAttribute* member : selectMembersFor(select, vorn_type_get(valueType))) {
        // The select value is made for the first candidate and reused for the next ones, so
        // nothing is created when the select has no primitive member.
        if (!made) made = make(vorn_object_section(holder), select, 0);
        if (!made) return false;
        // Goes back through the general put, now with a primitive member as target, so the usual
        // conversion applies. A member that refuses the value passes the turn to the next.
        if (!vorn_put_slot_value(made, member, 0, value, valueType)) continue;
        VornType* madeType = vorn_type_get(made->classType());
        void* given = made->objectBase();
        // The slot may expect another class pointer than the object's base, so the pointer is
        // converted unless both types are the same.
        void* stored = madeType == vorn_type_get(slotType) ? given : madeType->typecast(given, slotType, nullptr, nullptr);
        if (!stored) break;
        *static_cast<void**>(slot) = stored;
        return true;
    }
    // Reached when no member took the value or the pointer could not be converted: the unused
    // select value is removed, and the slot stays unchanged.
    delete made;
    return false;
}

}  // namespace

bool vorn_get_slot_value(VornObject* object, VornAttribute* attribute, uint32_t index, void** out,
                         VornTypePtr* requested)
{
    // Cleared before the other checks, so a false answer leaves no stale pointer with the caller.
    if (out) *out = nullptr;
    if (!object || !out) return false;
    VornDomain* domain = vorn_object_domain(object);
    if (!domain || !attribute) return false;
    if (domain->nodeType() == kVornNodeSelect) {
        auto* u = dynamic_cast<VornUnion*>(object);
        VornAttribute* current = u ? u->attribute : nullptr;
        // A select has a value just for its current attribute; asking for another one reports 1074
        // instead of reading the value as the wrong type.
        if (!sameAttribute(current, attribute)) {
            vorn_report_code(vorn_errors(), 1074, nameOf(current), nameOf(attribute));
            return false;
        }
    }
    VornAttribute* own = entryFor(domain, attribute);
    if (!own) return false;
    // Reading past the end of an aggregate has no value to answer.
    if (index >= object->valueCount()) return false;
    void* slot = object->slotAddress(own, index);
    if (!slot) return false;
    // The kind test comes first, because the bytes of a primitive must not be compared with the
    // marker. Resolution writes the object into the slot, so later reads find it there.
    if (own->nodeType() >= kVornNodeEntity && isUnresolved(slot)) {
        if (!resolveAt(object, static_cast<void**>(slot), own, static_cast<int32_t>(index)) || isUnresolved(slot))
            return false;
    }
    VornTypePtr* slotType = storedType(object, own->valueType());
    VornType* st = slotType ? *slotType : nullptr;
    VornType* rt = requested ? vorn_type_get(requested) : nullptr;
    // Without a conversion the caller gets the address of the slot itself, not a copy. A null
    // object then still answers true, with a null pointer in the slot.
    if (!st || st == rt) {
        *out = slot;
    } else if (st->castFunction()) {
        void* value = *static_cast<void**>(slot);
        // The slot holds a pointer, and a converted pointer needs a place of its own so that out
        // is again the address of a value. Here a null object answers false, unlike in the branch
        // without conversion.
        g_holder = value ? st->typecast(value, requested, nullptr, nullptr) : nullptr;
        *out = value && g_holder ? &g_holder : nullptr;
    } else {
        *out = st->typecast(slot, requested, nullptr, nullptr);
    }
    return *out != nullptr;
}

bool vorn_put_slot_value(VornObject* object, VornAttribute* attribute, uint32_t index, const void* value,
                         VornTypePtr* valueType)
{
    if (!object || !attribute) return false;
    VornDomain* domain = vorn_object_domain(object);
    if (!domain) return false;
    VornAttribute* own = entryFor(domain, attribute);
    if (!own) return false;
    // Writing past the end grows the object: with 3 values, index 5 makes room for 6, and kVornEnd
    // appends at 3. kVornEnd is kept out of the first test, where it would be taken for a real
    // position.
    if (index != kVornEnd && index >= object->valueCount()) object->size(index + 1, kVornEnd);
    if (index == kVornEnd) {
        index = object->valueCount();
        object->size(index + 1, kVornEnd);
    }
    bool persistent = object->entry() != nullptr;
    VornTypePtr* slotType = storedType(object, persistent ? own->valueType() : object->slotType(own));
    VornType* st = slotType ? vorn_type_get(slotType) : nullptr;
    VornType* vt = valueType ? vorn_type_get(valueType) : nullptr;
    // value is the address of the value. To store a null object or text, pass the address of a
    // null pointer; a null address is refused.
    if (!st || !vt || !value) return false;
    // A select holds one attribute at a time: switch first, so the new value is not cleared after.
    bool select = domain->nodeType() == kVornNodeSelect;
    if (select)
        if (auto* u = dynamic_cast<VornUnion*>(object)) u->setAttribute(own);
    void* slot = object->slotAddress(own, index);
    // The shared scratch slot counts as no slot: a value written there would not belong to this
    // object.
    if (!slot || slot == vorn_scratch_slot()) return false;
    if (persistent) object->modified();

    if (st->castFunction()) {
        if (vt == vorn_type_get(&vorn_type_VornExternal)) {
            // The caller's record is copied, so it stays the caller's. The link and the filled
            // slot belong to the original and are cleared before setAttribute, which would
            // otherwise write the marker into the slot the original filled.
            auto* record = new VornExternal(*static_cast<const VornExternal*>(value));
            record->next = nullptr;
            record->filledSlot = nullptr;
            record->index = static_cast<int32_t>(index);
            record->setAttribute(own);
            // The record says what to find and the slot gets just the marker; the target is looked
            // up on the first read.
            vorn_add_external_ref(object, record);
            *static_cast<void**>(slot) = kVornUnresolved;
            return true;
        }
        // A primitive value is no pointer: it is read only by the select member that takes it (a null
        // text still clears the slot).
        const bool text = vt->nodeType() == kVornNodeString || vt->nodeType() == kVornNodeBinary;
        if (!vt->castFunction() && !(text && !*static_cast<const char* const*>(value)))
            return putWrappedInSelect(object, own, slot, slotType, value, valueType);
        void* given = *static_cast<void* const*>(value);
        // The marker has a meaning only together with a record on this object. A reference must
        // therefore be stored as a VornExternal, and the bare marker is refused with 1069.
        if (given == static_cast<void*>(kVornUnresolved)) {
            vorn_report_code(vorn_errors(), 1069);
            return false;
        }
        // Clearing needs no domain check, so it comes before the value is asked for its domain.
        if (!given) {
            *static_cast<void**>(slot) = nullptr;
            return true;
        }
        VornObject* part = vt->castToObject(given);
        // Only persistent holders check the domain: the value's domain must be active and a
        // subtype of the attribute's domain, otherwise 1013 is reported and the slot keeps its old
        // value.
        if (persistent) {
            VornDomain* valueDomain = vorn_object_domain(part);
            VornDomain* wanted = own->domain();
            if (!valueDomain || !wanted || !valueDomain->isActive() || !valueDomain->isSubtypeOf(wanted)) {
                vorn_report_code(vorn_errors(), 1013, nameOf(valueDomain), nameOf(wanted));
                return false;
            }
        }
        // The same object can have different addresses as different classes. The pointer is
        // converted to the class the slot stores, because readers take it as that class.
        void* stored = vt == st ? given : vt->typecast(given, slotType, nullptr, nullptr);
        if (!stored) return false;
        *static_cast<void**>(slot) = stored;
        return true;
    }
    if (vt == st) {
        // Equal types are copied byte for byte; other types are converted straight into the slot,
        // whose width is that of the target type.
        std::memcpy(slot, value, st->size());
    } else if (!vt->typecast(value, slotType, slot, nullptr)) {
        return false;
    }
    uint32_t kind = st->nodeType();
    // So far the slot holds the caller's pointer or one into the shared text buffer. It is
    // replaced by a copy made for this object, or the next conversion to text would change the
    // stored value.
    if (kind == kVornNodeString || kind == kVornNodeBinary) {
        const char* text = *static_cast<const char**>(slot);
        *static_cast<const char**>(slot) = vorn_design_strdup(object, text);
    }
    return true;
}

// ---- Typed accessors ----

double VornObject::getDouble(uint32_t index)
{
    // A failed read and a stored zero both answer 0.0; use vorn_get_slot_value where the
    // difference matters.
    void* out = nullptr;
    return vorn_get_slot_value(this, valueAttribute(this), index, &out, &vorn_type_double) ? *static_cast<double*>(out)
                                                                                          : 0.0;
}

VornObject* VornObject::getObject(VornAttribute* attribute, uint32_t index)
{
    void* out = nullptr;
    // Asking for the VornObject type gives the object part whatever class the slot stores. Null
    // stands both for an empty slot and for a failed read.
    if (!vorn_get_slot_value(this, attribute, index, &out, &VornObject::s_type)) return nullptr;
    return *static_cast<VornObject**>(out);
}

VornObject* VornObject::getObject(uint32_t index) { return getObject(valueAttribute(this), index); }

VornObject* VornObject::getObject(const char* name, uint32_t index)
{
    VornAttribute* a = namedAttribute(this, name);
    return a ? getObject(a, index) : nullptr;
}

const char* VornObject::getString(VornAttribute* attribute, uint32_t index)
{
    void* out = nullptr;
    // A text attribute answers the stored text itself. A number is converted into the shared text
    // buffer, so that answer lasts until the next conversion to text.
    if (!vorn_get_slot_value(this, attribute, index, &out, &vorn_type_VornSTR)) return nullptr;
    return *static_cast<const char**>(out);
}

bool VornObject::putObject(VornObject* value, uint32_t index)
{
    // The address of the parameter is passed, as the put expects the address of a value. A null
    // object clears the slot.
    return vorn_put_slot_value(this, valueAttribute(this), index, &value, &VornObject::s_type);
}

bool VornObject::putObject(VornObject* value, const char* name, uint32_t index)
{
    VornAttribute* a = namedAttribute(this, name);
    return a && vorn_put_slot_value(this, a, index, &value, &VornObject::s_type);
}

bool VornObject::putString(const char* text, uint32_t index)
{
    return vorn_put_slot_value(this, valueAttribute(this), index, &text, &vorn_type_VornSTR);
}

bool VornObject::putString(const char* text, const char* name, uint32_t index)
{
    // An unknown name is reported as 1005 by the lookup, and the put is then skipped.
    VornAttribute* a = namedAttribute(this, name);
    return a && vorn_put_slot_value(this, a, index, &text, &vorn_type_VornSTR);
}

VornAttribute* VornObject::attributeOfSlot(const void* slot)
{
    VornDomain* domain = vorn_object_domain(this);
    // Offsets are compared below, so the domain must be active first.
    if (!domain || !domain->checkActive()) return nullptr;
    const std::vector<VornAttribute*>* list = domain->attributes();
    if (!list || list->empty()) return nullptr;
    switch (domain->nodeType()) {
        case kVornNodeEntity:
        case kVornNodeDesign: {
            // In-object offsets count from this object's start, overflow offsets from the overflow
            // area. The two ranges can hold equal numbers, so each search skips the attributes of
            // the other kind.
            auto distance = static_cast<const char*>(slot) - reinterpret_cast<const char*>(this);
            for (VornAttribute* a : *list)
                if (!a->overflow && a->offset == distance) return a;
            // A slot in the overflow area.
            if (overflow())
                for (VornAttribute* a : *list)
                    if (a->overflow && static_cast<const char*>(overflow()) + a->offset == slot) return a;
            return nullptr;
        }
        case kVornNodeSelect: {
            auto* u = dynamic_cast<VornUnion*>(this);
            return u ? u->attribute : nullptr;
        }
        case kVornNodeAggregate:
            // One attribute describes all the elements; the position has to be worked out from the
            // address, as vorn_resolve_external does.
            return list->front();
        default:
            return nullptr;
    }
}

bool VornObject::isExternalReference(VornAttribute* attribute, uint32_t index)
{
    if (!attribute || attribute->nodeType() <= kVornNodeMismatched || !entry()) return false;
    void* slot = slotAddress(attribute, index);
    if (!slot) return false;
    void* value = *static_cast<void**>(slot);
    // A marker answers true at once, so asking does not resolve the reference. An object already
    // in the slot counts as external when it belongs to another design.
    if (value == static_cast<void*>(kVornUnresolved)) return true;
    if (!value) return false;
    VornTypePtr* type = attribute->valueType();
    VornType* t = type ? *type : nullptr;
    VornObject* target = t ? t->castToObject(value) : nullptr;
    return !target || vorn_object_design(target) != vorn_object_design(this);
}

// ---- External references ----

void VornExternal::setAttribute(VornAttribute* value)
{
    attribute = value;
    // The slot was filled for the old attribute. It goes back to the marker, and the record
    // forgets it, so no object stays in a slot that the record no longer describes.
    if (filledSlot) {
        *filledSlot = kVornUnresolved;
        filledSlot = nullptr;
    }
}

void VornExternal::setIndex(int32_t value)
{
    index = value;
    // The same step back as in setAttribute, for a record that moves to another position.
    if (filledSlot) {
        *filledSlot = kVornUnresolved;
        filledSlot = nullptr;
    }
}

VornExternalManager::~VornExternalManager()
{
    while (first) {
        // The manager owns its records, so they must come from new. The link is saved first, as it
        // is gone once the record is deleted.
        VornExternal* next = first->next;
        delete first;
        first = next;
    }
}

void vorn_add_external_ref(VornObject* object, VornExternal* record)
{
    // On a null object the record is not taken over and stays with the caller; otherwise the
    // object's manager owns it.
    if (!object || !record) return;
    auto* manager = static_cast<VornExternalManager*>(object->findManager(kVornManagerExternal));
    if (!manager) {
        manager = new VornExternalManager();
        object->addManager(manager);
    }
    // New records go to the front. The searches start there, so the latest record for an attribute
    // and index is found before an older one.
    record->next = manager->first;
    manager->first = record;
}

VornExternal* vorn_find_external_ref(VornObject* object, VornAttribute* attribute, int32_t index)
{
    auto* manager = object ? static_cast<VornExternalManager*>(object->findManager(kVornManagerExternal)) : nullptr;
    for (VornExternal* r = manager ? manager->first : nullptr; r; r = r->next)
        if (sameAttribute(r->attribute, attribute) && r->index == index) return r;
    return nullptr;
}

VornObject* vorn_resolve_external_ref(VornExternal* first, void** slot, VornAttribute* attribute, int32_t index)
{
    VornExternal* record = first;
    while (record && !(sameAttribute(record->attribute, attribute) && record->index == index)) record = record->next;
    if (!record) return nullptr;
    VornDesign* design = vorn_find_design(record->designName);
    if (!design) {
        vorn_report_code(vorn_errors(), 1049, record->designName ? record->designName : "");
        return nullptr;
    }
    // An oid of 0 refers to the design itself.
    VornObject* found = record->oid ? vorn_find_by_oid(design, static_cast<uint32_t>(record->oid)) : design;
    // With a null slot this is a plain lookup. When the cast fails, the slot keeps its marker and
    // the answer is null.
    if (found && slot) {
        VornTypePtr* type = attribute ? attribute->valueType() : nullptr;
        VornType* t = type ? vorn_type_get(type) : nullptr;
        void* cast = t && t->castFunction() ? vorn_cast(found, type) : found;
        if (!cast) return nullptr;
        *slot = cast;
    }
    // Remembered so that setAttribute and setIndex can put the marker back later.
    record->filledSlot = slot;
    return found;
}

bool VornStructure::resolveSlot(void** slot, VornAttribute* attribute, int32_t index)
{
    if (!entry()) {
        vorn_report_code(vorn_errors(), 1055);
        return false;
    }
    if (!slot || *slot != static_cast<void*>(kVornUnresolved)) return true;
    // A marker without a manager or without records cannot be resolved and answers false.
    auto* manager = static_cast<VornExternalManager*>(findManager(kVornManagerExternal));
    return manager && manager->first && vorn_resolve_external_ref(manager->first, slot, attribute, index);
}

VornObject* vorn_resolve_external(VornObject* object, void* slot)
{
    if (!object || !object->managers() || !slot) return nullptr;
    VornAttribute* attribute = object->attributeOfSlot(slot);
    auto** cell = static_cast<void**>(slot);
    // An element of an aggregate is named by its position.
    int32_t index = 0;
    if (auto* aggregate = dynamic_cast<VornAggregate*>(object))
        if (aggregate->elementSize() && slot >= aggregate->data())
            index = static_cast<int32_t>((static_cast<char*>(slot) - static_cast<char*>(aggregate->data())) /
                                         aggregate->elementSize());
    if (!resolveAt(object, cell, attribute, index)) return nullptr;
    void* value = *cell;
    // The cell is read again after resolving, since resolveAt reports success and leaves the
    // object in the slot.
    if (!value || value == static_cast<void*>(kVornUnresolved)) return nullptr;
    // The slot holds the object as the attribute's class (or as its VornObject part): answer that part.
    VornTypePtr* type = attribute ? storedType(object, attribute->valueType()) : nullptr;
    VornType* t = type ? vorn_type_get(type) : nullptr;
    return t && t->castFunction() ? t->castToObject(value) : static_cast<VornObject*>(value);
}

void vorn_install_slot_resolver() { vorn_set_slot_resolver(&resolverHook); }
