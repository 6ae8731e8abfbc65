// VornDefType (an EXPRESS defined type) and VornRefined (an attribute redeclared in a subtype).
#ifndef VORN_CORE_VORNDEFTYPE_H
#define VORN_CORE_VORNDEFTYPE_H

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"

class ListOfVornDefType;

class VornDefType : public virtual VornStructure {
public:
    VornDefType() = default;
    // Name copied into the design's string pool.
    VornDefType(const char* typeName, VornDomain* valueDomain, VornDefType* definedAs);
    ~VornDefType() override;

    VornTypePtr* classType() const override { return &s_type; }
    // Joins its design's defined types and the `derived` list of the type it is defined as.
    void activate() override;

    // A new defined type in the default section of a schema design.
    static VornDefType* make(VornDesign* schema, const char* typeName, VornDomain* valueDomain,
                             VornDefType* definedAs = nullptr);

    // The fields resolved (the unresolved marker through the object's external records); null when not.
    VornDomain* valueDomain();
    VornDefType* definedAs();
    // The defined types defined as this one; not persistent, made on first use.
    ListOfVornDefType* derived();
    void setShortName(const char* text) { shortName = vorn_design_strdup(this, text); }

    const char* name = nullptr;
    VornDomain* vorn_def = nullptr;
    VornDefType* express_def = nullptr;
    ListOfVornDefType* derived_ = nullptr;
    const char* shortName = nullptr;

    static inline VornTypePtr s_type = nullptr;
};

class VornRefined : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }
    // Joins the `refined` list of the redeclaring domain when that resolves.
    void activate() override;

    // A new refinement in the default section of a schema design; a null `to` makes the attribute derived.
    static VornRefined* make(VornDesign* schema, VornAttribute* attribute, VornDomain* by, VornDomain* to);

    VornAttribute* refinedAttribute();
    VornDomain* refinedBy();
    VornDomain* refinedTo();

    VornAttribute* refined_att = nullptr;
    VornDomain* refined_by = nullptr;
    VornDomain* refined_to = nullptr;

    static inline VornTypePtr s_type = nullptr;
};

class ListOfVornDefType final
    : public VornTypedAggregate<ListOfVornDefType, VornPtrList, 8, VornFill::kZero, &VornDefType::s_type> {
public:
    using VornTypedAggregate::VornTypedAggregate;
    static inline VornTypePtr s_type = nullptr;
};

class ListOfVornRefined final
    : public VornTypedAggregate<ListOfVornRefined, VornPtrList, 8, VornFill::kZero, &VornRefined::s_type> {
public:
    using VornTypedAggregate::VornTypedAggregate;
    static inline VornTypePtr s_type = nullptr;
};

// True when t is u or u is reached from t by following express_def.
bool vorn_deftype_isa(VornDefType* t, VornDefType* u);
// The refinements a domain declares, linked by their activation (null when none).
ListOfVornRefined* vorn_domain_refinements(VornDomain* domain);
// Start-up step: registers VornDefType, ListOfVornDefType, VornRefined, ListOfVornRefined (schema
// "divazizu_extensions") and installs the schema completion run by design activation.
void vorn_register_schema_extension_types(VornTypeRegistry& registry);

#endif
