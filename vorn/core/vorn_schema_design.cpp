// Schema designs: completion on activation, short-name files, defined-type lookup and property lists.
#include "vorn/core/vorn_schema_design.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignCatalog.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/vorn_file.h"
#include "vorn/core/vorn_path.h"
#include "vorn/core/vorn_text.h"

namespace {

template <class Visit>
void eachDomain(VornDesign* design, Visit visit)
{
    VornCursor cursor;
    cursor.traverse(design);
    cursor.sectionKind(kVornSectionData);
    cursor.domain(vorn_type_domain(&VornDomain::s_type));
    while (VornObject* o = cursor.next())
        if (auto* d = vorn_domain_cast(o)) visit(d);
}

// Null when the name is absent or names an object of another class, so callers can treat both as
// having no such list.
template <class L>
L* propertyList(VornDesign* design, const char* name)
{
    return dynamic_cast<L*>(design->findObject(name));
}

void schemaActivation(VornDesign* design, bool after)
{
    // Activation calls this twice: first with after false, to mark the domains, then with after
    // true, when completion can rely on active domains.
    if (after)
        vorn_design_complete_schema(design);
    else
        vorn_design_prepare_domains(design);
}

// "/" is accepted inside a name, so such a line parses without an error.
// vorn_design_apply_short_names later skips keys that contain it.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/'; }

// Ignored and Error lines both add nothing to the dictionary, but just Error leads to a message.
enum class LineKind { Ignored, Names, Error };

// Parses one line into names. An empty line, a comment and a line ending after a separator are ignored.
LineKind parseLine(const char* line, std::vector<std::string>& names)
{
    // "long_name, ln" yields two names. "a b" is an Error because no separator stands between
    // them, and "a, b," is Ignored because the line ends after a separator. names may already hold
    // entries when the answer is not Names.
    const char* p = line;
    while (true) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p || *p == '#') return LineKind::Ignored;
        if (!isNameChar(*p)) return LineKind::Error;
        const char* start = p;
        while (isNameChar(*p)) ++p;
        names.emplace_back(start, p);
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (*p == ',' || *p == ';') {
            ++p;
            continue;
        }
        return !*p || *p == '\n' ? LineKind::Names : LineKind::Error;
    }
}

VornDefType* findDefTypeIn(VornDesign* design, const char* name, std::vector<VornDesign*>& seen)
{
    if (!design) return nullptr;
    // Schemas may refer to each other in a circle. A design already visited answers null, which
    // ends the recursion and also avoids searching a shared schema twice.
    for (VornDesign* s : seen)
        if (s == design) return nullptr;
    seen.push_back(design);
    // A design that is not a schema contributes no types of its own; the search then goes straight
    // to its schemas.
    if (design->isSchema())
        for (VornDefType* t : design->defTypes)
            if (t->name && vorn_strcasecmp(t->name, name) == 0) return t;
    if (ListOfVornDesign* schemas = design->schemas())
        for (uint32_t i = 0; i < schemas->count(); ++i)
            if (VornDefType* t = findDefTypeIn(dynamic_cast<VornDesign*>(schemas->get(i)), name, seen)) return t;
    return nullptr;
}

}  // namespace

void vorn_install_schema_completion() { vorn_set_schema_completion(&schemaActivation); }

void vorn_design_prepare_domains(VornDesign* design)
{
    if (!design) return;
    eachDomain(design, [](VornDomain* d) {
        // Domains in any other state are left alone, so the marking can be repeated without
        // sending them through activation again.
        if (d->state == kVornDomainNew) d->markForActivation();
    });
}

void vorn_design_complete_schema(VornDesign* design)
{
    if (!design) return;
    // The lists read here are the ones vorn_design_store_schema_properties writes. Flags are only
    // switched on: an attribute or domain missing from its list keeps the value it has.
    if (auto* optionals = propertyList<ListOfVornAttribute>(design, kVornOptionalsList))
        for (uint32_t i = 0; i < optionals->count(); ++i)
            if (auto* a = dynamic_cast<VornAttribute*>(optionals->get(i))) a->setOptional(true);
    struct Flag {
        const char* list;
        void (VornDomain::*set)(uint8_t);
    };
    // Pairs each list name with the setter of its flag, so one loop serves all three lists. A new
    // flag needs an entry here and in the storing function.
    for (Flag f : {Flag{kVornComplexList, &VornDomain::setComplex}, Flag{kVornAbstractList, &VornDomain::setAbstract},
                   Flag{kVornFitPriorityList, &VornDomain::setFitPriority}})
        if (auto* list = propertyList<ListOfVornDomain>(design, f.list))
            for (uint32_t i = 0; i < list->count(); ++i)
                if (auto* d = dynamic_cast<VornDomain*>(list->get(i))) (d->*f.set)(1);
    eachDomain(design, [](VornDomain* d) {
        vorn_domain_bind_select_def_types(d);
        vorn_domain_bind_refinements(d);
    });
    // A second pass, so that the selects of the whole design have their defined types bound before
    // the first tree is built. Domains that already have a tree keep it, which allows completion
    // to run again.
    eachDomain(design, [](VornDomain* d) {
        if (d->isActive() && d->isSelect() && !d->selectTree) {
            auto* tree = new VornSelectTree();
            tree->build(d);
            d->setSelectTree(tree);
        }
    });
    if (FILE* file = vorn_open_short_names(design->name())) {
        auto* names = static_cast<DictionaryOfString*>(vorn_object_factory<DictionaryOfString>(
            design->internalSection(), vorn_type_domain(&DictionaryOfString::s_type), 0));
        if (names) {
            // Case handling is set before the first entry is put. The dictionary is filled
            // completely before the names are applied, because applying walks its keys.
            names->setCaseSensitive(false);
            design->setDictionary(names);
            vorn_read_short_names(file, names, design->name());
            vorn_design_apply_short_names(design, names);
        }
        // Closed here even when no dictionary could be made, since vorn_open_short_names hands the
        // open file to its caller.
        std::fclose(file);
    }
}

void vorn_domain_bind_select_def_types(VornDomain* domain)
{
    if (!domain || !domain->isActive() || !domain->isSelect()) return;
    VornDesign* design = vorn_object_design(domain);
    for (uint32_t i = 0, n = domain->ownAttributeCount(); i < n; ++i) {
        VornAttribute* a = domain->ownAttributeAt(i);
        VornDomain* value = a ? a->domain() : nullptr;
        // An empty name must be skipped, because the lookup below starts one character in and
        // would read past the terminator.
        if (!a || !a->name() || !*a->name() || (value && value->isEntity())) continue;
        // The leading "_" is dropped: member _label looks for the defined type label. When none is
        // found, null is stored.
        a->setDefType(vorn_design_find_def_type(design, a->name() + 1));
    }
}

void vorn_domain_bind_refinements(VornDomain* domain)
{
    if (!domain || !domain->isActive() || !domain->isEntity()) return;
    ListOfVornRefined* list = vorn_domain_refinements(domain);
    if (!list) return;
    for (uint32_t i = 0; i < list->count(); ++i) {
        auto* r = dynamic_cast<VornRefined*>(list->get(i));
        VornAttribute* declared = r ? r->refinedAttribute() : nullptr;
        if (!declared) continue;
        if (VornAttribute* own = domain->attributeFor(declared)) own->setRefinement(r);
        // The result does not depend on the order of the domains. Let B refine an attribute, C
        // below B refine it again, and D lie below C. If C came first, B leaves D's entry alone;
        // if B came first, C replaces it.
        for (VornDomain* sub : *domain->allSubtypes()) {
            VornAttribute* entry = sub->attributeFor(declared);
            if (!entry) continue;
            // A nearer redeclaration (by a subtype of this domain) wins.
            VornDomain* nearer = entry->refinement ? entry->refinement->refinedBy() : nullptr;
            if (nearer && nearer != domain && nearer->isSubtypeOf(domain)) continue;
            entry->setRefinement(r);
        }
    }
}

FILE* vorn_open_short_names(const char* schemaName)
{
    if (!schemaName || !*schemaName) return nullptr;
    std::string lower = schemaName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VornDesignCatalog* catalog = VornEnvironment::designCatalog();
    if (!catalog) return nullptr;
    VornString path;
    for (const VornString& dir : catalog->searchPath()) {
        // Both spellings are tried in one directory before the next directory, so the order of the
        // search path outranks the spelling.
        for (const std::string& name : {std::string(schemaName), lower}) {
            if (!vorn_path_exists(vorn_path_join(path, dir.text(), name.c_str(), "nam"))) continue;
            FILE* file = vorn_fopen(path.text(), "r");
            // A file that exists but does not open ends the search with message 1003 instead of
            // falling back to a later directory.
            if (!file) {
                vorn_report_code(vorn_errors(), 1003, path.text());
                return nullptr;
            }
            vorn_report_code(vorn_errors(), 1063, path.text());
            return file;
        }
    }
    return nullptr;
}

void vorn_read_short_names(FILE* file, DictionaryOfString* dictionary, const char* schemaName)
{
    if (!file || !dictionary) return;
    const char* schema = schemaName ? schemaName : "";
    char buffer[1024];
    int line = 0;
    while (std::fgets(buffer, sizeof buffer, file)) {
        ++line;
        size_t length = std::strlen(buffer);
        bool complete = length > 0 && buffer[length - 1] == '\n';
        if (!complete && !std::feof(file)) {
            // Longer than the buffer: reported and skipped up to its newline.
            vorn_report_code(vorn_errors(), 1004, schema, line + 1);
            // An int, not a char, so that EOF stays distinct from the byte 0xFF.
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
            ++line;
            continue;
        }
        // A last line without newline is a complete line too.
        std::vector<std::string> names;
        LineKind kind = parseLine(buffer, names);
        if (kind == LineKind::Ignored) continue;
        // Exactly two names make an entry; one name or three are reported like a syntax error, and
        // reading goes on with the next line.
        if (kind == LineKind::Error || names.size() != 2) {
            vorn_report_code(vorn_errors(), 1004, schema, line);
            continue;
        }
        // The second name becomes the key: "long_name, ln" stores long_name under ln.
        dictionary->put(names[1].c_str(), names[0].c_str());
    }
}

void vorn_design_apply_short_names(VornDesign* design, DictionaryOfString* dictionary)
{
    if (!design || !dictionary) return;
    ListOfString* keys = dictionary->keys();
    if (!keys) return;
    for (uint32_t i = 0; i < keys->count(); ++i) {
        const char* key = keys->get(i);
        if (!key || std::strchr(key, '/') || std::strchr(key, ' ')) continue;
        const char* value = dictionary->get(key);
        VornDomain* domain = nullptr;
        if (value && *value) {
            // The design's schemas are asked first, then the built-in schema, then the registered
            // types, so a domain of the design wins over a built-in one of the same name.
            domain = vorn_find_in_schemas(value, design);
            if (!domain) domain = vorn_find_in_schemas(value, VornEnvironment::builtinSchema());
            if (!domain)
                if (VornType* t = vorn_type_find(value)) domain = vorn_type_domain(t->handle());
        }
        if (domain) {
            // An existing short name stays. Either way the key is used up, and defined types are
            // tried only when no domain was found.
            if (!domain->shortName()) domain->setShortName(key);
            continue;
        }
        for (VornDefType* t : design->defTypes)
            if (t->name && value && vorn_strcasecmp(t->name, value) == 0) {
                if (!t->shortName) t->setShortName(key);
                break;
            }
    }
}

VornDefType* vorn_design_find_def_type(VornDesign* design, const char* name)
{
    if (!name) return nullptr;
    std::vector<VornDesign*> seen;
    return findDefTypeIn(design, name, seen);
}

void vorn_design_store_schema_properties(VornDesign* design)
{
    // Nothing is rewritten unless the design is a schema whose dictionary was modified.
    if (!design || !design->isSchema() || !design->isDictionaryModified()) return;
    auto* optionals = propertyList<ListOfVornAttribute>(design, kVornOptionalsList);
    // Emptied and refilled rather than replaced, so attributes that are no longer optional drop
    // out while the name in the design keeps pointing to the same list.
    if (optionals) optionals->size(0, kVornEnd);
    VornCursor cursor;
    cursor.traverse(design);
    cursor.sectionKind(kVornSectionData);
    cursor.domain(vorn_type_domain(&vorn_type_VornAttribute));
    while (VornObject* o = cursor.next()) {
        auto* a = vorn_attribute_cast(o);
        if (!a || !a->optional) continue;
        // Made on the first optional attribute, so a schema without any gets no new list.
        if (!optionals) {
            optionals = static_cast<ListOfVornAttribute*>(vorn_aggregate_factory<ListOfVornAttribute>(
                design->internalSection(), vorn_type_domain(&ListOfVornAttribute::s_type), 0));
            design->addName(kVornOptionalsList, optionals);
        }
        optionals->add(a);
    }
    // names, lists and the flags array in the visitor are matched by position; keep their order in
    // step.
    const char* names[] = {kVornComplexList, kVornAbstractList, kVornFitPriorityList};
    ListOfVornDomain* lists[3];
    for (int k = 0; k < 3; ++k) {
        lists[k] = propertyList<ListOfVornDomain>(design, names[k]);
        if (lists[k]) lists[k]->size(0, kVornEnd);
    }
    eachDomain(design, [&](VornDomain* d) {
        const uint8_t flags[] = {d->complex, d->abstract, d->fitPriority};
        for (int k = 0; k < 3; ++k) {
            if (!flags[k]) continue;
            if (!lists[k]) {
                lists[k] = static_cast<ListOfVornDomain*>(vorn_aggregate_factory<ListOfVornDomain>(
                    design->internalSection(), vorn_type_domain(&ListOfVornDomain::s_type), 0));
                design->addName(names[k], lists[k]);
            }
            lists[k]->add(d);
        }
    });
}
