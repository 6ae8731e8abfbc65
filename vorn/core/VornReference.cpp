// References to outside instances and the records of the slots that use them.
#include "vorn/core/VornReference.h"

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_type_rows.h"

namespace {

// An object without a domain, or whose domain is not active, counts as no select.
bool isSelectValue(VornObject* object)
{
    VornDomain* d = vorn_object_domain(object);
    return d && d->isActive() && d->isSelect();
}

// With make false this only looks, so asking about an object without uses leaves it without a
// manager.
VornRefUsageManager* usageManager(VornObject* object, bool make)
{
    auto* m = static_cast<VornRefUsageManager*>(object->findManager(VornRefUsageManager::kind()));
    if (!m && make) {
        m = new VornRefUsageManager();
        object->addManager(m);
    }
    return m;
}

// Takes the record out of its object's list but leaves it in its reference's list and does not
// delete it. The manager is needed only for a record with no predecessor, since the list head is
// kept there.
void unlinkFromObject(VornRefUse* use)
{
    if (!use->object) return;
    if (use->previousInObject) {
        use->previousInObject->nextInObject = use->nextInObject;
    } else if (VornRefUsageManager* m = usageManager(use->object, false)) {
        if (m->first == use) m->first = use->nextInObject;
    }
    if (use->nextInObject) use->nextInObject->previousInObject = use->previousInObject;
    use->previousInObject = use->nextInObject = nullptr;
    use->object = nullptr;
}

// Puts the record at the head, so an object's list runs from newest to oldest. A record held by
// another object leaves that one first, as it has only one pair of object links.
void attachToObject(VornRefUse* use, VornObject* object)
{
    if (use->object == object) return;
    unlinkFromObject(use);
    VornRefUsageManager* m = usageManager(object, true);
    use->object = object;
    use->nextInObject = m->first;
    if (m->first) m->first->previousInObject = use;
    m->first = use;
}

void describeReference(VornTypePtr* h)
{
    VornType* t = vorn_type_get(h);
    // The attributes below are given as addresses of members inside the type's prototype object.
    auto* p = static_cast<VornReference*>(t->prototypeBase());
    t->addSuper(h, &VornObject::s_type, 0)
        .addSuper(h, &VornStructure::s_type, 0)
        .setBuiltin(640, kVornNodeEntity)
        .addSuperDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_VornSTR, "uri", &p->uri)
        .addAttribute(&VornObject::s_type, "resolved", &p->resolved);
}

const VornTypeRow kRows[] = {vorn_plain_class_row<VornReference>("VornReference", &describeReference)};

}  // namespace

// The record stays in its object's list with a null reference, so code walking that list must
// allow for one.
void vorn_ref_use_unlink_reference(VornRefUse* use)
{
    VornReference* r = use->reference;
    if (!r) return;
    if (use->previousInReference)
        use->previousInReference->nextInReference = use->nextInReference;
    else if (r->firstUse_ == use)
        r->firstUse_ = use->nextInReference;
    if (use->nextInReference) use->nextInReference->previousInReference = use->previousInReference;
    use->previousInReference = use->nextInReference = nullptr;
    use->reference = nullptr;
}

uint32_t VornRefUsageManager::kind()
{
    // The number is drawn on the first call and stays the same for the process, so every lookup
    // uses the same key.
    static const uint32_t k = vorn_next_serial();
    return k;
}

VornRefUsageManager::~VornRefUsageManager()
{
    while (VornRefUse* use = first) {
        // The head moves on before the record is deleted. unlinkFromObject is not used here, as it
        // would look this manager up through the object while it is being destroyed.
        first = use->nextInObject;
        vorn_ref_use_unlink_reference(use);
        delete use;
    }
}

VornReference::~VornReference()
{
    while (VornRefUse* use = firstUse_) {
        // Unlinking the head advances firstUse_, which ends the loop; the record must leave both
        // lists before it is deleted.
        vorn_ref_use_unlink_reference(use);
        unlinkFromObject(use);
        delete use;
    }
}

VornReference* VornReference::create(VornDesign* design, const char* uri)
{
    if (!design) return nullptr;
    void* memory = vorn_new_object(sizeof(VornReference), design->referenceSection(),
                                   vorn_type_domain(&VornReference::s_type), &VornReference::s_type);
    if (!memory) return nullptr;
    auto* r = new (memory) VornReference();
    r->uri = vorn_design_strdup(r, uri);
    return r;
}

VornRefUse* VornReference::addUse(VornObject* object, VornAttribute* attribute, int32_t index)
{
    if (!object) return nullptr;
    if (isSelectValue(object)) {
        // A select value has one slot, so whatever the caller passes is stored as attribute null
        // and index 0.
        attribute = nullptr;
        index = 0;
    }
    VornRefUse* use = vorn_find_ref_use(object, attribute, index);
    if (!use) {
        use = new VornRefUse();
        attachToObject(use, object);
        use->attribute = attribute;
        use->index = index;
    }
    if (use->reference == this) return use;
    // A slot refers to one reference at a time: a record found under another reference is moved
    // here, not doubled.
    vorn_ref_use_unlink_reference(use);
    use->reference = this;
    use->nextInReference = firstUse_;
    if (firstUse_) firstUse_->previousInReference = use;
    firstUse_ = use;
    return use;
}

VornRefUse* vorn_find_ref_use(VornObject* object, VornAttribute* attribute, int32_t index)
{
    VornRefUsageManager* m = object ? usageManager(object, false) : nullptr;
    if (!m || !m->first) return nullptr;
    // The key is ignored for a select value, whose first record stands for its one slot.
    if (isSelectValue(object)) return m->first;
    for (VornRefUse* use = m->first; use; use = use->nextInObject)
        if (use->attribute == attribute && use->index == index) return use;
    return nullptr;
}

VornReference* vorn_object_reference_at(VornObject* object, VornAttribute* attribute, int32_t index)
{
    VornRefUse* use = vorn_find_ref_use(object, attribute, index);
    return use ? use->reference : nullptr;
}

// A negative index matches any record. With uses added at index 0 and then 2, -1 gives the
// reference at 2, the newest, while 0 passes over it.
VornReference* vorn_object_reference_in(VornObject* object, int32_t index)
{
    VornRefUsageManager* m = object ? usageManager(object, false) : nullptr;
    for (VornRefUse* use = m ? m->first : nullptr; use; use = use->nextInObject)
        if (use->reference && (index < 0 || use->index == index)) return use->reference;
    return nullptr;
}

VornReference* vorn_object_select_reference(VornObject* object)
{
    // An object that is no select gives null here even when its attributes have references.
    return isSelectValue(object) ? vorn_object_reference_at(object, nullptr, 0) : nullptr;
}

void vorn_register_reference_type(VornTypeRegistry& registry) { registry.add(kRows); }
