// Application protocols of the merged schema: AP keys, key prefixes, schema-set names and header names.
#include "merlo/merlo_protocols.h"

#include <cctype>
#include <deque>
#include <string>

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/vorn_text.h"
#include "vorn/io/VornP21Reader.h"

namespace {

// One protocol's names. The row's place in the table gives its key, so the struct does not hold
// it.
struct Protocol {
    // The trailing blank is part of the prefix: the alias keys are built by appending the entity
    // name directly to it.
    const char* prefix;
    const char* schemaName;
    // Unused places are null, and the header-name lookup skips them.
    const char* otherNames[3];  // further header names of the key
};

// Row k - 1 describes key k.
constexpr Protocol kProtocols[] = {
    {"AP203 ", "CONFIG_CONTROL_DESIGN", {}},
    {"AP203E2 ",
     "AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF { 1 0 10303 203 3 1 4 }",
     {"CONFIGURATION_CONTROL_3D_DESIGN_MIM_LF", "CCD_CLA_GVP_AST_ASD", "CCD_CLA_GVP_AST"}},
    {"AP214 ", "AUTOMOTIVE_DESIGN { 1 0 10303 214 3 1 1 }", {"AUTOMOTIVE_DESIGN_CC2"}},
    {"AP224 ", "FEATURE_BASED_PROCESS_PLANNING", {}},
    {"AP232 ", "TECHNICAL_DATA_PACKAGING", {}},
    {"AP238 ", "INTEGRATED_CNC_SCHEMA", {}},
    {"AP238E2 ", "MODEL_BASED_INTEGRATED_MANUFACTURING_SCHEMA", {}},
    {"AP240 ", "PROCESS_PLANNING_SCHEMA", {}},
    {"AP242 ", "AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 3 1 4 }", {}},
};
constexpr uint32_t kProtocolCount = sizeof(kProtocols) / sizeof(kProtocols[0]);

// The range check turns away 0 and kMerloApUnknown, so callers get null instead of a row outside
// the table.
const Protocol* protocol(uint32_t key) { return key >= 1 && key <= kProtocolCount ? &kProtocols[key - 1] : nullptr; }

bool blank(const char* name)
{
    // Null counts as blank, and so does a name that begins with the brace of an object identifier,
    // such as " { 1 0 10303 }".
    if (!name) return true;
    while (std::isspace(static_cast<unsigned char>(*name))) ++name;
    return *name == '\0' || *name == '{';
}

// Schema sets live for the whole process; the registry keeps pointers into these.
VornSchemaSet* newSchemaSet(const char* name, uint32_t key)
{
    // The registry keeps addresses of the sets and of the characters of their names. A deque
    // leaves existing elements in place when one is added at the end; a vector would move them as
    // it grew.
    static std::deque<VornSchemaSet> sets;
    static std::deque<std::string> names;
    names.emplace_back(name);
    sets.emplace_back();
    return vorn_schema_set_register(&sets.back(), names.back().c_str(), key);
}

}  // namespace

const char* merlo_ap_prefix(uint32_t key)
{
    const Protocol* p = protocol(key);
    return p ? p->prefix : nullptr;
}

const char* merlo_ap_schema_name(uint32_t key)
{
    const Protocol* p = protocol(key);
    return p ? p->schemaName : nullptr;
}

uint32_t merlo_ap_key_of_header_name(const char* name)
{
    // A name of blanks (or only an object identifier) names no schema.
    if (blank(name)) return 0;
    for (uint32_t key = 1; key <= kProtocolCount; ++key) {
        const Protocol& p = kProtocols[key - 1];
        if (vorn_schema_name_compare(name, p.schemaName) == 0) return key;
        for (const char* other : p.otherNames)
            if (other && vorn_schema_name_compare(name, other) == 0) return key;
    }
    return kMerloApUnknown;
}

uint32_t merlo_ap_protocol_key(const VornSchemaSet* set)
{
    // A claimed key is the answer already. The suffix is examined just for a set under
    // kMerloApUnknown that has a name.
    if (!set || set->key != kMerloApUnknown || !set->name) return set ? set->key : 0;
    const char* name = set->name;
    while (std::isspace(static_cast<unsigned char>(*name))) ++name;
    std::string id;
    // Copying stops at the first character that is no letter, digit or underscore, so "
    // automotive_design_cc02 { 1 0 }" becomes "AUTOMOTIVE_DESIGN_CC02".
    for (; std::isalnum(static_cast<unsigned char>(*name)) || *name == '_'; ++name)
        id += static_cast<char>(std::toupper(static_cast<unsigned char>(*name)));
    // The last "_CC" counts, and one or more digits must follow it to the end. In
    // "AUTOMOTIVE_DESIGN_CC02" it stands at 17, the digits start at 20, and the first 17
    // characters are looked up as AP214.
    const size_t cc = id.rfind("_CC");
    if (cc == std::string::npos || cc + 3 == id.size()) return set->key;
    for (size_t i = cc + 3; i < id.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(id[i]))) return set->key;
    const uint32_t key = merlo_ap_key_of_header_name(id.substr(0, cc).c_str());
    // Nothing in front of the suffix, as in "_CC1", gives key 0, and the set's own key is returned
    // instead.
    return key ? key : set->key;
}

VornSchemaSet* merlo_ap_schema_set(uint32_t key)
{
    if (VornSchemaSet* s = vorn_schema_set_find_key(key)) return s;
    const char* name = merlo_ap_schema_name(key);
    return name ? newSchemaSet(name, key) : nullptr;
}

VornSchemaSet* merlo_schema_from_header_name(const char* name)
{
    uint32_t key = merlo_ap_key_of_header_name(name);
    if (key == 0) return nullptr;
    // The lookup is by name, not by key, so spellings of one protocol can have separate sets that
    // share a key. Compare keys, not set pointers, to test for a protocol.
    if (VornSchemaSet* s = vorn_schema_set_find(name)) return s;
    std::string upper(name);
    vorn_strupper(&upper[0]);
    return newSchemaSet(upper.c_str(), key);
}

VornSchemaSet* merlo_schema_set_of(VornObject* target)
{
    if (!target) return nullptr;
    VornDesign* design = nullptr;
    VornDesignSection* section = nullptr;
    // A design stands for its default section; another object is placed by the section of its
    // entry.
    if (target->isDesign()) {
        design = static_cast<VornDesign*>(target);
        section = design->dflt_section();
    } else if (VornObjectEntry* entry = target->entry()) {
        section = entry->section;
        design = section ? section->design : nullptr;
    }
    if (!section) return nullptr;
    // A section without a set of its own follows its design's default.
    void* set = section->schemaSet ? section->schemaSet : (design ? design->defaultSchemaSet : nullptr);
    return static_cast<VornSchemaSet*>(set);
}
