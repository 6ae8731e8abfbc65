// VornDomain and VornAttribute: the data dictionary's description of one type and of its attributes.
#ifndef VORN_CORE_VORNDOMAIN_H
#define VORN_CORE_VORNDOMAIN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/VornObject.h"

class ListOfVornDomain;
class ListOfVornAttribute;
class ListOfVornRefined;
class VornAttribute;
class VornDefType;
class VornRefined;
class VornSelectTree;

// Kind of a domain, a type or an attribute value; see VornNodeKind for the numbers.
using VornNodeType = uint32_t;
// An attribute entry whose compiled slot holds another kind than its domain.
constexpr VornNodeType kVornNodeMismatched = 17;

// Domain states.
enum : uint32_t {
    kVornDomainNew = 0,
    kVornDomainMarked = 1,
    kVornDomainQueued = 2,
    kVornDomainActive = 3,
};

class VornDomain : public virtual VornStructure {
public:
    using WriteNameHook = const char* (*)(VornDomain* domain, VornObject* object);
    using AttributeListHook = std::vector<VornAttribute*>* (*)(VornDomain* domain, VornObject* object,
                                                               const char* name);

    // Inside a design, marks it as a schema whose dictionary must be activated.
    VornDomain();
    VornDomain(const char* name, VornDomain* super);
    ~VornDomain() override;

    VornTypePtr* classType() const override;
    void activate() override;

    // A new domain in the default section of a schema design (non-persistent without one).
    static VornDomain* make(VornDesign* schema, const char* name, VornDomain* super = nullptr);

    // Editing; on an active domain message 1023 and null/false.
    VornDomain* setName(const char* text);
    VornDomain* addSuper(VornDomain* super);
    VornAttribute* addAttribute(const char* attrName, VornDomain* domain);

    const char* name() const { return name_; }
    // The persistent lists, created empty on first use; null when the stored reference cannot be resolved.
    ListOfVornDomain* superTypes();
    ListOfVornAttribute* ownAttributes();
    uint32_t superCount();
    VornDomain* superAt(uint32_t i);
    uint32_t ownAttributeCount();
    VornAttribute* ownAttributeAt(uint32_t i);

    // With k not 0 sets the kind; with 0 computes it from the first supertype.
    VornNodeType kind(VornNodeType k);
    VornNodeType nodeType() { return kind_ ? kind_ : kind(0); }
    bool isEntity() { return nodeType() == kVornNodeEntity; }
    bool isSelect() { return nodeType() == kVornNodeSelect; }
    bool isAggregate() { return nodeType() == kVornNodeAggregate; }

    bool isActive() const { return state == kVornDomainActive; }
    // isActive, reporting message 1024 when false.
    bool checkActive() const;

    // Queries on an active domain (message 1024 and null/false otherwise).
    const std::vector<VornAttribute*>* attributes() const;
    const std::vector<VornAttribute*>* ioAttributes() const;
    const std::vector<VornDomain*>* allSubtypes() const;
    const std::vector<VornDomain*>& ancestors() const { return ancestors_; }
    const std::vector<VornDomain*>& ancestorsPreorder() const { return ancestorsPreorder_; }
    const std::vector<VornDomain*>& subtypes() const { return subtypes_; }
    VornAttribute* findAttribute(const char* attrName) const;
    VornAttribute* findTypedAttribute(VornDomain* domain) const;
    VornAttribute* attributeFor(VornAttribute* attribute) const;
    // The same domain, or another domain object of the same compiled type (neither best-fitted).
    bool isSameAs(const VornDomain* other) const;
    bool isSubtypeOf(const VornDomain* other) const;
    bool hasSubtype(const VornDomain* other) const;
    bool isCompatible(VornDomain* other);

    // A new instance through the type's factory, in the design's default section (default design: null).
    VornObject* create(VornDesign* design, uint32_t count);
    VornObject* createDefault();

    void setComplex(uint8_t flag);
    void setAbstract(uint8_t flag);
    void setFitPriority(uint8_t flag);
    const char* shortName() const { return shortName_; }
    void setShortName(const char* text);
    void setSelectTree(VornSelectTree* tree) { selectTree = tree; }

    // State 0 becomes 1, and so, walked, do its supertypes and attribute domains.
    void markForActivation();
    VornType* type() const { return typeHandle; }
    bool chooseBestFit();

    // Persistent content (what the native formats store).
    const char* name_ = nullptr;
    ListOfVornDomain* listOfSuper = nullptr;
    ListOfVornAttribute* listOfAttribute = nullptr;
    // Derived by activation.
    uint32_t state = kVornDomainNew;
    uint8_t bestFit = 0;
    VornNodeType kind_ = 0;
    VornTypePtr typeHandle = nullptr;
    uint32_t overflowSize = 0;
    uint32_t overflowAlign = 0;
    uint32_t valueSize = 8;
    uint8_t complex = 0;
    uint8_t abstract = 0;
    uint8_t fitPriority = 0;
    ListOfVornRefined* refined = nullptr;
    VornSelectTree* selectTree = nullptr;
    const char* shortName_ = nullptr;
    uint32_t visitMark = 0;
    WriteNameHook writeNameHook = nullptr;
    AttributeListHook attributeListHook = nullptr;
    AttributeListHook readAttributeListHook = nullptr;

    VornObjectEntry* entries = nullptr;  // one per section holding objects of the domain, newest first

    static VornTypePtr s_type;

private:
    friend void vorn_domains_initialize();
    friend class VornAttribute;
    void initialize();
    void layout();
    void collectAncestors();
    void collectPreorder(VornDomain* d, uint32_t stamp);
    void dictionaryModified();
    void designModified();

    std::vector<VornDomain*> ancestors_;
    std::vector<VornDomain*> allSubtypes_;
    std::vector<VornDomain*> subtypes_;
    std::vector<VornAttribute*> allAttributes_;  // entries, held in entryBlock_
    std::unique_ptr<VornAttribute[]> entryBlock_;  // one allocation for all entries of a layout
    std::vector<VornAttribute*> ioAttributes_;
    std::vector<VornDomain*> ancestorsPreorder_;
    bool looseSupers_ = false;
    bool looseAttributes_ = false;
};

class VornAttribute : public virtual VornStructure {
public:
    VornAttribute();
    // Stores the name in the design's string pool.
    VornAttribute(const char* attrName, VornDomain* valueDomain);

    VornTypePtr* classType() const override;

    const char* name() const { return name_; }
    // The value's domain, resolving the unresolved marker; null when it cannot be resolved.
    VornDomain* domain();
    void setDomain(VornDomain* value) { domain_ = value; }
    VornDomain* owner() const { return owner_; }
    VornAttribute* declaring() const { return declaring_; }
    // Sets typeRef to the value domain's type handle (message 1045 without a domain).
    bool resolveType();
    // Asked for every value read: the kind is worked out once and kept in valueKind.
    VornNodeType nodeType() { return valueKind ? valueKind : workOutNodeType(); }
    VornNodeType domainNodeType();
    // Object-valued: entity, select, aggregate, design or any object (not primitive or enumeration).
    bool isObjectType() { return domainNodeType() > 17; }
    // Ordinal of the enumerator `name` in the attribute's enumeration type, or -1.
    int32_t enumValue(const char* name);
    uint32_t valueSize();
    // The attribute's own slots, as a structure, stay reachable beside the lookup below.
    using VornStructure::slotAddress;
    // Address of the slot in an object given by its VornObject part; 0 for an overflow slot of a
    // non-persistent object. A compiled slot is at its offset whatever the object.
    void* slotAddress(VornObject* object)
    {
        if (!overflow) return object ? reinterpret_cast<char*>(object) + offset : nullptr;
        return overflowSlotAddress(object);
    }
    VornAttribute* forDomain(VornDomain* d);
    VornDefType* defType() const { return declaring_->defType_; }
    void setDefType(VornDefType* value) { defType_ = value; }
    bool isOptional() const { return declaring_->optional != 0; }
    void setOptional(bool flag);
    void setRefinement(VornRefined* value) { refinement = value; }
    bool isDerived() const;
    // The type of the value: the handle the domain holds, or null.
    VornTypePtr* valueType();

    const char* name_ = nullptr;
    VornDomain* domain_ = nullptr;
    VornDomain* owner_ = nullptr;
    VornAttribute* declaring_ = this;
    uint8_t overflow = 0;
    int32_t offset = 0;
    VornTypePtr* typeRef = nullptr;
    const VornTypeAttr* typeAttr = nullptr;
    VornNodeType valueKind = 0;
    uint8_t optional = 0;
    VornDefType* defType_ = nullptr;
    VornRefined* refinement = nullptr;

    static VornTypePtr& s_type;

private:
    VornNodeType workOutNodeType();
    void* overflowSlotAddress(VornObject* object);
};

// The object as a domain or attribute, null when it is none. Cheap for an object of exactly that class,
// which is what the dictionary's lists hold.
VornDomain* vorn_domain_cast(VornObject* object);
VornAttribute* vorn_attribute_cast(VornObject* object);

// The leaves of a complex domain whose classes its own class does not derive from (no compiled
// class combines all of them), joined with ", "; "" when none. Their values are read but no code
// that reaches attributes through classes sees them.
std::string vorn_complex_parts_unheld(VornDomain* domain);

// Runs the initialisation queue: initialise, best-fit, then lay out every queued domain.
void vorn_domains_initialize();
// The domain of a type: its bound domain, or one made from the type's description and bound to it.
VornDomain* vorn_type_domain(VornTypePtr* handle);
// Start-up step: registers VornDomain, VornAttribute and VornDesign.
void vorn_register_dictionary_types(VornTypeRegistry& registry);

#endif
