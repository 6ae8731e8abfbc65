// The header-section classes: lazy list getters, descriptions and registration.
#include "vorn/core/header_section_schema.h"

#include "vorn/core/VornDesign.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_type_rows.h"

namespace {

// Makes the list attributes of the header objects on first use and describes the six classes for
// the type registry. A getter hands lazyList its field, the object's ownedLists_ byte and a bit;
// the destructor hands freeOwned the same field and bit, so the two calls must agree. Registration
// passes kRows to the registry, and each row names a describe function that ties attribute names
// to members of the type's prototype.
constexpr const char* kSchema = "header_section_schema";

// The list in a field: made empty in the owner's section on first use, the unresolved marker resolved.
// A list made outside any section belongs to the object: its bit is set in `owned`.
template <class L>
L* lazyList(VornObject* owner, L*& field, uint8_t* owned, uint8_t bit)
{
    // The marker is not null, so it has to be tested before the empty case; otherwise it would be
    // returned to the caller as if it were a list.
    if (field == vorn_unresolved_in<L>()) {
        VornSlotResolver resolve = vorn_slot_resolver();
        VornObject* resolved = resolve ? resolve(owner, &field) : nullptr;
        // On failure the field keeps the marker, so a later call tries to resolve again.
        if (!resolved || resolved == kVornUnresolved) return nullptr;
        field = static_cast<L*>(resolved);
        return field;
    }
    if (!field) {
        field = static_cast<L*>(vorn_aggregate_factory<L>(vorn_object_section(owner), nullptr, 0));
        // Only a list without an entry gets its bit. In file_name, where author uses 1 and
        // organization 2, two lists made outside a section leave ownedLists_ at 3.
        if (field && !field->entry()) *owned |= bit;
        if (VornDesign* design = vorn_object_design(owner)) design->setModified(true);
    }
    return field;
}

// Lists in a section belong to the design (and may be gone already); only the object's own are freed.
template <class L>
void freeOwned(L* list, uint8_t owned, uint8_t bit)
{
    // The bit decides before the pointer is used, since a list without its bit may already be
    // gone. With ownedLists_ at 2, file_name skips author_ and deletes organization_.
    if ((owned & bit) && list) delete list;
}

// The common start of the describe functions below; it returns the type so that each can chain its
// own attributes.
template <class T>
VornType* header(VornTypePtr* h)
{
    VornType* t = vorn_add_supers<T, VornObject, VornStructure>(h);
    t->setSchema(kSchema).addBaseDomain(&VornStructure::s_type);
    return t;
}

void describeFileDescription(VornTypePtr* h)
{
    VornType* t = header<file_description>(h);
    // The member addresses are taken in the prototype object. The raw field description_ is used
    // rather than the getter, which would create a list as a side effect.
    auto* p = static_cast<file_description*>(t->prototypeBase());
    t->addAttribute(&ListOfString::s_type, "description", &p->description_)
        .addAttribute(&vorn_type_VornSTR, "implementation_level", &p->implementation_level);
}

void describeFileName(VornTypePtr* h)
{
    VornType* t = header<file_name>(h);
    auto* p = static_cast<file_name*>(t->prototypeBase());
    // Attributes are added in the order the class declares its members. The registered names drop
    // the trailing underscore of author_ and organization_, which only keeps the fields apart from
    // their getters.
    t->addAttribute(&vorn_type_VornSTR, "name", &p->name)
        .addAttribute(&vorn_type_VornSTR, "time_stamp", &p->time_stamp)
        .addAttribute(&ListOfString::s_type, "author", &p->author_)
        .addAttribute(&ListOfString::s_type, "organization", &p->organization_)
        .addAttribute(&vorn_type_VornSTR, "preprocessor_version", &p->preprocessor_version)
        .addAttribute(&vorn_type_VornSTR, "originating_system", &p->originating_system)
        .addAttribute(&vorn_type_VornSTR, "authorisation", &p->authorisation);
}

void describeFileSchema(VornTypePtr* h)
{
    VornType* t = header<file_schema>(h);
    auto* p = static_cast<file_schema*>(t->prototypeBase());
    t->addAttribute(&ListOfString::s_type, "schema_identifiers", &p->schema_identifiers_);
}

void describeFilePopulation(VornTypePtr* h)
{
    VornType* t = header<file_population>(h);
    auto* p = static_cast<file_population*>(t->prototypeBase());
    // governed_sections is a set and a plain field: no getter creates it on first use.
    t->addAttribute(&vorn_type_VornSTR, "governing_schema", &p->governing_schema)
        .addAttribute(&vorn_type_VornSTR, "determination_method", &p->determination_method)
        .addAttribute(&SetOfString::s_type, "governed_sections", &p->governed_sections);
}

void describeSectionContext(VornTypePtr* h)
{
    VornType* t = header<section_context>(h);
    auto* p = static_cast<section_context*>(t->prototypeBase());
    t->addAttribute(&vorn_type_VornSTR, "section", &p->section)
        .addAttribute(&ListOfString::s_type, "context_identifiers", &p->context_identifiers);
}

void describeSectionLanguage(VornTypePtr* h)
{
    VornType* t = header<section_language>(h);
    auto* p = static_cast<section_language*>(t->prototypeBase());
    t->addAttribute(&vorn_type_VornSTR, "section", &p->section)
        .addAttribute(&vorn_type_VornSTR, "default_language", &p->default_language);
}

// A describe function reaches the registry only through its row, so a new class needs both.
const VornTypeRow kRows[] = {
    vorn_entity_row<file_description>("file_description", &describeFileDescription),
    vorn_entity_row<file_name>("file_name", &describeFileName),
    vorn_entity_row<file_schema>("file_schema", &describeFileSchema),
    vorn_entity_row<file_population>("file_population", &describeFilePopulation),
    vorn_entity_row<section_context>("section_context", &describeSectionContext),
    vorn_entity_row<section_language>("section_language", &describeSectionLanguage),
};

}  // namespace

file_description::~file_description() { freeOwned(description_, ownedLists_, 1); }
ListOfString* file_description::description() { return lazyList(this, description_, &ownedLists_, 1); }

file_name::~file_name()
{
    // Both lists share one ownedLists_ byte, so each needs a bit of its own; a third list would
    // take 4.
    freeOwned(author_, ownedLists_, 1);
    freeOwned(organization_, ownedLists_, 2);
}
ListOfString* file_name::author() { return lazyList(this, author_, &ownedLists_, 1); }
ListOfString* file_name::organization() { return lazyList(this, organization_, &ownedLists_, 2); }

file_schema::~file_schema() { freeOwned(schema_identifiers_, ownedLists_, 1); }
ListOfString* file_schema::schema_identifiers() { return lazyList(this, schema_identifiers_, &ownedLists_, 1); }

void vorn_register_header_section_types(VornTypeRegistry& registry) { registry.add(kRows); }
