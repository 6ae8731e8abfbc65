// The data dictionary: domains and attributes, activation, attribute lists, slot layout and best fit.
#include "vorn/core/VornDomain.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <typeinfo>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_enum.h"
#include "vorn/core/vorn_slot.h"

// Turns declared domains into usable ones: activation queues a domain with its ancestors and
// attribute domains, ties each to a compiled class or a best fit, and then places the attribute
// values. The queue is shared and drained by vorn_domains_initialize(), where initialize() must be
// through for the queue before chooseBestFit() starts, and value sizes must be set before
// layout(). Names, supertypes and attributes are declared before activation, while the collected
// attribute lists are given out only after it. Registered types without a domain get one from
// vorn_type_domain(), which feeds the same queue.
VornTypePtr& VornAttribute::s_type = vorn_type_VornAttribute;

namespace {

// An entry turns null when its domain is deleted while waiting, so each walk over the queue tests
// for null.
std::vector<VornDomain*> g_queue;  // domains waiting for initialisation
// Number of the latest ancestor walk. A domain whose visitMark equals it has been seen in that
// walk, so old marks need no clearing.
uint32_t g_visit = 0;

const char* nameOr(const char* text, const char* fallback) { return text && *text ? text : fallback; }

const char* designName(const VornObject* object)
{
    VornDesign* design = vorn_object_design(object);
    return design && design->name() ? design->name() : "";
}

void enqueue(VornDomain* d)
{
    // The state changes before the domain is initialised, so one reached by several paths, or by a
    // cycle, enters the queue once.
    if (d && d->state < kVornDomainQueued) {
        d->state = kVornDomainQueued;
        g_queue.push_back(d);
    }
}

// The list in a field, resolving the unresolved marker; made in the owner's section on first use.
template <class L>
L* listField(VornObject* owner, L*& field, bool* loose)
{
    if (field == vorn_unresolved_in<L>()) {
        VornSlotResolver resolve = vorn_slot_resolver();
        VornObject* resolved = resolve ? resolve(owner, &field) : nullptr;
        // A failed resolution leaves the marker in the field: a later call can try again, and no
        // empty list takes the place of the one still to be resolved.
        if (!resolved || resolved == kVornUnresolved) return nullptr;
        field = static_cast<L*>(resolved);
    }
    if (!field) {
        field = static_cast<L*>(vorn_aggregate_factory<L>(vorn_object_section(owner), nullptr, 0));
        // A list outside any section belongs to its owner; the design frees the others.
        *loose = field && !field->entry();
    }
    return field;
}

template <class L>
void deleteLooseList(L* list, bool loose)
{
    // The field may still hold the unresolved marker, which is not an object and must not be
    // deleted.
    if (loose && list && list != vorn_unresolved_in<L>()) delete list;
}

void reportNoSupers(const VornDomain* d)
{
    vorn_error(vorn_errors(), "VornDomain '%s' has no super types (Static ctors not called?)",
               nameOr(d->name(), "<none>"));
}

// dynamic_cast through the virtual bases is costly. Its answer depends only on the object's class, so an
// object of exactly T needs none, and the answer for other classes is remembered (per thread) as an
// offset from the complete object.
template <class T>
T* exactCast(VornObject* object)
{
    if (!object || object == kVornUnresolved) return nullptr;
    const std::type_info* dynamicType = &typeid(*object);
    // For an object of exactly T the complete object is the T, so the cast to void gives the right
    // address without a search through the bases.
    if (*dynamicType == typeid(T)) return static_cast<T*>(dynamic_cast<void*>(object));
    struct Memo {
        const std::type_info* type;
        std::ptrdiff_t offset;  // of the T part in the complete object; -1: no T part
    };
    constexpr unsigned kMemos = 4;
    thread_local Memo memos[kMemos] = {};
    thread_local unsigned next = 0;
    char* complete = static_cast<char*>(dynamic_cast<void*>(object));
    // Types are compared by the address of their type_info. Unused slots hold null and cannot
    // match, and a miss merely costs the full cast below. If the T part lies 16 bytes into the
    // complete object, 16 is remembered and added to the start of the next object of that class.
    for (const Memo& m : memos)
        if (m.type == dynamicType) return m.offset < 0 ? nullptr : reinterpret_cast<T*>(complete + m.offset);
    T* result = dynamic_cast<T*>(object);
    // The slots are refilled in turn, so a fifth class overwrites the first. A failed cast is
    // remembered too, as -1, which spares objects that are not a T the repeated search.
    memos[next++ % kMemos] = {dynamicType, result ? reinterpret_cast<char*>(result) - complete : -1};
    return result;
}

// Fit priority makes one domain count as much as a hundred plain ones, so it normally decides the
// choice of a best fit.
uint32_t weight(const VornDomain* d) { return d->fitPriority ? 100 : 1; }

uint32_t score(VornDomain* d)
{
    if (d->bestFit) return 0;
    uint32_t total = weight(d);
    for (VornDomain* p : d->ancestors()) total += p->ownAttributeCount() + weight(p);
    return total;
}

// The compiled classes of the leaves of `d` (a leaf without a class of its own keeps its attributes
// outside any class, whichever is chosen).
std::vector<VornType*> leafClasses(VornDomain* d)
{
    std::vector<VornType*> classes;
    for (uint32_t i = 0, n = d->superCount(); i < n; ++i) {
        VornDomain* leaf = d->superAt(i);
        if (leaf && !leaf->bestFit && leaf->type()) classes.push_back(leaf->type());
    }
    return classes;
}

// The smallest compiled combination whose class derives from the class of every leaf of `d`: each
// leaf's attributes then have their slots in it and the object casts to each leaf's class. Writers
// leave out a leaf that carries nothing (a context without its geometric leaf), so the combination
// read often has no class of its own while a wider one holds all it says. Null when none does.
VornType* coveringComplexType(VornDomain* d)
{
    const std::vector<VornType*> leaves = leafClasses(d);
    // With no leaf class to ask for, the test below would hold for every complex type and the
    // smallest one would be picked for no reason.
    if (leaves.empty()) return nullptr;
    VornType* best = nullptr;
    VornTypeRegistry& registry = vorn_type_registry();
    for (size_t i = 0; i < registry.typeCount(); ++i) {
        VornType* t = registry.typeAt(i);
        // The size is compared before the costlier is-a checks. Among covering types of 96, 80 and
        // 80 bytes the first one of 80 wins, since an equal size does not replace it.
        if (!t->isComplex() || (best && t->size() >= best->size())) continue;
        if (std::all_of(leaves.begin(), leaves.end(), [t](VornType* leaf) { return t->isa(leaf->handle()); }))
            best = t;
    }
    return best;
}

}  // namespace

VornDomain* vorn_domain_cast(VornObject* object) { return exactCast<VornDomain>(object); }

// Names the leaf classes that the chosen class does not derive from, separated by commas. The text
// is empty when nothing is lost, and also for a domain that is not complex or has no class yet, so
// it tells something only after the best fit is chosen.
std::string vorn_complex_parts_unheld(VornDomain* domain)
{
    std::string names;
    VornType* chosen = domain && domain->complex ? domain->type() : nullptr;
    if (!chosen) return names;
    for (VornType* leaf : leafClasses(domain)) {
        if (chosen->isa(leaf->handle())) continue;
        if (!names.empty()) names += ", ";
        names += leaf->name();
    }
    return names;
}
VornAttribute* vorn_attribute_cast(VornObject* object) { return exactCast<VornAttribute>(object); }

// ---- VornDomain ----

VornDomain::VornDomain()
{
    if (VornDesign* design = vorn_object_design(this)) design->setSchemaFlag(true);
}

VornDomain::VornDomain(const char* text, VornDomain* super) : VornDomain()
{
    if (text) setName(text);
    if (super) addSuper(super);
}

VornDomain::~VornDomain()
{
    if (refined && refined != vorn_unresolved_in<ListOfVornRefined>() && !refined->entry()) delete refined;
    delete selectTree;
    deleteLooseList(listOfSuper, looseSupers_);
    deleteLooseList(listOfAttribute, looseAttributes_);
    // The type may be bound to this domain, so that link is cut before the domain goes.
    if (typeHandle) typeHandle->unbindDomain(this);
    // The entry is cleared and not erased, because vorn_domains_initialize() may be walking the
    // queue by index and erasing would shift the domains behind it.
    for (size_t i = 0; i < g_queue.size(); ++i)
        if (g_queue[i] == this) g_queue[i] = nullptr;
}

VornDomain* VornDomain::make(VornDesign* schema, const char* text, VornDomain* super)
{
    // Without a schema the domain is made with a null section. The storage is obtained first,
    // described by the domain of VornDomain itself, and the constructor then runs inside it; null
    // when no storage is given.
    VornDesignSection* section = schema ? schema->dflt_section() : nullptr;
    void* memory = vorn_new_object(sizeof(VornDomain), section, vorn_type_domain(&VornDomain::s_type),
                                   &VornDomain::s_type);
    if (!memory) return nullptr;
    return new (memory) VornDomain(text, super);
}

void VornDomain::designModified()
{
    if (VornDesign* design = vorn_object_design(this)) design->setModified(true);
}

// Raises a flag apart from the one in designModified(): this one is for the complex, abstract and
// fit priority settings, the other for names, supertypes and attributes.
void VornDomain::dictionaryModified()
{
    if (VornDesign* design = vorn_object_design(this)) design->setDictionaryModified(true);
}

VornDomain* VornDomain::setName(const char* text)
{
    // Activation has already looked up the compiled class by this name, so an active domain
    // refuses a new one with message 1023 and null.
    if (isActive()) {
        vorn_report_code(vorn_errors(), 1023, nameOr(name_, ""));
        return nullptr;
    }
    VornDesign* design = vorn_object_design(this);
    // The old name leaves the table only while it still leads to this domain; another object may
    // have taken it since. This must happen before name_ is replaced, as the old text is the key.
    if (design && name_ && design->findObject(name_) == this) design->removeName(name_);
    name_ = vorn_design_strdup(this, text);
    if (design) {
        design->setModified(true);
        if (name_ && *name_) design->addName(name_, this);
    }
    return this;
}

VornDomain* VornDomain::addSuper(VornDomain* super)
{
    // The ancestor lists and the slot layout are derived from the supertypes once, during
    // activation, so a later addition would not reach them.
    if (isActive()) {
        vorn_report_code(vorn_errors(), 1023, nameOr(name_, ""));
        return nullptr;
    }
    ListOfVornDomain* list = superTypes();
    // A null supertype is refused without a message. On success the domain itself is returned, so
    // calls can be chained.
    if (!list || !super) return nullptr;
    list->add(super);
    designModified();
    return this;
}

VornAttribute* VornDomain::addAttribute(const char* attrName, VornDomain* domain)
{
    if (isActive()) {
        vorn_report_code(vorn_errors(), 1023, nameOr(name_, ""));
        return nullptr;
    }
    ListOfVornAttribute* list = ownAttributes();
    if (!list) return nullptr;
    void* memory = vorn_new_object(sizeof(VornAttribute), vorn_object_section(this),
                                   vorn_type_domain(&vorn_type_VornAttribute), &vorn_type_VornAttribute);
    if (!memory) return nullptr;
    auto* attribute = new (memory) VornAttribute(attrName, domain);
    // layout() goes from an attribute to its owner to learn which compiled class holds the slot.
    attribute->owner_ = this;
    list->add(attribute);
    designModified();
    return attribute;
}

ListOfVornDomain* VornDomain::superTypes() { return listField(this, listOfSuper, &looseSupers_); }
ListOfVornAttribute* VornDomain::ownAttributes() { return listField(this, listOfAttribute, &looseAttributes_); }

uint32_t VornDomain::superCount()
{
    ListOfVornDomain* list = superTypes();
    return list ? list->count() : 0;
}

VornDomain* VornDomain::superAt(uint32_t i)
{
    ListOfVornDomain* list = superTypes();
    // Null stands both for a position past the end and for a list element that is not a domain, so
    // callers test the result even inside the count.
    return list && i < list->count() ? vorn_domain_cast(list->get(i)) : nullptr;
}

uint32_t VornDomain::ownAttributeCount()
{
    ListOfVornAttribute* list = ownAttributes();
    return list ? list->count() : 0;
}

VornAttribute* VornDomain::ownAttributeAt(uint32_t i)
{
    ListOfVornAttribute* list = ownAttributes();
    return list && i < list->count() ? vorn_attribute_cast(list->get(i)) : nullptr;
}

// Sets the kind when given one, and answers it when given 0. An unset kind is taken from the first
// supertype, recursively, and kept; 0 means that none was found and is worked out again on the
// next call.
VornNodeType VornDomain::kind(VornNodeType k)
{
    if (k) return kind_ = k;
    if (kind_) return kind_;
    VornDomain* first = superAt(0);
    if (!first) {
        reportNoSupers(this);
        return 0;
    }
    // A cycle through the first supertypes would not end: stamp the walk.
    if (visitMark == ~0u) return 0;
    // The old mark is put back afterwards because an ancestor walk may be relying on it. With A
    // below B and B below A, asking A goes to B and back to A, which finds its own stamp and
    // answers 0.
    uint32_t saved = visitMark;
    visitMark = ~0u;
    kind_ = first->kind(0);
    visitMark = saved;
    return kind_;
}


// Guards the queries that need a finished layout: a domain that is not active reports message
// 1024, and the caller then gives null or false.
bool VornDomain::checkActive() const
{
    if (isActive()) return true;
    vorn_report_code(vorn_errors(), 1024, nameOr(name_, ""));
    return false;
}

const std::vector<VornAttribute*>* VornDomain::attributes() const
{
    return checkActive() ? &allAttributes_ : nullptr;
}

const std::vector<VornAttribute*>* VornDomain::ioAttributes() const
{
    return checkActive() ? &ioAttributes_ : nullptr;
}

const std::vector<VornDomain*>* VornDomain::allSubtypes() const { return checkActive() ? &allSubtypes_ : nullptr; }

VornAttribute* VornDomain::findAttribute(const char* attrName) const
{
    if (!checkActive() || allAttributes_.empty()) return nullptr;
    // Without a name the first attribute is the answer. Inherited attributes come first in the
    // list, so this is an ancestor's attribute when the ancestors have any, and an inherited name
    // also wins over the same name declared lower down.
    if (!attrName || !*attrName) return allAttributes_.front();
    for (VornAttribute* a : allAttributes_)
        if (a->name_ && strcasecmp(a->name_, attrName) == 0) return a;
    return nullptr;
}

VornAttribute* VornDomain::findTypedAttribute(VornDomain* domain) const
{
    if (!checkActive() || !domain) return nullptr;
    for (VornAttribute* a : allAttributes_) {
        VornDomain* d = a->domain();
        // Accepts an attribute declared with this domain or with a supertype of it, so one that
        // takes a general type is found for a special one. The state is tested first because
        // hasSubtype() would report message 1024 for an inactive domain.
        if (d == domain || (d && d->isActive() && d->hasSubtype(domain))) return a;
    }
    return nullptr;
}

VornAttribute* VornDomain::attributeFor(VornAttribute* attribute) const
{
    if (!attribute || !checkActive() || kind_ <= kVornNodeEnum) return nullptr;
    // The entries that different domains hold for one inherited attribute are separate objects,
    // but all keep the same declaring attribute. Comparing that finds the counterpart even where
    // names repeat.
    for (VornAttribute* a : allAttributes_)
        if (a->declaring_ == attribute->declaring_) return a;
    return nullptr;
}

// One compiled type may be described by two domain objects (a schema's domain and the stand-in made for
// the type before that schema was read); both stand for the same type, so neither may reject the other.
// Best-fit domains only borrow an ancestor's class and stay distinct.
bool VornDomain::isSameAs(const VornDomain* other) const
{
    if (other == this) return true;
    return other && typeHandle && typeHandle == other->typeHandle && !bestFit && !other->bestFit;
}

bool VornDomain::isSubtypeOf(const VornDomain* other) const
{
    if (!other) return false;
    if (isSameAs(other)) return true;
    // Comes after the identity test, so a domain that is not active yet can still be compared with
    // itself without a message.
    if (!checkActive()) return false;
    // An ancestor matches by identity or as another domain of the same compiled type: one walk asks
    // both, so a failing test (the common case of is-a checks) reads each ancestor once.
    for (VornDomain* a : ancestors_)
        if (a->isSameAs(other)) return true;
    return false;
}

bool VornDomain::hasSubtype(const VornDomain* other) const
{
    if (!checkActive() || !other) return false;
    for (VornDomain* d : allSubtypes_)
        if (d == other) return true;
    return false;
}

bool VornDomain::isCompatible(VornDomain* other)
{
    if (!other) return false;
    if (isSubtypeOf(other)) return true;
    // Two aggregates can be compatible although neither derives from the other: they must share
    // the aggregate supertype directly, and their elements must be compatible in turn. A list of a
    // subtype thus passes for a list of its supertype, and nested aggregates are compared level by
    // level.
    VornDomain* p = other->superAt(0);
    VornDomain* aggregate = vorn_type_get(&VornAggregate::s_type) ? VornAggregate::s_type->boundDomain() : nullptr;
    if (!p || !aggregate || !p->isActive() || !p->isSubtypeOf(aggregate)) return false;
    bool direct = false;
    for (uint32_t i = 0, n = superCount(); i < n; ++i) direct = direct || p->isSameAs(superAt(i));
    if (!direct) return false;
    // The element domain of an aggregate is the domain of its first own attribute; without one on
    // either side the answer is no.
    VornAttribute* mine = ownAttributeAt(0);
    VornAttribute* theirs = other->ownAttributeAt(0);
    VornDomain* a = mine ? mine->domain() : nullptr;
    VornDomain* b = theirs ? theirs->domain() : nullptr;
    return a && b && a->isCompatible(b);
}

VornObject* VornDomain::create(VornDesign* design, uint32_t count)
{
    if (!checkActive()) return nullptr;
    // Types without a cast function are plain values such as enumerations, and cannot be made as
    // objects.
    if (!typeHandle || !typeHandle->castFunction()) {
        vorn_report_code(vorn_errors(), 1026, nameOr(name_, ""));
        return nullptr;
    }
    if (!design) design = vorn_default_design();
    // What VornType::create does, without a second call for every object a reader makes.
    VornFactoryFn factory = typeHandle->factory();
    if (!factory) return typeHandle->create(design, this, count);
    // The factory gets this domain and not the one bound to the class, which matters for a best
    // fit: several domains may share the class it borrows.
    return factory(design ? design->dflt_section() : nullptr, this, count);
}

VornObject* VornDomain::createDefault() { return create(nullptr, 0); }

void VornDomain::setComplex(uint8_t flag)
{
    if (complex != flag && entry()) dictionaryModified();
    complex = flag;
}

void VornDomain::setAbstract(uint8_t flag)
{
    if (abstract != flag && entry()) dictionaryModified();
    abstract = flag;
}

void VornDomain::setFitPriority(uint8_t flag)
{
    if (fitPriority != flag && entry()) dictionaryModified();
    fitPriority = flag;
}

void VornDomain::setShortName(const char* text) { shortName_ = vorn_design_strdup(this, text); }

void VornDomain::markForActivation()
{
    if (state != kVornDomainNew) return;
    // Set before the walk goes on, so a cycle through supertypes or attribute domains ends here. A
    // marked domain still counts as waiting, and activate() will take it.
    state = kVornDomainMarked;
    for (uint32_t i = 0, n = superCount(); i < n; ++i)
        if (VornDomain* s = superAt(i)) s->markForActivation();
    for (uint32_t i = 0, n = ownAttributeCount(); i < n; ++i) {
        VornAttribute* a = ownAttributeAt(i);
        if (VornDomain* d = a ? a->domain() : nullptr) d->markForActivation();
    }
}

// Drains the whole queue, not just this domain, since its layout needs the value sizes of its
// attribute domains and the attributes of its ancestors. Nothing happens for a domain already
// queued or active.
void VornDomain::activate()
{
    if (state >= kVornDomainQueued) return;
    enqueue(this);
    vorn_domains_initialize();
}

void vorn_domains_initialize()
{
    // Initialisation queues further domains: walk by index while the queue grows.
    for (size_t i = 0; i < g_queue.size(); ++i)
        if (g_queue[i]) g_queue[i]->initialize();
    for (VornDomain* d : g_queue) {
        if (!d) continue;
        // Left until the queue is initialised, because the score of an ancestor depends on whether
        // that ancestor found a class of its own.
        if (d->bestFit) d->chooseBestFit();
        // Objects are held by pointer and take 8 bytes, as does a domain without any class; other
        // values take the size of their type, so an enumeration made in chooseBestFit() takes 4.
        // This follows the best fit, which may have changed the class.
        d->valueSize = !d->typeHandle || d->typeHandle->castFunction() ? 8 : d->typeHandle->size();
    }
    std::vector<VornDomain*> queued;
    // Emptied before the layouts run, so a domain queued meanwhile starts a new batch and does not
    // disturb the loop. Layout comes last because it reads the value sizes of other domains in the
    // batch.
    queued.swap(g_queue);
    for (VornDomain* d : queued)
        if (d) d->layout();
}

// Finds the compiled class, collects the ancestors in both orders and queues the domains this one
// depends on. A domain without a fitting class is only flagged here; chooseBestFit() picks one for
// it later.
void VornDomain::initialize()
{
    if (!kind_) {
        if (VornDomain* first = superAt(0))
            kind_ = first->nodeType();
        else
            reportNoSupers(this);
    }
    // The compiled class: "design.name" first, then the name alone.
    const char* own = nameOr(name_, "");
    VornDesign* design = vorn_object_design(this);
    VornType* type = nullptr;
    if (design && design->name()) {
        // For a domain "point" in a design "geo", "geo.point" is tried first and "point" next, so
        // a class made for one schema wins over a general one.
        std::string key = std::string(design->name()) + "." + own;
        type = vorn_type_find(key.c_str());
    }
    if (!type && *own) type = vorn_type_find(own);
    typeHandle = type;
    bestFit = 0;
    if (type) {
        // An equal name is not enough: the kinds must agree too, and for an aggregate the kinds of
        // the elements, or values would be read as something they are not.
        bool match = type->nodeType() == kind_;
        bool builtin = design && design->name() && std::strcmp(design->name(), "divazizu3_0") == 0;
        if (match && kind_ == kVornNodeAggregate && !builtin) {
            VornAttribute* element = ownAttributeAt(0);
            VornDomain* elementDomain = element ? element->domain() : nullptr;
            uint32_t mine = elementDomain ? elementDomain->nodeType() : 0;
            uint32_t theirs = 0;
            // A type that declares no element counts as kind 0, which agrees only with a domain
            // whose element kind is also 0.
            if (type->declaredCount()) {
                VornType* elementType = vorn_type_get(type->declared(0).type);
                theirs = elementType ? elementType->nodeType() : 0;
            }
            match = mine == theirs;
        }
        // A class of the right name but the wrong shape is reported with message 1017 and dropped,
        // and the domain is treated as if no class had been found.
        if (!match) {
            vorn_report_code(vorn_errors(), 1017, designName(this), own);
            typeHandle = nullptr;
            bestFit = 1;
        } else if (!type->boundDomain()) {
            // The first domain stays bound to the type. A later one for the same type keeps the
            // handle without being bound, and isSameAs() treats the two as equal.
            type->bindDomain(this);
        }
    } else {
        bestFit = 1;
    }
    collectAncestors();
    ancestorsPreorder_.clear();
    // The second walk needs a stamp of its own, as collectAncestors() has just marked the same
    // domains. The domain marks itself as well, so a cycle cannot make it its own ancestor.
    uint32_t stamp = ++g_visit;
    visitMark = stamp;
    for (uint32_t i = 0, n = superCount(); i < n; ++i)
        if (VornDomain* s = superAt(i)) collectPreorder(s, stamp);
    for (uint32_t i = 0, n = ownAttributeCount(); i < n; ++i) {
        VornAttribute* a = ownAttributeAt(i);
        VornDomain* d = a ? a->domain() : nullptr;
        if (!d) {
            // Leaving here keeps the domain out of the subtype lists of its supertypes, which are
            // filled below.
            vorn_report_code(vorn_errors(), 1045, own, a ? nameOr(a->name_, "<none>") : "<none>");
            return;
        }
        // An attribute that did not come through addAttribute() gets its owner here, in time for
        // layout().
        a->owner_ = this;
        enqueue(d);
    }
    // Direct supertypes get the domain in one list and all ancestors in another. Neither append
    // looks for duplicates: the queue takes a domain once, so this runs once for it.
    for (uint32_t i = 0, n = superCount(); i < n; ++i)
        if (VornDomain* s = superAt(i)) s->subtypes_.push_back(this);
    for (VornDomain* a : ancestors_) a->allSubtypes_.push_back(this);
}

// Lists each ancestor once, supertypes before the domains built on them. If D has supertypes B and
// C, both below A, the result is A, B, C. layout() follows this order, so inherited attributes
// come before the added ones.
void VornDomain::collectAncestors()
{
    uint32_t stamp = ++g_visit;
    visitMark = stamp;
    // Post-order with an explicit stack: (domain, next supertype to visit). Scratch kept between calls.
    thread_local std::vector<std::pair<VornDomain*, uint32_t>> stack;
    thread_local std::vector<VornDomain*> found;
    stack.clear();
    found.clear();
    for (uint32_t i = 0, n = superCount(); i < n; ++i) {
        VornDomain* s = superAt(i);
        if (!s || s->visitMark == stamp) continue;
        s->visitMark = stamp;
        stack.push_back({s, 0});
        while (!stack.empty()) {
            auto& top = stack.back();
            VornDomain* d = top.first;
            if (top.second < d->superCount()) {
                // The position is advanced before the push, which may move the stack's storage and
                // leave the reference `top` invalid.
                VornDomain* up = d->superAt(top.second++);
                if (up && up->visitMark != stamp) {
                    up->visitMark = stamp;
                    stack.push_back({up, 0});
                }
                continue;
            }
            stack.pop_back();
            found.push_back(d);
            // Queues the ancestors too, so that they are initialised in the same run and have
            // classes before this domain looks for a best fit.
            enqueue(d);
        }
    }
    ancestors_.assign(found.begin(), found.end());
}

// Lists a domain before its supertypes, each one where it is first met. For D with supertypes B
// and C, both below A, this gives B, A, C, where collectAncestors() gives A, B, C.
void VornDomain::collectPreorder(VornDomain* d, uint32_t stamp)
{
    if (d->visitMark == stamp) return;
    d->visitMark = stamp;
    ancestorsPreorder_.push_back(d);
    for (uint32_t i = 0, n = d->superCount(); i < n; ++i)
        if (VornDomain* s = d->superAt(i)) collectPreorder(s, stamp);
}

// Builds both attribute lists, then gives each value its place: the slot of the compiled class
// where there is one, otherwise an offset in the overflow area. An attribute without a domain ends
// the work early, before the domain becomes active.
void VornDomain::layout()
{
    allAttributes_.clear();
    ioAttributes_.clear();
    const char* own = nameOr(name_, "<none>");
    // Counted beforehand so that the entries fit in one block, which never grows: both lists keep
    // pointers into it.
    size_t total = ownAttributeCount();
    for (VornDomain* a : ancestors_) total += a->ownAttributeCount();
    entryBlock_.reset(total ? new VornAttribute[total] : nullptr);
    allAttributes_.reserve(total);
    auto addEntries = [&](VornDomain* from) {
        for (uint32_t i = 0, n = from->ownAttributeCount(); i < n; ++i) {
            VornAttribute* declared = from->ownAttributeAt(i);
            VornDomain* d = declared ? declared->domain() : nullptr;
            if (!d) {
                vorn_report_code(vorn_errors(), 1045, nameOr(from->name_, "<none>"),
                                 declared ? nameOr(declared->name_, "<none>") : "<none>");
                return false;
            }
            // Each domain has its own entry even for an inherited attribute, because the same
            // attribute may sit at another offset in another class. The declaring attribute is
            // kept as the link between such entries.
            VornAttribute* entry = &entryBlock_[allAttributes_.size()];
            entry->name_ = declared->name_;
            entry->domain_ = d;
            entry->owner_ = this;
            entry->declaring_ = declared->declaring_;
            // Points at the field of the domain and not at its present value, so a change of the
            // domain's class is seen through the entry.
            entry->typeRef = &d->typeHandle;
            allAttributes_.push_back(entry);
        }
        return true;
    };
    for (VornDomain* a : ancestors_)
        if (!addEntries(a)) return;
    if (!addEntries(this)) return;

    // ioAttributes: blocks in ancestorsPreorder order, then the own attributes.
    // The first entry declared by an attribute, through (declaring, position) pairs in that order.
    thread_local std::vector<std::pair<VornAttribute*, size_t>> byDeclaring;
    byDeclaring.clear();
    for (size_t i = 0; i < allAttributes_.size(); ++i) byDeclaring.emplace_back(allAttributes_[i]->declaring_, i);
    std::sort(byDeclaring.begin(), byDeclaring.end());
    auto entryFor = [&](VornAttribute* declared) -> VornAttribute* {
        // Position 0 sorts before any other for the same attribute, so the search lands on its
        // lowest position: with pairs at 2 and 5 it finds 2.
        auto at = std::lower_bound(byDeclaring.begin(), byDeclaring.end(), std::make_pair(declared, size_t(0)));
        return at != byDeclaring.end() && at->first == declared ? allAttributes_[at->second] : nullptr;
    };
    // With D below B and C, and both below A, the blocks run B, A, C and then D, while
    // allAttributes_ runs A, B, C, D.
    for (VornDomain* d : ancestorsPreorder_) {
        for (uint32_t i = 0, n = d->ownAttributeCount(); i < n; ++i) {
            VornAttribute* e = entryFor(d->ownAttributeAt(i));
            if (e)
                ioAttributes_.push_back(e);
            else
                vorn_report_code(vorn_errors(), 1025, own);
        }
    }
    for (uint32_t i = 0, n = ownAttributeCount(); i < n; ++i) {
        VornAttribute* e = entryFor(ownAttributeAt(i));
        if (e)
            ioAttributes_.push_back(e);
        else
            vorn_report_code(vorn_errors(), 1025, own);
    }

    if (!kind_) reportNoSupers(this);
    // Entities, aggregates and designs give each overflow value a place of its own. Other kinds,
    // such as a select, hold one value at a time, so their values share one place.
    bool overflowLayout = kind_ == kVornNodeEntity || kind_ == kVornNodeAggregate || kind_ == kVornNodeDesign;
    uint64_t running = 0;
    for (VornAttribute* e : allAttributes_) {
        VornDomain* declaringOwner = e->declaring_->owner_;
        VornTypePtr* ownerType = declaringOwner && declaringOwner->typeHandle ? declaringOwner->typeHandle->handle()
                                                                              : nullptr;
        // The lookup takes the declaring class along with the name, since two ancestors may each
        // have an attribute of that name.
        const VornTypeAttr* record =
            typeHandle && ownerType ? typeHandle->findAttribute(e->name_, ownerType) : nullptr;
        uint32_t size = e->domain_->valueSize;
        e->valueKind = 0;
        if (record) {
            e->overflow = 0;
            e->typeAttr = record;
            e->offset = record->offset;
            // The values of an aggregate are placed in the area even when the class has a record
            // for them, so they count here, and the offset just taken from the record is replaced
            // below.
            if (kind_ == kVornNodeAggregate) running += size;
        } else {
            e->overflow = 1;
            if (overflowLayout) {
                running += size;
            } else {
                // The shared place is as large as its largest value: sizes 4 and 8 give 8, both at
                // offset 0.
                if (size > running) running = size;
                e->offset = 0;
            }
        }
    }
    overflowSize = running > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(running);
    if (overflowLayout && overflowSize > 0) {
        // Largest values first, each size class in list order; the area is rounded up to the first size used.
        overflowAlign = 0;
        // Values of 4, 8 and 1 bytes in list order get offsets 8, 0 and 12. Their sum of 13 is
        // rounded up to the first size used, 8, giving an area of 16. Going from large to small
        // keeps each value aligned to its size without gaps.
        uint32_t offset = 0;
        for (uint32_t c : {8u, 4u, 2u, 1u}) {
            for (VornAttribute* e : allAttributes_) {
                if (e->domain_->valueSize != c || !(e->overflow || kind_ == kVornNodeAggregate)) continue;
                e->offset = static_cast<int32_t>(offset);
                offset += c;
                if (!overflowAlign) overflowAlign = c;
            }
        }
        // Value sizes outside 8, 4, 2 and 1 place nothing: such an area keeps byte alignment.
        if (!overflowAlign) overflowAlign = 1;
        overflowSize = ((overflowSize - 1) / overflowAlign + 1) * overflowAlign;
    } else if (kind_ == kVornNodeSelect) {
        overflowAlign = 8;
    }
    // Reached only when all attributes had a domain. After an early return the state stays as it
    // was, and checkActive() turns queries away.
    state = kVornDomainActive;
}

// Picks the class that stands in for a missing one, from the closest match to the loosest: for a
// complex domain a combination holding all its leaves, then the combination with the best score,
// then the best single ancestor, and last VornStructure. An enumeration gets a new type instead,
// since its values cannot be borrowed.
bool VornDomain::chooseBestFit()
{
    const char* own = nameOr(name_, "");
    if (kind_ == kVornNodeEnum) {
        // An enumeration without compiled type gets one made here, found by name afterwards.
        auto* handle = new VornTypePtr(nullptr);  // the registry keeps handles for the whole run
        vorn_type_registry().registerValue(handle, own, 4, nullptr, nullptr);
        VornType* t = vorn_type_get(handle);
        if (!t) return false;
        t->addSuper(handle, &vorn_type_VornEnum, 0).addSuperDomain(&vorn_type_VornEnum);
        // The attributes of an enumeration are its values, numbered by position: the first is 0,
        // the second 1.
        for (uint32_t i = 0, n = ownAttributeCount(); i < n; ++i)
            if (VornAttribute* a = ownAttributeAt(i)) t->addEnumValue(a->name_, static_cast<int32_t>(i));
        t->setNodeType(kVornNodeEnum);
        t->bindDomain(this);
        typeHandle = t;
        return true;
    }
    VornType* chosen = complex ? coveringComplexType(this) : nullptr;
    if (complex && !chosen) {
        uint32_t best = 0;
        VornTypeRegistry& registry = vorn_type_registry();
        for (size_t i = 0; i < registry.typeCount(); ++i) {
            VornType* t = registry.typeAt(i);
            // A combination of more parts than the domain has direct supertypes would claim parts
            // the instance does not have.
            if (!t->isComplex() || t->dictSupers().size() > superCount()) continue;
            uint32_t total = 0;
            bool candidate = !t->dictSupers().empty();
            for (VornTypeSuper* s : t->dictSupers()) {
                uint32_t found = 0;
                // Parts are looked for among all ancestors, not just the direct supertypes. One
                // that is itself a best fit is passed over, because its class is not its own.
                for (VornDomain* a : ancestors_)
                    if (!a->bestFit && a->typeHandle && a->typeHandle == *s->super) found = score(a);
                if (!found) {
                    candidate = false;
                    break;
                }
                total += found;
            }
            // Scores of the parts are added: parts of 5 and 8 give 13 and beat a combination with
            // 9. An equal total leaves the earlier registered type in place.
            if (candidate && total > best) {
                best = total;
                chosen = t;
            }
        }
    }
    if (!chosen) {
        uint32_t best = 0;
        // Ancestors that borrow a class score 0 and can never be chosen. Since supertypes come
        // first in this list, a tie goes to the one met earlier.
        for (VornDomain* a : ancestors_) {
            uint32_t s = score(a);
            if (s > best && a->typeHandle) {
                best = s;
                chosen = a->typeHandle;
            }
        }
    }
    // No ancestor has a class of its own, so the instances become plain structures, reported with
    // message 1018.
    if (!chosen) {
        vorn_report_code(vorn_errors(), 1018, designName(this), own);
        chosen = vorn_type_get(&VornStructure::s_type);
    } else {
        static const char* const kQuiet[] = {"VornStructure", "VornUnion", "VornPtrList",
                                             "VornPtrSet",    "VornPtrArray", "VornPtrBag"};
        bool quiet = false;
        for (const char* q : kQuiet) quiet = quiet || std::strcmp(chosen->name(), q) == 0;
        if (!quiet) vorn_report_code(vorn_errors(), 1015, designName(this), own, chosen->name());
    }
    typeHandle = chosen;
    // Shape code reaches a leaf's attributes through its class: a leaf the class lacks is unseen.
    const std::string dropped = vorn_complex_parts_unheld(this);
    if (!dropped.empty())
        vorn_warning(vorn_errors(), "Instances of %s are read as %s: no class holds their parts %s.", own,
                     chosen->name(), dropped.c_str());
    return chosen != nullptr;
}

// ---- VornAttribute ----

VornAttribute::VornAttribute() = default;

VornAttribute::VornAttribute(const char* attrName, VornDomain* valueDomain) : domain_(valueDomain)
{
    putStringSlot(&name_, attrName);
}

VornTypePtr* VornAttribute::classType() const { return &vorn_type_VornAttribute; }

// Resolves the marker on first use and keeps the result. When nothing can be resolved the marker
// stays for a later try, whereas an object that is not a domain leaves the field null.
VornDomain* VornAttribute::domain()
{
    if (domain_ == vorn_unresolved_in<VornDomain>()) {
        VornSlotResolver resolve = vorn_slot_resolver();
        VornObject* resolved = resolve ? resolve(this, &domain_) : nullptr;
        if (!resolved || resolved == kVornUnresolved) return nullptr;
        domain_ = dynamic_cast<VornDomain*>(resolved);
    }
    return domain_;
}

bool VornAttribute::resolveType()
{
    VornDomain* d = domain();
    if (!d) {
        vorn_report_code(vorn_errors(), 1045, owner_ ? nameOr(owner_->name(), "<none>") : "<none>",
                         nameOr(name_, "<none>"));
        return false;
    }
    // Refers to the field inside the domain, so a class chosen later, during activation, is seen
    // without resolving again.
    typeRef = &d->typeHandle;
    return true;
}

VornNodeType VornAttribute::workOutNodeType()
{
    VornDomain* d = domain();
    VornNodeType k = d ? d->nodeType() : 0;
    if (typeAttr) {
        VornType* t = vorn_type_get(typeAttr->type);
        // The kind in the compiled slot must agree with that of the domain, or the value is marked
        // as mismatched. A slot typed as a general object takes any kind, so there the domain's
        // kind stands.
        uint32_t tk = t ? t->nodeType() : 0;
        if (t && tk != k && tk != kVornNodeObject) k = kVornNodeMismatched;
    }
    return valueKind = k;
}

VornNodeType VornAttribute::domainNodeType()
{
    // Asks the declaring attribute, so an entry made by layout() and the attribute it was copied
    // from give the same answer.
    VornDomain* d = declaring_->domain();
    return d ? d->nodeType() : 0;
}

uint32_t VornAttribute::valueSize()
{
    VornDomain* d = declaring_->domain();
    // Without a domain the value is taken to be a pointer of 8 bytes.
    return d ? d->valueSize : 8;
}

int32_t VornAttribute::enumValue(const char* name)
{
    // The type is looked up on the first call and kept in typeRef; -1 when the attribute has no
    // domain.
    if (!typeRef && !resolveType()) return -1;
    return vorn_enum_value(name, typeRef);
}

VornTypePtr* VornAttribute::valueType()
{
    if (typeRef && *typeRef) return typeRef;
    VornDomain* d = domain();
    return d && d->typeHandle ? d->typeHandle->handle() : nullptr;
}

void* VornAttribute::overflowSlotAddress(VornObject* object)
{
    if (!object) return nullptr;
    // The offset set by layout() counts from the start of the object's overflow area, and an
    // object without such an area gives null. Only an object with an entry can be asked, as any
    // other gets a warning and null.
    if (object->entry()) return object->overflow() ? static_cast<char*>(object->overflow()) + offset : nullptr;
    vorn_warning(vorn_errors(), "Attempt to find overflow attribute of a non-persistent object");
    return nullptr;
}

VornAttribute* VornAttribute::forDomain(VornDomain* d)
{
    if (!d) return nullptr;
    // An entry made by layout() for this very domain is already the answer. Such entries live in
    // the domain's block and have no object entry, which tells them from declared attributes.
    if (!entry() && owner_ == d && declaring_ != this) return this;
    if (!d->isActive() || d->kind_ <= kVornNodeEnum) return nullptr;
    // Works from a declared attribute as well as from another domain's entry, since both lead to
    // the same declaring attribute. The state was tested directly, so an inactive domain gives
    // null without a message.
    VornAttribute* target = declaring_->declaring_;
    for (VornAttribute* a : d->allAttributes_)
        if (a->declaring_ == target) return a;
    return nullptr;
}

void VornAttribute::setOptional(bool flag)
{
    uint8_t value = flag ? 1 : 0;
    if (value != optional && entry())
        if (VornDesign* design = vorn_object_design(this)) design->setDictionaryModified(true);
    optional = value;
}

// Derived: redeclared in a subtype without a new value domain.
bool VornAttribute::isDerived() const { return refinement && !refinement->refinedTo(); }

// ---- Domains of registered types ----

namespace {
// Domains made for types during one outermost call; activated together once all are filled.
int g_typeDomainDepth = 0;
// Holds domains that are bound but may still lack supertypes or attributes, which is why none of
// them is queued before the outermost call is done.
std::vector<VornDomain*> g_typeDomainsMade;
}  // namespace

VornDomain* vorn_type_domain(VornTypePtr* handle)
{
    VornType* t = vorn_type_get(handle);
    if (!t) return nullptr;
    if (t->boundDomain()) return t->boundDomain();
    auto* d = new VornDomain();  // lives as long as its type
    // Bound before its supertypes and attributes are filled in, so a type that leads back to
    // itself finds this domain and the recursion ends.
    t->bindDomain(d);
    ++g_typeDomainDepth;
    g_typeDomainsMade.push_back(d);
    d->name_ = t->name();
    d->kind_ = t->nodeType();
    d->complex = t->isComplex() ? 1 : 0;
    for (VornTypeSuper* s : t->dictSupers())
        if (VornDomain* super = vorn_type_domain(s->super)) d->addSuper(super);
    if (t->nodeType() != kVornNodeEnum)
        for (size_t i = 0; i < t->declaredCount(); ++i)
            if (VornDomain* value = vorn_type_domain(t->declared(i).type))
                d->addAttribute(t->declared(i).name, value);
    // If A has an attribute of type B and B has a supertype C, three domains are made at depths 1,
    // 2 and 3. Activating C or B on the way out could reach the half-filled A, so all three wait
    // until the call for A brings the depth back to 0.
    if (--g_typeDomainDepth == 0) {
        std::vector<VornDomain*> made;
        made.swap(g_typeDomainsMade);
        for (VornDomain* m : made) enqueue(m);
        vorn_domains_initialize();
    }
    return d;
}

// ---- Registration ----

// The design's own attributes, which the native formats write and read with it.
void vorn_design_describe(VornTypePtr* h)
{
    VornType* t = vorn_type_get(h);
    // The fields are handed over as addresses inside the type's prototype object, which must
    // therefore exist before the type is described.
    auto* p = static_cast<VornDesign*>(t->prototypeBase());
    t->addSuper(h, &VornObject::s_type, 0)
        .addSuper(h, &VornStructure::s_type, 0)
        .setBuiltin(630, kVornNodeDesign)
        .addBaseDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_VornSTR, "name", &p->name_)
        .addAttribute(&VornObject::s_type, "root", &p->root)
        .addAttribute(&DictionaryOfString::s_type, "keyword_table", &p->keywordTable)
        .addAttribute(&DictionaryOfVornObject::s_type, "name_table", &p->nameTable_)
        .addAttribute(&ListOfVornDesign::s_type, "schemas", &p->schemas_);
}

namespace {

void describeDomain(VornTypePtr* h)
{
    VornType* t = vorn_type_get(h);
    auto* p = static_cast<VornDomain*>(t->prototypeBase());
    // The base classes are virtual and need not start where the object does, so their offsets are
    // measured on the prototype.
    t->addSuper(h, &VornObject::s_type, vorn_base_offset<VornDomain, VornObject>(p))
        .addSuper(h, &VornStructure::s_type, vorn_base_offset<VornDomain, VornStructure>(p))
        .setBuiltin(610, kVornNodeEntity)
        .addBaseDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_VornSTR, "name", &p->name_)
        .addAttribute(&ListOfVornDomain::s_type, "listOfSuper", &p->listOfSuper)
        .addAttribute(&ListOfVornAttribute::s_type, "listOfAttribute", &p->listOfAttribute);
}

void describeAttribute(VornTypePtr* h)
{
    VornType* t = vorn_type_get(h);
    // Only the name and the domain are described. Offsets, overflow flags and value kinds are left
    // out, as layout() works them out again for each domain.
    auto* p = static_cast<VornAttribute*>(t->prototypeBase());
    t->addSuper(h, &VornObject::s_type, vorn_base_offset<VornAttribute, VornObject>(p))
        .addSuper(h, &VornStructure::s_type, vorn_base_offset<VornAttribute, VornStructure>(p))
        .setBuiltin(620, kVornNodeEntity)
        .addBaseDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_VornSTR, "name", &p->name_)
        .addAttribute(&VornDomain::s_type, "domain", &p->domain_);
}

template <class T>
VornObject* castOf(void* complete)
{
    // The pointer gives the start of the complete object, and going through T moves it to the
    // VornObject part, which may lie elsewhere. A plain cast from void would miss that shift.
    return complete ? static_cast<VornObject*>(static_cast<T*>(complete)) : nullptr;
}

// The section, domain and count are ignored: a design holds sections and is not made inside one.
VornObject* designFactory(VornDesignSection*, VornDomain*, uint32_t) { return new VornDesign(nullptr); }

// Each row has a cast function, which makes these types objects: attributes of them are held by
// pointer in 8 bytes, and create() accepts their domains.
const VornTypeRow kDictionaryRows[] = {
    {&VornDomain::s_type, "VornDomain", sizeof(VornDomain), &vorn_static_prototype<VornDomain>,
     &vorn_object_factory<VornDomain>, &describeDomain, &castOf<VornDomain>, nullptr},
    {&vorn_type_VornAttribute, "VornAttribute", sizeof(VornAttribute), &vorn_static_prototype<VornAttribute>,
     &vorn_object_factory<VornAttribute>, &describeAttribute, &castOf<VornAttribute>, nullptr},
    {&vorn_type_VornDesign, "VornDesign", sizeof(VornDesign), &vorn_static_prototype<VornDesign>, &designFactory,
     &vorn_design_describe, &castOf<VornDesign>, nullptr},
};

}  // namespace

void vorn_register_dictionary_types(VornTypeRegistry& registry)
{
    registry.add(kDictionaryRows);
    // Lists and attribute domains that still hold the unresolved marker are reached through the
    // slot resolver; without one, their accessors answer null.
    vorn_install_slot_resolver();
}
