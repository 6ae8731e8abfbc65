// Type registry: one VornType per compiled-in class, select, enumeration, aggregate and primitive.
#ifndef VORN_CORE_VORNTYPE_H
#define VORN_CORE_VORNTYPE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VornType;
class VornObject;
class VornDomain;
class VornDesign;
class VornDesignSection;

// Static handle of a type; everything that names a type passes the handle's address, so a type can be
// named before it is registered. Null until registration.
using VornTypePtr = VornType*;

using VornFactoryFn = VornObject* (*)(VornDesignSection* section, VornDomain* domain, uint32_t count);
// Complete-object address of a class -> its VornObject part. Null for value types.
using VornCastFn = VornObject* (*)(void* complete);
using VornDescribeFn = void (*)(VornTypePtr* handle);
// Value conversion: source value, target type, result buffer (or null: the shared static slot), extra.
// Answers the address of the converted value, or null when it cannot convert.
using VornCastHook = void* (*)(const void* value, VornTypePtr* target, void* buffer, void* extra);
// Builds (once) the static prototype of a class and answers its VornObject part.
using VornPrototypeFn = VornObject* (*)();

// Node kinds of the data dictionary that the registry itself needs.
enum VornNodeKind : uint32_t {
    kVornNodeUnknown = 0,
    kVornNodeInt = 1,
    kVornNodeFloat = 2,
    kVornNodeBoolean = 3,
    kVornNodeLogical = 4,
    kVornNodeString = 5,
    kVornNodeOid = 6,
    kVornNodeDouble = 7,
    kVornNodeByte = 8,
    kVornNodeShort = 9,
    kVornNodeLong = 10,
    kVornNodeUshort = 11,
    kVornNodeUint = 12,
    kVornNodeUlong = 13,
    kVornNodeChar = 14,
    kVornNodeBinary = 15,
    kVornNodeEnum = 16,
    kVornNodeEntity = 18,
    kVornNodeSelect = 19,
    kVornNodeAggregate = 20,
    kVornNodeDesign = 21,
    kVornNodeObject = 22,
};

// Index -1 given to an aggregate or list operation means the end; lookups answer it for "absent".
constexpr uint32_t kVornEnd = 0xFFFFFFFFu;

// The unresolved-reference marker left in object slots by the file readers.
inline VornObject* const kVornUnresolved = reinterpret_cast<VornObject*>(~uintptr_t(0));

// The same marker as seen in a slot of another pointer type. It is an address, not an object: a cast
// from kVornUnresolved would adjust it through a virtual base, so the slot's form is made from the bits.
template <class T>
inline T* vorn_unresolved_in()
{
    return reinterpret_cast<T*>(~uintptr_t(0));
}

struct VornTypeSuper {
    VornTypePtr* super;  // the supertype
    VornTypePtr* self;   // the recording type
    int32_t offset;      // byte offset of the supertype's subobject in a complete object of `self`
    int32_t kind;        // 1 when marked by addBaseDomain, else 0
};

struct VornTypeAttr {
    const char* name;    // static text (literal or a registered type name); never freed
    VornTypePtr* type;   // value type; the int handle for an enumerator
    VornTypePtr* owner;  // declaring type
    int32_t offset;      // slot offset from the owner's VornObject part; the ordinal of an enumerator
};

// One registration row. A generated class group is one constexpr array of rows plus one call of
// VornTypeRegistry::add; rows with a null prototype register value types (enumerations, primitives).
struct VornTypeRow {
    VornTypePtr* handle;
    const char* name;
    uint32_t size;
    VornPrototypeFn prototype;  // null for value types
    VornFactoryFn factory;      // null for types without instances
    VornDescribeFn describe;    // may be null
    VornCastFn cast;            // null for value types
    VornCastHook hook;          // value types only; appended to the conversion hooks
};

class VornType {
public:
    const char* name() const;  // "<no-name>" when the type has none
    const std::string& qualifiedName() const { return qualifiedName_; }
    uint32_t size() const { return size_; }
    uint32_t oid() const { return oid_; }
    uint32_t nodeType() const { return nodeType_; }
    void setNodeType(uint32_t kind) { nodeType_ = kind; }
    bool isComplex() const { return complex_ != 0; }
    const char* schema() const { return schema_; }
    VornTypePtr* handle() const { return handle_; }
    VornFactoryFn factory() const { return factory_; }
    VornCastFn castFunction() const { return cast_; }
    VornDescribeFn describeFunction() const { return describe_; }
    // Complete-object address of the static prototype (null without one).
    void* prototypeBase() const { return prototypeBase_; }
    const std::vector<VornTypeSuper>& supers() const { return supers_; }
    const std::vector<VornTypeSuper*>& dictSupers() const { return dictSupers_; }
    const std::vector<VornTypeAttr>& attributes() const { return attributes_; }
    // Own attributes (or enumerators), in declaration order: the first declaredCount() records.
    size_t declaredCount() const { return declared_; }
    const VornTypeAttr& declared(size_t i) const { return attributes_[i]; }

    // Description API: only inside description callbacks; each answers the type so calls chain.
    VornType& setSchema(const char* schemaName);
    VornType& setBuiltin(uint32_t oid, uint32_t nodeType);
    VornType& addSuper(VornTypePtr* self, VornTypePtr* super, int32_t offset);
    VornType& addSuperDomain(VornTypePtr* super);
    VornType& addBaseDomain(VornTypePtr* super);
    VornType& addAttribute(VornTypePtr* type, const char* attrName, const void* slotInPrototype);
    VornType& addEnumValue(const char* valueName, int32_t ordinal);
    VornType& setComplex();

    bool isa(VornTypePtr* other) const;
    const VornTypeAttr* findAttribute(const char* attrName, VornTypePtr* owner) const;
    // Calls the factory with the design's default section (none for a null design); message 1048 and
    // null without a factory.
    VornObject* create(VornDesign* design, VornDomain* domain, uint32_t count);
    // Null stays null, the unresolved marker stays the marker, else the cast function's answer.
    VornObject* castToObject(void* complete) const;
    // The prototype's VornObject part; message 1054 and null when it cannot be had. Known from
    // registration as a rule: every object made asks.
    VornObject* prototypeObject() { return prototypeObject_ ? prototypeObject_ : findPrototypeObject(); }
    // The prototype's VornObject part when known already, else null (nothing is reported).
    VornObject* knownPrototypeObject() const { return prototypeObject_; }
    void* typecast(const void* value, VornTypePtr* target, void* buffer, void* extra);
    void addCastHook(VornCastHook hook) { castHooks_.push_back(hook); }

    // Dictionary binding; the data dictionary binds and unbinds.
    VornDomain* boundDomain() const { return domain_; }
    void bindDomain(VornDomain* domain) { domain_ = domain; }
    void unbindDomain(VornDomain* domain)
    {
        if (domain_ == domain) domain_ = nullptr;
    }

private:
    friend class VornTypeRegistry;
    VornObject* findPrototypeObject();
    void* typecastObject(const void* value, VornTypePtr* target);
    static VornObject* castAggregate(VornObject* object, VornType* target);
    void* typecastEnum(const void* value, VornTypePtr* target, void* buffer, void* extra);
    void* typecastIntegerToEnum(const void* value, VornTypePtr* target, void* buffer);

    std::string name_;
    VornDomain* domain_ = nullptr;
    uint32_t size_ = 0;
    const char* schema_ = nullptr;
    uint32_t oid_ = 0;
    uint32_t nodeType_ = 0;
    uint8_t complex_ = 0;
    void* prototypeBase_ = nullptr;
    VornObject* prototypeObject_ = nullptr;
    VornTypePtr* handle_ = nullptr;
    std::vector<VornTypeSuper> supers_;
    std::vector<VornTypeSuper*> dictSupers_;  // point into supers_, stable once description ends
    std::vector<VornTypeAttr> attributes_;    // declared first, inherited copies appended
    size_t declared_ = 0;
    std::vector<VornCastHook> castHooks_;
    // Attribute lookup by folded name: {name hash, position + 1} slots, open addressing. Built by the
    // first lookup in a type with many records (as single-threaded as the domain layout that looks up);
    // dropped whenever the records change.
    struct AttrSlot {
        uint32_t hash;
        uint32_t position;
    };
    mutable std::vector<AttrSlot> attrIndex_;
    void indexAttributes() const;
    VornFactoryFn factory_ = nullptr;
    VornCastFn cast_ = nullptr;
    VornDescribeFn describe_ = nullptr;
    std::string qualifiedName_;
    uint32_t index_ = 0;  // position in the type index
    bool described_ = false;
};

// The process-wide registry: handle list, type index and name hash. Created on first use, never freed.
class VornTypeRegistry {
public:
    // Registers every row in order (classes with prototypes, value types without).
    template <size_t N>
    void add(const VornTypeRow (&rows)[N])
    {
        addRows(rows, N);
    }
    void addRows(const VornTypeRow* rows, size_t count);
    VornTypePtr* registerClass(VornTypePtr* handle, const char* name, uint32_t size, VornObject* prototype,
                               VornFactoryFn factory, VornDescribeFn describe, VornCastFn cast);
    VornTypePtr* registerValue(VornTypePtr* handle, const char* name, uint32_t size, VornDescribeFn describe,
                               VornCastHook hook);

    VornType* find(const char* name, bool ignoreCase) const;
    size_t typeCount() const { return types_.size(); }
    VornType* typeAt(size_t i) const { return types_[i]; }
    // Completes every type registered since the last pass; true while a pass is running.
    void complete();
    bool completing() const { return completing_; }
    bool needsCompletion() const { return completed_ != types_.size(); }

private:
    friend VornTypeRegistry& vorn_type_registry_raw();
    VornTypeRegistry();
    void enterName(const std::string& key, uint32_t index);
    void inherit(VornType* t, const VornTypeSuper& r);
    uint32_t kindOf(VornType* t, int depth);
    void enterQualifiedName(VornType* t);

    std::vector<VornTypePtr*> handles_;
    std::vector<VornType*> types_;
    struct NameSlot {
        const char* key;  // points at a type's name or qualified name
        uint32_t hash;
        uint32_t index;
    };
    std::vector<NameSlot> slots_;  // open addressing, linear probe
    size_t completed_ = 0;
    bool completing_ = false;
};

// The registry, running the start-up table first when it has not run (see vorn_startup.h).
VornTypeRegistry& vorn_type_registry();

// Registration entry points (the row form above is what generated code uses).
VornTypePtr* vorn_type_register(VornTypePtr* handle, const char* name, uint32_t size, VornObject* prototype,
                                VornFactoryFn factory, VornDescribeFn describe, VornCastFn cast);
VornTypePtr* vorn_type_register_enum(VornTypePtr* handle, const char* name, uint32_t size, VornDescribeFn describe,
                                     VornCastHook hook);

// True while a registered type waits for completion (or the start-up table has not run).
extern bool vorn_type_pending;
// vorn_type_get's way while types are pending.
VornType* vorn_type_get_completing(VornTypePtr* handle);
// *handle, completing every pending type first. Inline: every object made asks.
inline VornType* vorn_type_get(VornTypePtr* handle)
{
    if (vorn_type_pending) return vorn_type_get_completing(handle);
    return handle ? *handle : nullptr;
}
VornType* vorn_type_find(const char* name);
VornType* vorn_type_find_nocase(const char* name);
// Null for a null object; else the object seen as the target class (complete-object address cast).
void* vorn_cast(VornObject* object, VornTypePtr* target);

// Casts shared by the registration rows.
VornObject* vorn_object_identity_cast(void* complete);  // VornObject part at the start
template <class T>
VornObject* vorn_virtual_base_cast(void* complete)
{
    return complete ? static_cast<VornObject*>(static_cast<T*>(complete)) : nullptr;
}
// Byte offset of Base's subobject inside a complete Derived (virtual bases included).
template <class Derived, class Base>
int32_t vorn_base_offset(const Derived* object)
{
    return static_cast<int32_t>(reinterpret_cast<const char*>(static_cast<const Base*>(object)) -
                                reinterpret_cast<const char*>(object));
}

#endif
