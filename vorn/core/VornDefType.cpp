// Defined types and refinements: construction, activation links and registration.
#include "vorn/core/VornDefType.h"

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_schema_design.h"
#include "vorn/core/vorn_type_rows.h"

namespace {

// Answers the field at once unless it holds the unresolved marker. Otherwise the installed
// resolver is asked, and its answer is stored in the field so that later calls skip the lookup.
template <class T>
T* resolveField(VornObject* owner, T*& field)
{
    if (field != vorn_unresolved_in<T>()) return field;
    VornSlotResolver resolve = vorn_slot_resolver();
    VornObject* object = resolve ? resolve(owner, &field) : nullptr;
    // The marker stays in the field when resolution fails, so a later call tries again, for
    // instance once a resolver is installed.
    if (!object || object == kVornUnresolved) return nullptr;
    // An object of another class is stored as null, which ends further attempts for this field.
    field = dynamic_cast<T*>(object);
    return field;
}

// A non-persistent list: it belongs to the object that holds it.
template <class L>
L* looseList(L*& field)
{
    if (!field) field = static_cast<L*>(vorn_aggregate_factory<L>(nullptr, nullptr, 0));
    return field;
}

// Answers raw memory that is already placed in the schema's default section. The caller has to
// construct a T in it with placement new, and a null schema gives a null section.
template <class T>
void* newIn(VornDesign* schema)
{
    VornDesignSection* section = schema ? schema->dflt_section() : nullptr;
    return vorn_new_object(sizeof(T), section, vorn_type_domain(&T::s_type), &T::s_type);
}

// Attributes are bound through the addresses of the prototype's members, so these fields are the
// ones the type system sees. derived_ and shortName are not registered here.
void describeDefType(VornTypePtr* h)
{
    VornType* t = vorn_add_supers<VornDefType, VornObject, VornStructure>(h);
    auto* p = static_cast<VornDefType*>(t->prototypeBase());
    t->setSchema("divazizu_extensions")
        .addBaseDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_VornSTR, "name", &p->name)
        .addAttribute(&VornDomain::s_type, "vorn_def", &p->vorn_def)
        .addAttribute(&VornDefType::s_type, "express_def", &p->express_def);
}

void describeRefined(VornTypePtr* h)
{
    VornType* t = vorn_add_supers<VornRefined, VornObject, VornStructure>(h);
    auto* p = static_cast<VornRefined*>(t->prototypeBase());
    t->setSchema("divazizu_extensions")
        .addBaseDomain(&VornStructure::s_type)
        .addAttribute(&vorn_type_VornAttribute, "refined_att", &p->refined_att)
        .addAttribute(&VornDomain::s_type, "refined_by", &p->refined_by)
        .addAttribute(&VornDomain::s_type, "refined_to", &p->refined_to);
}

// Each list row follows the row of its element type. A new type in this file needs a row here to
// be registered.
const VornTypeRow kRows[] = {
    vorn_entity_row<VornDefType>("VornDefType", &describeDefType),
    vorn_aggregate_row<ListOfVornDefType>("ListOfVornDefType"),
    vorn_entity_row<VornRefined>("VornRefined", &describeRefined),
    vorn_aggregate_row<ListOfVornRefined>("ListOfVornRefined"),
};

}  // namespace

VornDefType::VornDefType(const char* typeName, VornDomain* valueDomain, VornDefType* definedAs)
    : vorn_def(valueDomain), express_def(definedAs)
{
    // The object passes itself so that the copy goes to the pool of its own design, which frees
    // the caller to discard typeName.
    name = vorn_design_strdup(this, typeName);
}

VornDefType::~VornDefType()
{
    // A list with an entry belongs to a section and is freed with it, so this destructor deletes
    // only a list that has none.
    if (derived_ && !derived_->entry()) delete derived_;
}

VornDefType* VornDefType::make(VornDesign* schema, const char* typeName, VornDomain* valueDomain,
                               VornDefType* definedAs)
{
    void* memory = newIn<VornDefType>(schema);
    return memory ? new (memory) VornDefType(typeName, valueDomain, definedAs) : nullptr;
}

VornDomain* VornDefType::valueDomain() { return resolveField(this, vorn_def); }
VornDefType* VornDefType::definedAs() { return resolveField(this, express_def); }
ListOfVornDefType* VornDefType::derived() { return looseList(derived_); }

void VornDefType::activate()
{
    // An object outside any design is not recorded as a defined type, but it still joins the list
    // of the type it is defined as.
    if (VornDesign* design = vorn_object_design(this)) design->defTypes.push_back(this);
    if (VornDefType* general = definedAs()) general->derived()->addUnique(this);
}

VornRefined* VornRefined::make(VornDesign* schema, VornAttribute* attribute, VornDomain* by, VornDomain* to)
{
    void* memory = newIn<VornRefined>(schema);
    if (!memory) return nullptr;
    auto* r = new (memory) VornRefined();
    r->refined_att = attribute;
    r->refined_by = by;
    r->refined_to = to;
    return r;
}

VornAttribute* VornRefined::refinedAttribute() { return resolveField(this, refined_att); }
VornDomain* VornRefined::refinedBy() { return resolveField(this, refined_by); }
VornDomain* VornRefined::refinedTo() { return resolveField(this, refined_to); }

void VornRefined::activate()
{
    // The refinement is filed under the redeclaring domain, where vorn_domain_refinements() later
    // finds it. addUnique keeps a second activation from listing it twice.
    if (VornDomain* by = refinedBy()) looseList(by->refined)->addUnique(this);
}

// Follows the definitions upwards: if A is defined as B and B as C, then (A, C) is true after two
// steps and (C, A) is false. The guard ends the walk after 10000 steps should the definitions form
// a loop. A null t answers false.
bool vorn_deftype_isa(VornDefType* t, VornDefType* u)
{
    for (int guard = 0; t && guard < 10000; ++guard, t = t->definedAs())
        if (t == u) return true;
    return false;
}

ListOfVornRefined* vorn_domain_refinements(VornDomain* domain)
{
    // The unresolved marker is not a list, so it is reported as null rather than handed to a
    // caller who would dereference it.
    return domain && domain->refined != vorn_unresolved_in<ListOfVornRefined>() ? domain->refined
                                                                                                : nullptr;
}

void vorn_register_schema_extension_types(VornTypeRegistry& registry)
{
    registry.add(kRows);
    // Installed together with the types, since design activation calls the completion for schemas
    // before and after their objects are activated.
    vorn_install_schema_completion();
}
