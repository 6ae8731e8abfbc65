// Builds the compiled-in schema designs from their generated tables.
#include "merlo/merlo_embedded_schemas.h"

#include "merlo/classes/merlo_schema_tables.h"
#include "merlo/merlo_embedded_loader.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_schema_design.h"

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
    // The dictionary's own extension classes in pass 0 (the merged schema's defined types and
    // refinements are their instances), then the header and merged schemas, each object under its
    // fixed OID; activation binds each domain to the registered class of its name.
    merlo_embedded_load(merlo_embedded_all_tables);
}
