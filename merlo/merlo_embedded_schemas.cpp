// Builds the compiled-in schema designs from the registered classes and the generated tables.
#include "merlo/merlo_embedded_schemas.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/merlo_embedded_loader.h"
#include "merlo/merlo_init.h"
#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_schema_design.h"

namespace {

// True (with a notice) when a design of that name is already in memory: it is used unchanged.
bool reused(const char* name)
{
    if (!VornEnvironment::findDesignInMemory(name)) return false;
    vorn_message(vorn_errors(), "embedded schema: reusing initialized schema: %s\n", name);
    return true;
}

// One domain per registered class of the schema and per aggregate class named, each bound to its type
// before any super or attribute is added, so no type ever gets a stand-in domain of its own.
VornDesign* buildFromRegisteredClasses(const char* name, const char* const* aggregates, size_t aggregateCount)
{
    std::vector<std::pair<VornType*, VornDomain*>> made;
    auto* design = new VornDesign(name, VornEnvironment::builtinSchema());
    auto add = [&](VornType* t) {
        VornDomain* d = VornDomain::make(design, t->name());
        if (!d) return;
        d->kind_ = t->nodeType();
        d->complex = t->isComplex() ? 1 : 0;
        // A stand-in domain outside any design gives way; a domain another schema design holds stays.
        VornDomain* bound = t->boundDomain();
        if (!bound || !vorn_object_design(bound)) t->bindDomain(d);
        made.emplace_back(t, d);
    };
    VornTypeRegistry& registry = vorn_type_registry();
    for (size_t i = 0; i < registry.typeCount(); ++i) {
        VornType* t = registry.typeAt(i);
        if (t->schema() && std::strcmp(t->schema(), name) == 0) add(t);
    }
    for (size_t i = 0; i < aggregateCount; ++i)
        if (VornType* t = vorn_type_find(aggregates[i])) add(t);
    for (auto& [t, d] : made) {
        for (VornTypeSuper* s : t->dictSupers())
            if (VornDomain* super = vorn_type_domain(s->super)) d->addSuper(super);
        // Enumerators are read from the type on activation.
        if (t->nodeType() == kVornNodeEnum) continue;
        for (size_t i = 0; i < t->declaredCount(); ++i)
            if (VornDomain* value = vorn_type_domain(t->declared(i).type)) d->addAttribute(t->declared(i).name, value);
    }
    for (auto& [t, d] : made) d->markForActivation();
    for (auto& [t, d] : made) d->activate();
    return design;
}

// Defined types in table order; "defined as" links resolved once all exist (a type may name a later one).
void addDefinedTypes(VornDesign* schema)
{
    std::unordered_map<std::string, VornDefType*> made;
    for (size_t i = 0; i < merlo_schema_def_type_count; ++i) {
        const MerloDefTypeRow& row = merlo_schema_def_types[i];
        VornDomain* value = merlo_embedded_domain(schema, row.valueDomain);
        if (VornDefType* t = VornDefType::make(schema, row.name, value)) made[row.name] = t;
    }
    for (size_t i = 0; i < merlo_schema_def_type_count; ++i) {
        const MerloDefTypeRow& row = merlo_schema_def_types[i];
        auto self = made.find(row.name);
        auto general = row.definedAs ? made.find(row.definedAs) : made.end();
        if (self != made.end() && general != made.end()) self->second->express_def = general->second;
    }
}

void markOptionals(VornDesign* schema, const MerloAttributeRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        VornDomain* d = vorn_find_named_object(schema, rows[i].entity);
        for (uint32_t k = 0, n = d ? d->ownAttributeCount() : 0; k < n; ++k) {
            VornAttribute* a = d->ownAttributeAt(k);
            if (a && a->name() && std::strcmp(a->name(), rows[i].attribute) == 0) a->setOptional(true);
        }
    }
}

void markOptionalsAndAbstracts(VornDesign* schema)
{
    markOptionals(schema, merlo_schema_optionals, merlo_schema_optional_count);
    for (size_t i = 0; i < merlo_schema_abstract_count; ++i)
        if (VornDomain* d = vorn_find_named_object(schema, merlo_schema_abstracts[i])) d->setAbstract(1);
}

// A redeclaration narrows the attribute's domain; where the narrowed domain is no class of ours the
// attribute keeps its own, so no refinement is ever taken for a derived attribute (which has none).
void addRefinements(VornDesign* schema)
{
    for (size_t i = 0; i < merlo_schema_refinement_count; ++i) {
        const MerloRefinementRow& row = merlo_schema_refinements[i];
        VornDomain* by = vorn_find_named_object(schema, row.by);
        VornDomain* super = vorn_find_named_object(schema, row.supertype);
        VornAttribute* entry = super && super->isActive() ? super->findAttribute(row.attribute) : nullptr;
        VornAttribute* declared = entry ? entry->declaring() : nullptr;
        if (!by || !declared) continue;
        VornDomain* to = merlo_embedded_domain(schema, row.valueDomain);
        VornRefined::make(schema, declared, by, to ? to : declared->domain());
    }
}

// The short names go into the schema's name map (short -> long, any case), which the reader consults
// for entity keywords, and onto the domains themselves.
void applyShortNames(VornDesign* schema)
{
    DictionaryOfString* names = merlo_schema_name_map(schema);
    if (!names) return;
    for (size_t i = 0; i < merlo_embedded_short_name_count; ++i)
        names->put(merlo_embedded_short_names[i].shortName, merlo_embedded_short_names[i].longName);
    vorn_design_apply_short_names(schema, names);
}

}  // namespace

DictionaryOfString* merlo_schema_name_map(VornDesign* schema)
{
    if (DictionaryOfString* names = schema->dictionary()) return names;
    auto* names = static_cast<DictionaryOfString*>(vorn_object_factory<DictionaryOfString>(
        schema->internalSection(), vorn_type_domain(&DictionaryOfString::s_type), 0));
    if (!names) return nullptr;
    names->setCaseSensitive(false);
    schema->setDictionary(names);
    return names;
}

VornDomain* merlo_embedded_domain(VornDesign* schema, const char* name)
{
    if (!name) return nullptr;
    if (VornDomain* d = vorn_find_named_object(schema, name)) return d;
    VornType* t = vorn_type_find(name);
    return t ? vorn_type_domain(t->handle()) : nullptr;
}

void merlo_embedded_schemas_build()
{
    // The dictionary's own extension classes first: the merged schema's defined types and refinements
    // are their instances. Both small schemas come from their tables, each object under its fixed OID.
    merlo_embedded_load(merlo_embedded_tables);
    if (reused(kMerloMergedSchemaName)) return;
    VornDesign* schema =
        buildFromRegisteredClasses(kMerloMergedSchemaName, merlo_schema_aggregates, merlo_schema_aggregates_count);
    addDefinedTypes(schema);
    markOptionalsAndAbstracts(schema);
    addRefinements(schema);
    // Activation completes the schema: defined types join it, select members find their defined
    // types, refinements reach the attribute entries of the redeclaring domains, select trees are built.
    schema->activate();
    applyShortNames(schema);
}
