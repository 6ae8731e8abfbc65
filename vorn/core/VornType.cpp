// Type registry: registration, the completion pass, name lookup and typecasts.
#include "vorn/core/VornType.h"

#include <cstring>

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornHash.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_enum.h"
#include "vorn/core/vorn_primitive_cast.h"
#include "vorn/core/vorn_startup.h"
#include "vorn/core/vorn_text.h"

namespace {

// Keeps one VornType per registered handle and answers lookups by name and conversions between
// types. Registration only creates the record and enters its plain name. A later completion pass
// runs the description callbacks, copies supertype attributes, settles node kinds and enters
// schema-qualified names. That pass is started by the first vorn_type_get after a registration, so
// callers need not order their registrations by dependency. Types are addressed through static
// handles, and the name hash maps a name to a position in types_, which never shrinks. Casts start
// in typecast, which tries hooks first and then branches on object, enumeration or integer.
bool g_registrationClosed = false;

// ASCII case-insensitive equality of two names; equal bytes, the common case, need no folding.
bool sameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a);
        const unsigned char y = static_cast<unsigned char>(*b);
        if (x == y) {
            if (!x) return true;
            continue;
        }
        // Setting bit 0x20 folds ASCII letters but also pairs other bytes, so the range test is
        // needed: '@' (0x40) and '`' (0x60) both fold to 0x60, below 'a', and stay different. It
        // also stops the scan when one name ends first, since a 0 byte against a space folds to
        // 0x20 on both sides and is rejected.
        const unsigned char folded = x | 0x20;
        if (folded != (y | 0x20) || folded < 'a' || folded > 'z') return false;
    }
}

VornDictHash& nameHash()
{
    // Built at the first call, so registrations made by static initialisers of other source files
    // find it ready whatever their order. It is not destroyed at exit.
    static VornDictHash* hash = new VornDictHash(200);
    return *hash;
}

}  // namespace

VornTypeRegistry& vorn_type_registry_raw()
{
    static VornTypeRegistry* registry = new VornTypeRegistry();
    return *registry;
}

// Runs the start-up table before answering. The registration entry points use the raw form
// instead, so registering a type does not itself start that run.
VornTypeRegistry& vorn_type_registry()
{
    vorn_startup_run();
    return vorn_type_registry_raw();
}

// One-way: nothing sets the flag back. From here on registerClass reports 1065 and leaves the
// handle as it was.
void vorn_type_registration_close() { g_registrationClosed = true; }

VornTypeRegistry::VornTypeRegistry() = default;

void VornTypeRegistry::addRows(const VornTypeRow* rows, size_t count)
{
    // The prototype decides the kind of row. It is built before registerClass looks at the handle,
    // so it is built even when the handle turns out to be registered already.
    for (size_t i = 0; i < count; ++i) {
        const VornTypeRow& row = rows[i];
        if (row.prototype)
            registerClass(row.handle, row.name, row.size, row.prototype(), row.factory, row.describe, row.cast);
        else
            registerValue(row.handle, row.name, row.size, row.describe, row.hook);
    }
}

VornTypePtr* VornTypeRegistry::registerClass(VornTypePtr* handle, const char* name, uint32_t size,
                                             VornObject* prototype, VornFactoryFn factory,
                                             VornDescribeFn describe, VornCastFn cast)
{
    if (g_registrationClosed) {
        vorn_report_code(vorn_errors(), 1065);
        return handle;
    }
    if (!handle || *handle) return handle;  // one registration per handle
    // The handle is filled before the type is described, so other types can already point at it.
    // index_ must equal the position in types_, because the name hash stores that number and
    // find() uses it as a subscript.
    handles_.push_back(handle);
    auto* type = new VornType();
    *handle = type;
    types_.push_back(type);
    type->handle_ = handle;
    type->index_ = static_cast<uint32_t>(types_.size() - 1);
    if (name) {
        type->name_ = name;
        enterName(type->name_, type->index_);
    }
    type->size_ = size;
    type->prototypeObject_ = prototype;
    type->prototypeBase_ = prototype ? prototype->objectBase() : nullptr;
    type->cast_ = cast;
    type->factory_ = factory;
    type->describe_ = describe;
    // Makes the next vorn_type_get take the completing path, which will describe this type.
    vorn_type_pending = true;
    return handle;
}

VornTypePtr* VornTypeRegistry::registerValue(VornTypePtr* handle, const char* name, uint32_t size,
                                             VornDescribeFn describe, VornCastHook hook)
{
    VornTypePtr* result = registerClass(handle, name, size, nullptr, nullptr, describe, nullptr);
    // The hook is added only while the list is empty, so registering the same handle twice does
    // not install it twice.
    if (hook && *handle && (*handle)->castHooks_.empty()) (*handle)->castHooks_.push_back(hook);
    return result;
}

void VornTypeRegistry::enterName(const std::string& key, uint32_t index)
{
    VornDictHash& hash = nameHash();
    uint32_t h = hash.hash(key.c_str());
    VornHashEntry* entry = hash.probe(h, key.c_str());
    if (VornHash::isLive(entry)) return;  // the first type registered under a name keeps it
    entry = hash.store(h, key.c_str(), entry);
    // If the store answers null the name is simply not findable; the type still works through its
    // handle.
    if (entry) reinterpret_cast<VornDictHashEntry*>(entry)->index = index;
}

VornType* VornTypeRegistry::find(const char* name, bool ignoreCase) const
{
    if (!name || types_.empty()) return nullptr;
    VornDictHash& hash = nameHash();
    uint8_t saved = hash.caseSensitive;
    // The hash holds one case flag for all lookups, so it is switched for this search and put back
    // straight after, which keeps other users of the hash on their own setting.
    hash.caseSensitive = ignoreCase ? 0 : 1;
    uint32_t index = hash.indexOf(name);
    hash.caseSensitive = saved;
    // The range test turns the absent answer kVornEnd into null, as it is larger than a real
    // position.
    return index < types_.size() ? types_[index] : nullptr;
}

void VornTypeRegistry::complete()
{
    // A description callback may ask for types and arrive here again; the nested call returns at
    // once and leaves the work to the running pass.
    if (completing_) return;
    completing_ = true;
    // Cleared before the callbacks run so that their vorn_type_get calls take the short way. A
    // registration made by a callback sets it again; the loop below still completes that type, and
    // the next vorn_type_get finds nothing left to do and clears the flag.
    vorn_type_pending = false;
    // Works in batches because callbacks can register further types. With 10 types at the start
    // and 3 added while describing, the first round covers 0 to 9 and the second 10 to 12.
    while (completed_ < types_.size()) {
        size_t from = completed_;
        size_t to = types_.size();
        for (size_t i = from; i < to; ++i) {
            VornType* t = types_[i];
            if (t->describe_ && !t->described_) {
                // Marked before the call, so the callback of a type is not run a second time.
                t->described_ = true;
                t->describe_(t->handle_);
            }
            t->described_ = true;
        }
        // The steps are separate loops because each reads what the one before left in other types
        // of the batch: inheriting needs the supertypes' declared attributes, kinds need the
        // dictionary supertypes, and qualified names need the kinds of aggregates.
        for (size_t i = from; i < to; ++i) {
            VornType* t = types_[i];
            size_t n = t->supers_.size();
            for (size_t k = 0; k < n; ++k) inherit(t, t->supers_[k]);
        }
        for (size_t i = from; i < to; ++i) kindOf(types_[i], 0);
        for (size_t i = from; i < to; ++i) enterQualifiedName(types_[i]);
        completed_ = to;
    }
    completing_ = false;
}

// Appends copies of the attributes that one supertype declares itself. Copies the supertype
// inherited are not passed on, so a type gets attributes only from the ancestors listed in its own
// supers_.
void VornTypeRegistry::inherit(VornType* t, const VornTypeSuper& r)
{
    VornType* s = *r.super;
    if (!s || s->declared_ == 0) return;
    int64_t shift;
    // For enumerations the offset field holds an ordinal, so no address arithmetic on prototypes
    // applies.
    if (*t->supers_.front().super == vorn_type_VornEnum) {
        t->nodeType_ = kVornNodeEnum;
        shift = r.offset;
    } else {
        VornObject* sObject = s->prototypeObject();
        VornObject* tObject = t->prototypeObject();
        if (!sObject || !tObject) return;
        // Attribute offsets count from the VornObject part, which sits at a different place in
        // each class. Say it lies at byte 16 of s and byte 64 of t, and s starts at byte 32 of t:
        // the shift is 16 + 32 - 64 = -16. An attribute at -8 in s (byte 8) becomes -24 in t,
        // which is byte 40, or 32 + 8.
        shift = (reinterpret_cast<char*>(sObject) - static_cast<char*>(s->prototypeBase_)) + r.offset +
                (static_cast<char*>(t->prototypeBase_) - reinterpret_cast<char*>(tObject));
    }
    for (size_t i = 0; i < s->declared_; ++i) {
        VornTypeAttr copy = s->attributes_[i];
        copy.offset = static_cast<int32_t>(copy.offset + shift);
        t->attributes_.push_back(copy);
    }
    t->attrIndex_.clear();
}

// The kind of a type: its own, else the first non-zero kind found depth first through its dictionary
// supertypes (stored once found).
uint32_t VornTypeRegistry::kindOf(VornType* t, int depth)
{
    // The depth limit ends the search if dictionary supertypes form a cycle.
    if (!t || t->nodeType_ || depth > 64) return t ? t->nodeType_ : 0;
    for (VornTypeSuper* r : t->dictSupers_) {
        uint32_t kind = kindOf(*r->super, depth + 1);
        if (kind) {
            t->nodeType_ = kind;
            break;
        }
    }
    return t->nodeType_;
}

void VornTypeRegistry::enterQualifiedName(VornType* t)
{
    const char* schema = t->schema_;
    if (!schema) {
        // A type without a schema, such as a list, borrows the one of its element. The first
        // declared attribute of an aggregate gives the element type, so a list of lists is
        // followed inward until a schema appears; the guard stops after 64 steps.
        VornType* element = t;
        int guard = 0;
        while (element && !element->schema_ && element->nodeType_ == kVornNodeAggregate && element->declared_ > 0 &&
               guard++ < 64)
            element = *element->attributes_[0].type;
        // Still at t means it is no aggregate with an element, so it has no qualified name.
        if (!element || element == t) return;
        schema = element->schema_;
        if (!schema) return;
    }
    if (t->name_.empty()) return;
    t->qualifiedName_ = std::string(schema) + "." + t->name_;
    enterName(t->qualifiedName_, t->index_);
}

VornTypePtr* vorn_type_register(VornTypePtr* handle, const char* name, uint32_t size, VornObject* prototype,
                                VornFactoryFn factory, VornDescribeFn describe, VornCastFn cast)
{
    return vorn_type_registry_raw().registerClass(handle, name, size, prototype, factory, describe, cast);
}

VornTypePtr* vorn_type_register_enum(VornTypePtr* handle, const char* name, uint32_t size, VornDescribeFn describe,
                                     VornCastHook hook)
{
    return vorn_type_registry_raw().registerValue(handle, name, size, describe, hook);
}

// Starts true so that the first vorn_type_get runs the start-up table even if nothing has been
// registered yet.
bool vorn_type_pending = true;

VornType* vorn_type_get_completing(VornTypePtr* handle)
{
    if (vorn_type_pending) {
        VornTypeRegistry& registry = vorn_type_registry();
        // During a running pass the handle is answered as it stands, so a callback may see a type
        // that is not described yet.
        if (!registry.completing()) registry.complete();
    }
    return handle ? *handle : nullptr;
}

VornType* vorn_type_find(const char* name)
{
    // Called for its effect alone: it completes pending types, so their qualified names are in the
    // hash before the search.
    vorn_type_get(nullptr);
    return vorn_type_registry().find(name, false);
}

VornType* vorn_type_find_nocase(const char* name)
{
    vorn_type_get(nullptr);
    return vorn_type_registry().find(name, true);
}

void* vorn_cast(VornObject* object, VornTypePtr* target)
{
    if (!object) return nullptr;
    VornType* type = vorn_type_get(object->classType());
    if (!type) return nullptr;
    // The cast starts from the complete object of the real class, not from the VornObject part,
    // because supertype offsets are measured from there.
    return type->typecast(object->objectBase(), target, nullptr, nullptr);
}

VornObject* vorn_object_identity_cast(void* complete) { return static_cast<VornObject*>(complete); }

// ---- VornType ----

const char* VornType::name() const { return name_.empty() ? "<no-name>" : name_.c_str(); }

VornType& VornType::setSchema(const char* schemaName)
{
    // Keeps the pointer, not a copy, so the text must outlive the type.
    schema_ = schemaName;
    return *this;
}

VornType& VornType::setBuiltin(uint32_t oid, uint32_t nodeType)
{
    // An oid of 0 leaves the present one, and a schema set earlier is kept; the node type is
    // overwritten in either case.
    if (oid) oid_ = oid;
    nodeType_ = nodeType;
    if (!schema_) schema_ = "divazizu3_0";
    return *this;
}

VornType& VornType::addSuper(VornTypePtr* self, VornTypePtr* super, int32_t offset)
{
    if (!super || *super == *self) return *this;
    for (const VornTypeSuper& r : supers_)
        if (r.super == super || *r.super == *super) return *this;
    if (supers_.size() == supers_.capacity()) {
        // dictSupers_ points into supers_: rebase after a reallocation.
        std::vector<size_t> positions;
        // Positions must be taken before the push_back, since growing the vector frees the storage
        // that the pointers refer to.
        for (VornTypeSuper* d : dictSupers_) positions.push_back(static_cast<size_t>(d - supers_.data()));
        supers_.push_back({super, self, offset, 0});
        for (size_t i = 0; i < positions.size(); ++i) dictSupers_[i] = &supers_[positions[i]];
    } else {
        supers_.push_back({super, self, offset, 0});
    }
    return *this;
}

static VornType& markDictSuper(VornType& type, std::vector<VornTypeSuper>& supers,
                               std::vector<VornTypeSuper*>& dict, VornTypePtr* super, int32_t kind)
{
    // Only marks supertypes already recorded by addSuper, so that call has to come first; a super
    // that is not found is ignored without a message.
    for (size_t i = supers.size(); i-- > 0;) {
        if (supers[i].super == super || (*supers[i].super && *supers[i].super == *super)) {
            supers[i].kind = kind;
            dict.push_back(&supers[i]);
        }
    }
    return type;
}

VornType& VornType::addSuperDomain(VornTypePtr* super) { return markDictSuper(*this, supers_, dictSupers_, super, 0); }

VornType& VornType::addBaseDomain(VornTypePtr* super) { return markDictSuper(*this, supers_, dictSupers_, super, 1); }

VornType& VornType::addAttribute(VornTypePtr* type, const char* attrName, const void* slotInPrototype)
{
    int32_t offset = 0;
    // The offset is measured inside the prototype, from its VornObject part to the slot given.
    // Without a prototype or a slot it stays 0.
    VornObject* object = prototypeObject();
    if (object && slotInPrototype)
        offset = static_cast<int32_t>(static_cast<const char*>(slotInPrototype) -
                                      reinterpret_cast<const char*>(object));
    // Declared records stay in front of inherited copies (none exist while describing).
    attributes_.insert(attributes_.begin() + static_cast<std::ptrdiff_t>(declared_),
                       VornTypeAttr{attrName, type, handle_, offset});
    ++declared_;
    // Index slots hold positions in attributes_, which the insertion may have moved, so the next
    // lookup rebuilds them.
    attrIndex_.clear();
    return *this;
}

VornType& VornType::addEnumValue(const char* valueName, int32_t ordinal)
{
    nodeType_ = kVornNodeEnum;
    // An enumerator is stored as an attribute of type int whose offset field carries the ordinal.
    attributes_.insert(attributes_.begin() + static_cast<std::ptrdiff_t>(declared_),
                       VornTypeAttr{valueName, &vorn_type_int, handle_, ordinal});
    ++declared_;
    attrIndex_.clear();
    return *this;
}

VornType& VornType::setComplex()
{
    complex_ = 1;
    return *this;
}

bool VornType::isa(VornTypePtr* other) const
{
    if (!other || !*other) return false;
    if (*other == this) return true;
    // Looks only at this type's own list and does not climb further, so each ancestor that should
    // answer true must have been recorded with addSuper.
    for (const VornTypeSuper& r : supers_)
        if (*r.super == *other) return true;
    return false;
}

void VornType::indexAttributes() const
{
    attrIndex_.clear();
    if (attributes_.empty()) return;
    // A power of two at least twice the record count: 9 records need 18 slots and get 32. The mask
    // can then replace a modulo, and since at least half the slots stay empty, each probe ends.
    size_t size = 8;
    while (size < attributes_.size() * 2) size *= 2;
    attrIndex_.assign(size, AttrSlot{0, 0});
    const size_t mask = size - 1;
    // In record order, so the first record of a name comes first on its probe path.
    for (size_t i = 0; i < attributes_.size(); ++i) {
        if (!attributes_[i].name) continue;
        uint32_t h = vorn_name_hash(attributes_[i].name);
        size_t k = h & mask;
        while (attrIndex_[k].position) k = (k + 1) & mask;
        // The position is stored plus one, because 0 marks an empty slot.
        attrIndex_[k] = {h, static_cast<uint32_t>(i + 1)};
    }
}

// The owner is part of the key: inherited copies may repeat a name, and only the record declared
// by the given type matches. Owners are compared as types, not as handle addresses.
const VornTypeAttr* VornType::findAttribute(const char* attrName, VornTypePtr* owner) const
{
    if (!attrName || !owner) return nullptr;
    // Below this many records a scan is as quick as hashing the name.
    constexpr size_t kIndexFrom = 8;
    if (attrIndex_.empty() && attributes_.size() >= kIndexFrom) indexAttributes();
    if (attrIndex_.empty()) {
        for (const VornTypeAttr& a : attributes_)
            if (*a.owner == *owner && a.name && sameName(a.name, attrName)) return &a;
        return nullptr;
    }
    const uint32_t h = vorn_name_hash(attrName);
    const size_t mask = attrIndex_.size() - 1;
    for (size_t k = h & mask; attrIndex_[k].position; k = (k + 1) & mask) {
        const VornTypeAttr& a = attributes_[attrIndex_[k].position - 1];
        // The stored hash is compared first, which spares the name comparison for most slots that
        // merely share the probe path.
        if (attrIndex_[k].hash == h && *a.owner == *owner && sameName(a.name, attrName)) return &a;
    }
    return nullptr;
}

VornObject* VornType::create(VornDesign* design, VornDomain* domain, uint32_t count)
{
    if (!factory_) {
        vorn_report_code(vorn_errors(), 1048, name());
        return nullptr;
    }
    return factory_(design ? design->dflt_section() : nullptr, domain, count);
}

VornObject* VornType::castToObject(void* complete) const
{
    if (!complete) return nullptr;
    // The marker is tested before the cast function runs, as that function may read the object to
    // find a virtual base and the marker is no object.
    if (complete == static_cast<void*>(kVornUnresolved)) return kVornUnresolved;
    return cast_ ? cast_(complete) : nullptr;
}

VornObject* VornType::findPrototypeObject()
{
    if (!prototypeObject_ && prototypeBase_) {
        // Casting to VornObject yields the part wanted, and the result is kept. A failure is not
        // kept, so each later request tries and reports again.
        prototypeObject_ = static_cast<VornObject*>(typecast(prototypeBase_, &VornObject::s_type, nullptr,
                                                             nullptr));
    }
    if (!prototypeObject_) vorn_report_code(vorn_errors(), 1054, name());
    return prototypeObject_;
}

void* VornType::typecast(const void* value, VornTypePtr* target, void* buffer, void* extra)
{
    // Hooks run from the newest to the oldest and the first non-null answer wins, so one added
    // with addCastHook comes before the hook given at registration. A null answer passes the value
    // on to the built-in conversions.
    for (size_t i = castHooks_.size(); i-- > 0;) {
        void* result = castHooks_[i](value, target, buffer, extra);
        if (result) return result;
    }
    if (cast_) return typecastObject(value, target);
    if (nodeType_ == kVornNodeEnum) return typecastEnum(value, target, buffer, extra);
    switch (nodeType_) {
        case kVornNodeChar:
        case kVornNodeShort:
        case kVornNodeInt:
        case kVornNodeLong:
        case kVornNodeByte:
        case kVornNodeUshort:
        case kVornNodeUint:
        case kVornNodeUlong: {
            VornType* t = target ? *target : nullptr;
            if (t && t->nodeType_ == kVornNodeEnum) return typecastIntegerToEnum(value, target, buffer);
            break;
        }
        default:
            break;
    }
    VornType* t = target ? *target : nullptr;
    vorn_warning(vorn_errors(), "Cannot typecast primitive type: '%s' to '%s'", name(), t ? t->name() : "<no-name>");
    return nullptr;
}

// Converts between classes by address. The checks run from cheap to costly, and only the last
// resort, castAggregate, makes a new object.
void* VornType::typecastObject(const void* value, VornTypePtr* target)
{
    VornType* t = target ? *target : nullptr;
    // The same type gives back the address unchanged, null and the unresolved marker included.
    if (t == this) return const_cast<void*>(value);
    if (!t || !t->cast_) {
        vorn_warning(vorn_errors(), "Cannot typecast object to %s", t ? t->name() : "<no-name>");
        return nullptr;
    }
    if (!value) return nullptr;
    if (value == static_cast<const void*>(kVornUnresolved)) return const_cast<void*>(value);
    VornObject* object = cast_(const_cast<void*>(value));
    if (!object) return nullptr;
    if (t == *&VornObject::s_type) return object;
    // The value may be seen as a base class, so the object's own class decides which supertypes it
    // has. With the complete object at 0x1000 and a recorded offset of 24, the answer is 0x1018.
    VornType* dynamicType = *object->classType();
    void* base = object->objectBase();
    if (dynamicType == t) return base;
    if (dynamicType) {
        for (const VornTypeSuper& r : dynamicType->supers_)
            if (*r.super == t) return static_cast<char*>(base) + r.offset;
    }
    if (VornObject* copy = castAggregate(object, t)) return copy->objectBase();
    VornDomain* domain = vorn_object_domain(object);
    vorn_warning(vorn_errors(), "Cannot typecast object of type: '%s' to '%s'",
                 domain && domain->name() ? domain->name() : dynamicType ? dynamicType->name() : "<no-name>",
                 t->name());
    return nullptr;
}

// An aggregate of one element class read as another whose elements it fits (a list of faces as a list
// of objects): a new aggregate of the target class in the source's design, holding the same elements.
VornObject* VornType::castAggregate(VornObject* object, VornType* target)
{
    VornDomain* from = vorn_object_domain(object);
    VornDomain* to = vorn_type_domain(target->handle());
    if (!from || !to || !from->isActive() || !to->isActive() || !from->isCompatible(to)) return nullptr;
    VornDomain* kind = to->superAt(0);
    // The target's first supertype must be a kind of aggregate and also a direct supertype of the
    // source, so only the element class may differ, not the kind of aggregate.
    VornDomain* aggregate = vorn_type_domain(&VornAggregate::s_type);
    if (!kind || !aggregate || !kind->isSubtypeOf(aggregate)) return nullptr;
    bool direct = false;
    for (uint32_t i = 0, n = from->superCount(); i < n; ++i) direct = direct || kind->isSameAs(from->superAt(i));
    if (!direct) return nullptr;
    const uint32_t count = object->size();
    // The caller gets another object than the one passed in, and each such cast makes one more.
    VornObject* made = vorn_create_object(vorn_object_design(object), to, count);
    if (!made) return nullptr;
    made->size(count, kVornEnd);
    for (uint32_t i = 0; i < count; ++i) made->putObject(object->getObject(i), i);
    return made;
}

void* VornType::typecastEnum(const void* value, VornTypePtr* target, void* buffer, void* extra)
{
    int32_t ordinal = vorn_enum_get(value, handle_);
    VornType* t = target ? *target : nullptr;
    if (t && t == vorn_type_VornSTR) {
        // The slot receives a pointer to the name, so the result is the address of that pointer,
        // not of the text. Without a buffer the shared slot is used, and a later conversion may
        // overwrite it.
        void* slot = buffer ? buffer : vorn_cast_result_slot();
        const char* text = vorn_enum_name(ordinal, handle_);
        std::memcpy(slot, &text, sizeof text);
        return slot;
    }
    // For other targets the ordinal is handed to the int type, which also covers a cast from one
    // enumeration to another.
    VornType* intType = vorn_type_get(&vorn_type_int);
    return intType ? intType->typecast(&ordinal, target, buffer, extra) : nullptr;
}

void* VornType::typecastIntegerToEnum(const void* value, VornTypePtr* target, void* buffer)
{
    int32_t ordinal = -1;
    if (value) {
        // The width comes from the source type; one and two byte values are sign-extended.
        switch (size_) {
            case 1: ordinal = *static_cast<const int8_t*>(value); break;
            case 2: ordinal = *static_cast<const int16_t*>(value); break;
            default: std::memcpy(&ordinal, value, sizeof ordinal); break;
        }
    }
    // An ordinal the target has no name for becomes -1, as does a null value: 7 cast to an
    // enumeration that names only 0 to 2 is stored as -1.
    if (ordinal != -1 && !vorn_enum_name(ordinal, target)) ordinal = -1;
    void* slot = buffer ? buffer : vorn_cast_result_slot();
    return vorn_enum_put(slot, target, ordinal) == 0 ? slot : nullptr;
}
