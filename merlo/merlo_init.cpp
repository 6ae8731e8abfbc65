// Set-up of the schema library: the merged schema with its protocol aliases, schema choice and write names.
#include "merlo/merlo_init.h"

#include <string>

#include "merlo/MerloP21AttReadManager.h"
#include "merlo/merlo_embedded_schemas.h"
#include "merlo/merlo_file_orders.h"
#include "merlo/merlo_protocols.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/VornType.h"
#include "vorn/io/VornP21Reader.h"
#include "vorn/io/VornP21Writer.h"

namespace {

// One row ties an entity of the merged schema to the names a single protocol uses for it. The
// entity is the name looked up in the schema; the two aliases are what that protocol's files
// contain in its place.
struct Alias {
    uint32_t key;
    const char* entity;
    const char* longAlias;
    const char* shortAlias;
};

// merlo_add_ap_alias takes these rows one at a time and skips a row whose entity the schema does
// not have. The first row makes both "cc_design_approval" and "CCDSAP" lead to
// applied_approval_assignment.
constexpr Alias kAp203Aliases[] = {
    {kMerloAp203, "applied_approval_assignment", "cc_design_approval", "CCDSAP"},
    {kMerloAp203, "applied_certification_assignment", "cc_design_certification", "CCDSCR"},
    {kMerloAp203, "applied_contract_assignment", "cc_design_contract", "CCDSCN"},
    {kMerloAp203, "applied_date_and_time_assignment", "cc_design_date_and_time_assignment", "CDDATA"},
    {kMerloAp203, "applied_person_and_organization_assignment", "cc_design_person_and_organization_assignment",
     "CDPAOA"},
    {kMerloAp203, "applied_security_classification_assignment", "cc_design_security_classification", "CDSC"},
    {kMerloAp203, "applied_document_reference", "cc_design_specification_reference", "CDS"},
    {kMerloAp203, "product_context", "mechanical_context", "MCHCNT"},
    {kMerloAp203, "product_definition_context", "design_context", "DSGCNT"},
};

// "FBP0" ends in the digit zero.
constexpr Alias kAp224Aliases[] = {
    {kMerloAp224, "applied_action_assignment", "feature_based_pp_action_assignment", "FBPAA"},
    {kMerloAp224, "applied_action_request_assignment", "feature_based_pp_action_request_assignment", "FBPARA"},
    {kMerloAp224, "applied_approval_assignment", "feature_based_pp_approval_assignment", "FBP0"},
    {kMerloAp224, "applied_date_assignment", "feature_based_pp_date_assignment", "FBPDA"},
    {kMerloAp224, "applied_organization_assignment", "feature_based_pp_organization_assignment", "FBPOA"},
    {kMerloAp224, "applied_person_and_organization_assignment",
     "feature_based_pp_person_and_organization_assignment", "FBPPAO"},
    {kMerloAp224, "applied_security_classification_assignment",
     "feature_based_pp_security_classification_assignment", "FBPSCA"},
};

// This key lives in the same name map as the aliases, and its presence tells
// merlo_load_merged_schema that they are already installed.
const char* const kImportMappings = "Import Mappings";

// Enumeration items an older protocol spells differently (the reader's key "ENUM/type/item"): AP214
// writes a configuration interpolation as .UNDEFINED., .SYNCHRONOUS. or .LINEAR.
constexpr const char* kEnumAliases[][2] = {
    {"ENUM/interpolation_type/undefined", "undefined_interpolation_type"},
    {"ENUM/interpolation_type/synchronous", "synchronous_interpolation_type"},
    {"ENUM/interpolation_type/linear", "linear_interpolation_type"},
};

void installAliases(const Alias* rows, size_t count, VornDesign* schema)
{
    for (size_t i = 0; i < count; ++i)
        merlo_add_ap_alias(rows[i].key, schema, rows[i].entity, rows[i].longAlias, rows[i].shortAlias);
}

// The report goes to the exchange-file context; the file is then read as AP242. A warning: the file
// is read all the same, and a run that loses nothing by it succeeds.
void readAsAp242(VornDesign* design, const char* why)
{
    vorn_warning(vorn_p21_errors(), "%s", why);
    // merlo_ap_schema_set registers the AP242 set first if there is none yet, so this also works
    // before merlo_init has run through the keys.
    design->defaultSchemaSet = merlo_ap_schema_set(kMerloAp242);
}

}  // namespace

MerloSchemaBuilder merlo_embedded_schemas_builder = &merlo_embedded_schemas_build;

void merlo_force_link_types() { vorn_type_registry().complete(); }

void merlo_init()
{
    merlo_force_link_types();
    vorn_p21_schema_choice_hook = &merlo_select_schema;
    merlo_load_merged_schema();
    // The loop relies on the AP keys running without a gap from 1 to 9. The returned sets are
    // dropped because the call is made for the registration it does on first use.
    for (uint32_t key = kMerloAp203; key <= kMerloAp242; ++key) merlo_ap_schema_set(key);
}

VornDesign* merlo_load_merged_schema()
{
    vorn_message_disable(vorn_errors()->findMessage(1064));
    // The builder runs just when the design is not in memory yet, so later calls do not build it
    // again. With a null builder the lookup below still has its chance to find the design.
    if (!VornEnvironment::findDesignInMemory(kMerloMergedSchemaName) && merlo_embedded_schemas_builder)
        merlo_embedded_schemas_builder();
    VornDesign* schema = VornEnvironment::findDesign(kMerloMergedSchemaName);
    if (!schema) {
        VornEnvironment::error("Can not find STEP merged compiled schema.");
        return nullptr;
    }
    DictionaryOfString* dict = merlo_schema_name_map(schema);
    // merlo_select_schema comes through here on each call, so the marker makes the second and
    // later calls return before any alias or hook is installed again. A schema without a name map
    // is returned as it is, with no aliases.
    if (!dict || dict->get(kImportMappings)) return schema;
    dict->put(kImportMappings, "present");
    // The AP203 and AP224 tables share entities such as applied_approval_assignment. Their write
    // entries stay apart because the key holds the protocol prefix: "WRITE AP203
    // applied_approval_assignment" and "WRITE AP224 applied_approval_assignment".
    installAliases(kAp203Aliases, sizeof(kAp203Aliases) / sizeof(kAp203Aliases[0]), schema);
    // This is a plain name mapping for reading: unlike merlo_add_ap_alias it stores no "WRITE " or
    // "SHORT " entry.
    dict->put("advanced_brep_representation", "advanced_brep_shape_representation");
    if (VornDomain* d = vorn_find_named_object(schema, "advanced_brep_shape_representation"))
        d->readAttributeListHook = &merlo_p21_att_read;
    merlo_install_file_orders(schema);
    installAliases(kAp224Aliases, sizeof(kAp224Aliases) / sizeof(kAp224Aliases[0]), schema);
    dict->put("machining_feature", "instanced_feature");
    for (const auto& alias : kEnumAliases) dict->put(alias[0], alias[1]);
    return schema;
}

// An alias is stored in both directions. Reading goes from alias to entity, with no protocol in
// the key; writing goes from "WRITE " or "SHORT ", prefix and entity to the alias. For AP224,
// "SHORT AP224 applied_approval_assignment" leads to "FBP0".
void merlo_add_ap_alias(uint32_t key, VornDesign* schema, const char* entity, const char* longAlias,
                        const char* shortAlias)
{
    const char* prefix = merlo_ap_prefix(key);
    if (!prefix || !schema || !entity) return;
    DictionaryOfString* dict = schema->dictionary();
    VornDomain* domain = vorn_find_named_object(schema, entity);
    if (!dict || !domain) return;
    // The hook is the same function for each protocol. It chooses the protocol at write time from
    // the target's schema set, so a domain aliased by two protocols needs just one hook.
    domain->writeNameHook = &merlo_ap_write_name;
    std::string writeKey;
    if (longAlias) {
        dict->put(longAlias, entity);
        writeKey.assign("WRITE ").append(prefix).append(entity);
        dict->put(writeKey.c_str(), longAlias);
    }
    if (shortAlias) {
        dict->put(shortAlias, entity);
        writeKey.assign("SHORT ").append(prefix).append(entity);
        dict->put(writeKey.c_str(), shortAlias);
    }
}

int32_t merlo_select_schema(VornDesign* design, const std::vector<std::string>* names)
{
    VornDesign* schema = merlo_load_merged_schema();
    if (!schema || !schema->isSchema() || !design) return 3;
    design->includeSchema(schema);
    if (!names || names->empty()) {
        readAsAp242(design, "No schema declared in header, reading as AP242");
        return 0;
    }
    VornSchemaSet* recognised = nullptr;
    VornSchemaSet* unrecognised = nullptr;
    // The first recognised name wins, wherever it stands in the list. For "FOO",
    // "CONFIG_CONTROL_DESIGN", "AUTOMOTIVE_DESIGN" the first is kept as unrecognised, the second
    // selects AP203 and the third changes nothing.
    for (const std::string& name : *names) {
        VornSchemaSet* s = merlo_schema_from_header_name(name.c_str());
        if (!s || s->key == 0) continue;
        if (s->key == kMerloApUnknown) {
            if (!unrecognised) unrecognised = s;
        } else if (!recognised) {
            recognised = s;
        }
    }
    // A header with nothing but unclaimed names keeps the set of the first one, under
    // kMerloApUnknown, and gives no warning. Its name is then still there for
    // merlo_ap_protocol_key to examine. The AP242 fallback is left for lists whose names gave no
    // usable set, such as blank ones.
    if (recognised || unrecognised)
        design->defaultSchemaSet = recognised ? recognised : unrecognised;
    else
        readAsAp242(design, "No recognizable schema in header, reading as AP242");
    return 0;
}

const char* merlo_ap_write_name(VornDomain* domain, VornObject* target)
{
    if (!domain || !target) return nullptr;
    VornObjectEntry* entry = domain->entry();
    // The name map comes from the domain's schema, while the protocol comes from the target being
    // written.
    VornDesign* schema = entry && entry->section ? entry->section->design : nullptr;
    DictionaryOfString* dict = schema ? schema->dictionary() : nullptr;
    VornSchemaSet* set = merlo_schema_set_of(target);
    // kMerloApUnknown has no prefix, so a target read under an unclaimed header name gets null
    // here.
    const char* prefix = set ? merlo_ap_prefix(set->key) : nullptr;
    if (!dict || !prefix || !domain->name()) return nullptr;
    std::string key;
    if (vorn_p21_short_names) {
        key.assign("SHORT ").append(prefix).append(domain->name());
        if (const char* name = dict->get(key.c_str())) return name;
        if (domain->shortName() && *domain->shortName()) return nullptr;
    }
    key.assign("WRITE ").append(prefix).append(domain->name());
    return dict->get(key.c_str());
}
