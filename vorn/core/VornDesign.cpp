// VornDesign and its sections: names and paths, section lists, name table, schemas, activation, saving
// and the entity-id index.
#include "vorn/core/VornDesign.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornManager.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/VornType.h"
#include "vorn/core/header_section_schema.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_mark.h"
#include "vorn/core/vorn_schema_design.h"
#include "vorn/core/vorn_time_stamp.h"

// Keeps a design's sections in a linked list and everything hung on them: strings pooled per
// design, a name table, a list of schemas and an index of entity ids. Global hooks let other
// layers supply the writer, the finders, the formats and the schema completion, and most callers
// here fall back to something simpler while a hook is unset. A design moves from idle to reading
// and back, then through activating to active, and name lookups are refused while it is reading.
// Objects leaving a design must be reported to it, because cursors and the entity-id index hold
// plain pointers to them.
VornTypePtr& VornDesign::s_type = vorn_type_VornDesign;

namespace {

std::vector<VornDesign*> g_designs;  // designs in memory, creation order
VornDesign* g_defaultDesign = nullptr;
VornDesignWriter g_writer = nullptr;
VornDesignFinder g_finder = nullptr;
VornSchemaCompletion g_completion = nullptr;
VornSchemaFinder g_schemaFinder = nullptr;
const VornDesignFormats* g_formats = nullptr;
// Counts across all designs, so two designs without a name receive different ones, such as
// unnamed_0 and unnamed_1.
int g_unnamed = 0;

// Directory, name and extension of a path; "\\" is accepted as a separator.
struct PathParts {
    std::string directory, name, extension;
};

PathParts splitPath(const char* path)
{
    PathParts parts;
    if (!path) return parts;
    std::string p(path);
    // Splits at the last separator of either kind, then at the last dot of the file part.
    // "parts/gear.v2.stp" gives directory "parts", name "gear.v2" and extension "stp".
    size_t slash = p.find_last_of("/\\");
    std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
    if (slash != std::string::npos) parts.directory = p.substr(0, slash);
    size_t dot = file.find_last_of('.');
    // A leading dot does not start an extension, so ".profile" is all name.
    if (dot != std::string::npos && dot > 0) {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot + 1);
    } else {
        parts.name = file;
    }
    return parts;
}

// Unlike a plain lookup this writes null when resolution fails, so the marker never outlives the
// first call and callers can test the field itself afterwards.
template <class T>
T* resolved(VornObject* owner, T*& field)
{
    if (field == vorn_unresolved_in<T>()) {
        VornSlotResolver resolve = vorn_slot_resolver();
        VornObject* object = resolve ? resolve(owner, &field) : nullptr;
        field = object && object != kVornUnresolved ? dynamic_cast<T*>(object) : nullptr;
    }
    return field;
}

template <class T>
void deleteIfLoose(T* object, bool loose)
{
    // The marker is a sentinel, not an allocation, so it is excluded before the delete.
    if (loose && object && object != vorn_unresolved_in<T>()) delete object;
}

bool isNamed(const VornObject* object, const char* typeName)
{
    VornType* t = vorn_type_get(object->classType());
    return t && std::strcmp(t->name(), typeName) == 0;
}

}  // namespace

void vorn_set_design_writer(VornDesignWriter writer) { g_writer = writer; }
void vorn_set_design_finder(VornDesignFinder finder) { g_finder = finder; }
void vorn_set_schema_completion(VornSchemaCompletion completion) { g_completion = completion; }
void vorn_set_schema_finder(VornSchemaFinder finder) { g_schemaFinder = finder; }
void vorn_set_design_formats(const VornDesignFormats* formats) { g_formats = formats; }

namespace {

VornDesign* findSchema(const char* name)
{
    // An installed schema finder decides alone. Without one, a design found by name counts only if
    // it is a schema.
    if (g_schemaFinder) return g_schemaFinder(name);
    VornDesign* d = vorn_find_design(name);
    return d && d->isSchema() ? d : nullptr;
}

}  // namespace

VornDesign* vorn_find_design(const char* name)
{
    if (!name || !*name) return nullptr;
    // An installed finder replaces the search in memory entirely, including its null answers.
    if (g_finder) return g_finder(name);
    for (VornDesign* d : g_designs)
        if (d->name() && std::strcmp(d->name(), name) == 0) return d;
    return nullptr;
}

const std::vector<VornDesign*>& vorn_designs_in_memory() { return g_designs; }
VornDesign* vorn_default_design() { return g_defaultDesign; }
void vorn_set_default_design(VornDesign* design) { g_defaultDesign = design; }

// ---- Sections ----

VornDesignSection::VornDesignSection(VornDesign* owner, int32_t sectionKind) : kind(sectionKind)
{
    if (owner) setDesign(owner);
}

void VornDesignSection::markModified()
{
    modified = true;
    if (design) design->setModified(true);
}

void VornDesignSection::setDesign(VornDesign* owner)
{
    // Setting the same owner again is a no-op, which keeps the section's place in the list and its
    // cursors undisturbed.
    if (design == owner) return;
    if (design) {
        // Cursors are moved before the unlinking, because they need the section's next pointer to
        // find where to continue. A detached section then takes strings from its own pool until
        // appendSection() gives it the design's.
        VornCursor::sectionLeaving(this);
        design->unlinkSection(this);
        pool = &ownPool;
    }
    if (owner) owner->appendSection(this);
}

// Such a design is not listed among the designs in memory and has no identifier tables. The path
// constructor sets up both.
VornDesign::VornDesign()
{
    addManager(new VornDesignManager());
}

VornDesign::VornDesign(const char* path, VornDesign* schema)
{
    // One identifier table for each of the section kinds 0 to 2.
    for (int k = 0; k < 3; ++k) oidTables_[k].reset(new VornOIDTable(this, k));
    addManager(new VornDesignManager());
    g_designs.push_back(this);
    listed_ = true;
    setName(path);
    if (schema) setSchema(schema);
}

VornDesign::VornDesign(const char* path, const char* schemaName) : VornDesign(path)
{
    // A missing schema name is accepted silently, while a name that cannot be found is reported.
    // In both cases the design exists without a schema.
    if (!schemaName || !*schemaName) return;
    if (VornDesign* schema = findSchema(schemaName))
        setSchema(schema);
    else
        vorn_report_code(vorn_errors(), 1014, schemaName);
}

VornDesign::~VornDesign()
{
    // Set first, because vorn_design_entry_deleting() checks it and skips the per-object
    // bookkeeping while the whole design goes away.
    destroying_ = true;
    dropEidIndex();
    // Ends the walks over this design before its sections go, so no cursor has to be stepped from
    // object to object during the teardown.
    VornCursor::designDeleting(this);
    if (listed_) g_designs.erase(std::remove(g_designs.begin(), g_designs.end(), this), g_designs.end());
    if (g_defaultDesign == this) g_defaultDesign = nullptr;
    // Each pass relies on the head changing: freeing an entry exposes the next one, and detaching
    // the section advances firstSection_. The section must be detached before it is deleted.
    while (VornDesignSection* section = firstSection_) {
        while (section->entries) vorn_object_entry_free(section->entries);
        section->setDesign(nullptr);
        delete section;
    }
    // Bookkeeping lists made while no domain was bound to their class live outside any section.
    deleteIfLoose(nameTable_, looseNameTable_);
    deleteIfLoose(schemas_, looseSchemas_);
    for (auto& table : oidTables_) table.reset();
}

VornTypePtr* VornDesign::classType() const { return &vorn_type_VornDesign; }

uint32_t VornDesign::size() const
{
    uint64_t total = 0;
    for (VornDesignSection* s = firstSection_; s; s = s->next)
        if (s->kind == kVornSectionData)
            for (VornObjectEntry* e = s->entries; e; e = e->nextInSection) total += static_cast<uint32_t>(e->count);
    // The sum is kept in 64 bits and capped, so a very large design answers UINT32_MAX instead of
    // a small wrapped number.
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

// Replaces only the parts that the given path has. After "parts/gear.stp", setName("bolt") keeps
// the directory and the extension and gives the path "parts/bolt.stp". An empty name is replaced
// by a numbered one.
void VornDesign::setName(const char* path)
{
    PathParts parts = splitPath(path);
    if (parts.name.empty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "unnamed_%d", g_unnamed++);
        name_ = pool_.copyString(buffer);
    } else {
        name_ = pool_.copyString(parts.name.c_str());
    }
    if (!parts.directory.empty()) directory_.assign(parts.directory.c_str());
    if (!parts.extension.empty()) {
        extension_.assign(parts.extension.c_str());
    } else if (extension_.isEmpty() && g_formats) {
        // A bare name takes its format's extension ("default" before it has one), so it saves to a
        // file that its own format layer recognises.
        const char* format = format_.isEmpty() ? "default" : format_.text();
        if (const char* ext = g_formats->extension(nullptr, format)) extension_.assign(ext);
    }
    recomputePath();
}

// Unlike setName(), this also clears the directory and the extension when the new path lacks them.
void VornDesign::setPath(const char* path)
{
    PathParts parts = splitPath(path);
    directory_.assign(parts.directory.c_str());
    extension_.assign(parts.extension.c_str());
    if (parts.name.empty())
        setName(nullptr);
    else
        name_ = pool_.copyString(parts.name.c_str());
    // Stored as given, after the parts, so its own separators are kept. A later recomputePath()
    // rebuilds it with "/".
    path_.assign(path ? path : "");
}

void VornDesign::setExtension(const char* ext)
{
    extension_.assign(ext ? ext : "");
    recomputePath();
}

void VornDesign::recomputePath()
{
    std::string p;
    if (!directory_.isEmpty()) p = std::string(directory_.text()) + "/";
    if (name_) p += name_;
    if (!extension_.isEmpty()) p += std::string(".") + extension_.text();
    path_.assign(p.c_str());
}

// A known name is stored in its canonical form. An unknown one is reported but still kept, and in
// both cases the format layer may replace the extension, which also rebuilds the path.
void VornDesign::setFormat(const char* formatName)
{
    // Without the format layer the name is kept as given.
    if (!g_formats) {
        format_.assign(formatName ? formatName : "");
        return;
    }
    const char* canonical = formatName ? g_formats->canonical(formatName) : nullptr;
    if (!canonical) vorn_report_code(vorn_errors(), 1050, formatName ? formatName : "<null>");
    format_.assign(canonical ? canonical : formatName ? formatName : "");
    if (const char* ext = g_formats->extension(extension(), format())) setExtension(ext);
}

VornDesignSection* VornDesign::lastSection() const
{
    VornDesignSection* s = firstSection_;
    while (s && s->next) s = s->next;
    return s;
}

void VornDesign::appendSection(VornDesignSection* section)
{
    section->design = this;
    // The tail is looked up before the section is linked. The section must already be out of any
    // other list, which setDesign() sees to.
    section->previous = lastSection();
    section->next = nullptr;
    if (section->previous)
        section->previous->next = section;
    else
        firstSection_ = section;
    // From here on the section's strings come from the design's pool, so they live as long as the
    // design.
    section->pool = &pool_;
}

void VornDesign::unlinkSection(VornDesignSection* section)
{
    if (section->previous)
        section->previous->next = section->next;
    else if (firstSection_ == section)
        firstSection_ = section->next;
    if (section->next) section->next->previous = section->previous;
    section->previous = section->next = nullptr;
    // A cache left pointing at the section would make the design hand out one it no longer owns.
    // Once cleared, the next request for that kind searches or creates again.
    for (VornDesignSection** cache : {&defaultSection_, &headerSection_, &internalSection_, &referenceSection_})
        if (*cache == section) *cache = nullptr;
    section->design = nullptr;
}

// Finds the first section of the kind or creates one, so a mere query can add a section to the
// design. Creating it through the constructor also links it to the list.
VornDesignSection* VornDesign::cachedSection(VornDesignSection*& cache, int32_t kind)
{
    if (cache) return cache;
    for (VornDesignSection* s = firstSection_; s; s = s->next)
        if (s->kind == kind) return cache = s;
    return cache = new VornDesignSection(this, kind);
}


void VornDesign::dflt_section(VornDesignSection* section)
{
    // A section of another design is refused, since new objects would end up there. Null is
    // accepted and clears the cached default.
    if (section && section->design != this) {
        vorn_report_code(vorn_errors(), 1028, "dflt_section()");
        return;
    }
    defaultSection_ = section;
}

VornDesignSection* VornDesign::headerSection() { return cachedSection(headerSection_, kVornSectionHeader); }
VornDesignSection* VornDesign::internalSection() { return cachedSection(internalSection_, kVornSectionInternal); }
VornDesignSection* VornDesign::referenceSection() { return cachedSection(referenceSection_, kVornSectionReference); }

VornDesignSection* vorn_design_dflt_section(VornDesign* design) { return design ? design->dflt_section() : nullptr; }

// Called when an object changes design, with a null `to` when it leaves for good. It keeps two
// lookups in step: the entity-id index of the old design and the global index of identifiers.
void vorn_design_object_moved(VornObject* object, VornDesign* from, VornDesign* to)
{
    // The index holds plain pointers, so it is dropped whole and rebuilt at the next findByEid().
    // An object without an entity id was never in it and costs nothing.
    if (from && object->entityId() && from->eidIndex()) from->dropEidIndex();
    if (!object->managers()) return;
    uint32_t oid = object->oid();
    if (!oid) return;
    VornOIDIndex* index = vorn_oid_index();
    // Cleared only if the slot still names this object, so another holder of the same identifier
    // is left in place.
    if (from && index->findObject(oid, from) == object) index->clearObject(oid, from);
    if (!to) return;
    VornObject* holder = index->findObject(oid, to);
    if (holder && holder != object) {
        // Two objects of one design never share an identifier: the newcomer takes a fresh one.
        vorn_report_code(vorn_errors(), 1059, to->name() ? to->name() : "");
        VornDesignSection* section = vorn_object_section(object);
        VornOIDTable* table = vorn_design_oid_table(to, section ? section->kind : kVornSectionData);
        // Zero is set when the target has no table for that section kind, which leaves the object
        // without an identifier.
        object->setOID(table ? table->next() : 0);
        return;
    }
    index->setObject(oid, to, object);
}

void vorn_design_entry_deleting(VornObjectEntry* entry)
{
    VornDesign* design = entry->section ? entry->section->design : nullptr;
    // Runs while the entry still has its objects. During the destruction of the design it does
    // nothing, so that each object is not looked up in vain.
    if (!design || design->isDestroying() || !entry->first) return;
    for (VornObject* o = entry->first; o; o = o->nextInEntry()) vorn_design_object_moved(o, design, nullptr);
}

// ---- Name table and schemas ----

DictionaryOfVornObject* VornDesign::nameTable() { return resolved(this, nameTable_); }

// A null object removes the key. The table is created in the internal section on first use,
// whichever of the two is asked.
void VornDesign::addName(const char* key, VornObject* object)
{
    if (!key) return;
    if (!nameTable()) {
        nameTable_ = static_cast<DictionaryOfVornObject*>(
            vorn_object_factory<DictionaryOfVornObject>(internalSection(), nullptr, 0));
        if (!nameTable_) return;
        // Remembers that the table belongs to no section, because the destructor then has to
        // delete it itself.
        looseNameTable_ = !nameTable_->entry();
    }
    if (object)
        nameTable_->put(key, object);
    else
        nameTable_->remove(key);
    modified_ = true;
}

VornObject* VornDesign::findObject(const char* key)
{
    // While a file is being read the table may be incomplete, so nothing is answered in that
    // state.
    if (!key || !*key || state_ == kVornDesignReading) return nullptr;
    DictionaryOfVornObject* table = nameTable();
    return table ? table->get(key) : nullptr;
}

VornObject* VornDesign::removeName(const char* key)
{
    DictionaryOfVornObject* table = key ? nameTable() : nullptr;
    if (!table) return nullptr;
    VornObject* object = table->get(key);
    if (object) {
        table->remove(key);
        modified_ = true;
    }
    return object;
}

ListOfVornDesign* VornDesign::schemas() { return resolved(this, schemas_); }

ListOfVornDesign* VornDesign::makeSchemas()
{
    // schemas() runs first so that an unresolved field is settled. Otherwise a list that was read
    // would be overwritten with a new one.
    if (schemas()) return schemas_;
    schemas_ = static_cast<ListOfVornDesign*>(vorn_aggregate_factory<ListOfVornDesign>(internalSection(), nullptr, 0));
    looseSchemas_ = schemas_ && !schemas_->entry();
    return schemas_;
}

void VornDesign::setSchema(VornDesign* schema)
{
    if (!schema) return;
    if (!makeSchemas()) return;
    // Resizing to 0 before the add leaves this schema as the sole member, whereas includeSchema()
    // keeps those already there.
    schemas_->size(0, kVornEnd);
    schemas_->add(schema);
}

void VornDesign::includeSchema(VornDesign* schema)
{
    if (!schema) return;
    if (makeSchemas()) schemas_->addUnique(schema);
}

// Marks the design of every domain used in the data sections, then includes each marked design
// once. Marking saves a search for every entry when many entries share a schema.
void VornDesign::addUsedSchemas()
{
    int32_t set = vorn_mark_begin();
    for (VornDesignSection* s = firstSection_; s; s = s->next) {
        if (s->kind != kVornSectionData) continue;
        for (VornObjectEntry* e = s->entries; e; e = e->nextInSection)
            if (VornDesign* d = vorn_object_design(e->domain)) vorn_mark(d, set);
    }
    for (VornDesign* d : g_designs) {
        if (!d) break;
        if (d->name() && std::strcmp(d->name(), "divazizu3_0") == 0) continue;
        if (vorn_is_marked(d, set)) includeSchema(d);
    }
    // The set is released after the last test, so an early return added between begin and end
    // would leave it open.
    vorn_mark_end(set);
}

namespace {

VornDomain* findInSchemas(const char* name, VornDesign* design, std::vector<VornDesign*>& seen)
{
    // Schemas may include each other, so each design is searched once and a cycle ends here.
    if (!design || std::find(seen.begin(), seen.end(), design) != seen.end()) return nullptr;
    seen.push_back(design);
    if (design->state() != kVornDesignReading) {
        if (DictionaryOfVornObject* table = design->nameTable()) {
            bool sensitive = table->isCaseSensitive();
            // Names are matched without regard to case. The table's own setting is restored right
            // after the lookup because other users share the table.
            table->setCaseSensitive(false);
            VornObject* found = table->get(name);
            table->setCaseSensitive(sensitive);
            if (auto* domain = dynamic_cast<VornDomain*>(found)) return domain;
        }
    }
    // This schema's own names have been searched above, but the schemas it includes are not
    // followed.
    if (design->name() && std::strcmp(design->name(), "divazizu3_0") == 0) return nullptr;
    if (ListOfVornDesign* list = design->schemas())
        for (uint32_t i = 0; i < list->count(); ++i)
            if (VornDomain* d = findInSchemas(name, static_cast<VornDesign*>(list->get(i)), seen)) return d;
    return nullptr;
}

}  // namespace

VornDomain* vorn_find_in_schemas(const char* name, VornDesign* design)
{
    if (!name || !design) return nullptr;
    std::vector<VornDesign*> seen;
    return findInSchemas(name, design, seen);
}

// Searches the design and its schemas first, then the built-in schema, and last the registered
// types. A schema can thereby shadow a built-in name.
VornDomain* vorn_find_named_object(VornDesign* design, const char* name)
{
    if (!name || !*name) return nullptr;
    if (VornDomain* d = vorn_find_in_schemas(name, design)) return d;
    if (VornDesign* builtin = vorn_find_design("divazizu3_0"))
        if (VornDomain* d = vorn_find_in_schemas(name, builtin)) return d;
    VornType* type = vorn_type_find(name);
    return type ? vorn_type_domain(type->handle()) : nullptr;
}

VornObject* vorn_create_object(VornDesign* design, VornDomain* domain, uint32_t count)
{
    // A null design falls back to the default design, while a null domain answers null.
    return domain ? domain->create(design ? design : vorn_default_design(), count) : nullptr;
}

VornDomain* vorn_find_andor_domain(const std::vector<VornDomain*>& domains)
{
    return vorn_andor_domain(domains, nullptr, nullptr);
}

// ---- Header ----

namespace {

template <class T>
T* makeHeaderObject(VornDesignSection* section)
{
    // Header objects live in the header section, not the default one: the factory is called directly.
    VornType* type = vorn_type_get(&T::s_type);
    VornFactoryFn make = type ? type->factory() : nullptr;
    // A missing type or factory answers null, and initHeader() then leaves that header field
    // unset.
    return make ? dynamic_cast<T*>(make(section, vorn_type_domain(&T::s_type), 0)) : nullptr;
}

}  // namespace

// Fills in only what is missing, so header objects already known to the design are kept. A second
// call changes nothing once both exist.
void VornDesign::initHeader()
{
    if (!fileDescription_) {
        if (auto* description = makeHeaderObject<file_description>(headerSection())) {
            description->description();
            description->implementation_level = pool_.copyString("1");
            fileDescription_ = description;
        }
    }
    if (!fileName_) {
        if (auto* header = makeHeaderObject<file_name>(headerSection())) {
            header->name = pool_.copyString(name() ? name() : "");
            header->time_stamp = pool_.copyString(vorn_time_stamp());
            header->author();
            header->organization();
            header->preprocessor_version = pool_.copyString("HALVIX v20");
            header->originating_system = pool_.copyString("");
            header->authorisation = pool_.copyString("");
            fileName_ = header;
        }
    }
}

// ---- Life cycle ----

void VornDesign::beginRead()
{
    // Ignored in any other state, so an active design cannot fall back to reading.
    if (state_ == kVornDesignIdle) state_ = kVornDesignReading;
}

void VornDesign::endRead()
{
    if (state_ == kVornDesignReading) state_ = kVornDesignIdle;
}

namespace {

// A name that stays a name when joined into a path: no separator, no directory step.
bool isBareName(const char* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

// Moves an object of the design's data sections into its internal section, with the lists a table
// is made of (the elements of a list are other objects and stay where they are).
void moveToInternal(VornDesign* design, VornObject* object)
{
    if (!object || object == kVornUnresolved) return;
    VornDesignSection* section = vorn_object_section(object);
    // Stops at objects of other designs and at those outside the data sections. Since an object is
    // moved before its attributes are followed, a cycle comes back to one that is already internal
    // and ends here.
    if (!section || section->design != design || section->kind != kVornSectionData) return;
    vorn_object_move(object, design->internalSection(), nullptr);
    VornDomain* domain = vorn_object_domain(object);
    // An aggregate moves alone. Other objects go on to their attributes, so the lists that make up
    // a table move with it.
    if (!domain || domain->nodeType() == kVornNodeAggregate || !domain->attributes()) return;
    for (VornAttribute* a : *domain->attributes()) {
        if (!a->isObjectType()) continue;
        void* slot = a->slotAddress(object);
        void* value = slot ? *static_cast<void**>(slot) : nullptr;
        VornType* type = vorn_type_get(a->valueType());
        if (value && value != static_cast<void*>(kVornUnresolved) && type)
            moveToInternal(design, type->castToObject(value));
    }
}

}  // namespace

void VornDesign::settleReadAttributes(const char* readName)
{
    // A name that contains a separator, or is "." or "..", would change the directory when joined
    // into a path. It is dropped in favour of the name the design was read under.
    if (isBareName(name_)) {
        name_ = pool_.copyString(name_);
        recomputePath();
    } else {
        setName(readName);
    }
    moveToInternal(this, keywordTable);
    moveToInternal(this, nameTable_);
    moveToInternal(this, schemas_);
    // A schema's property lists are named in its name table, so they were read where it names them.
    if (DictionaryOfVornObject* names = nameTable())
        for (const char* list : {kVornOptionalsList, kVornComplexList, kVornAbstractList, kVornFitPriorityList})
            moveToInternal(this, names->get(list));
}

// Takes an idle design to active, once. A design still being read is reported, and one that is
// activating or active is left alone, so a nested or repeated call has no effect.
void VornDesign::activate()
{
    if (state_ == kVornDesignReading) {
        vorn_report_code(vorn_errors(), 1001);
        return;
    }
    if (state_ != kVornDesignIdle) return;
    if (schemaFlag_) {
        // A schema's domains are activated together, so every one sees its supertypes complete.
        VornCursor cursor;
        cursor.traverse(this);
        // Kind 0 takes in all sections, so domains outside the data sections are marked too. The
        // activation walk below keeps the cursor's default kind.
        cursor.sectionKind(0);
        while (VornObject* o = cursor.next())
            if (auto* d = vorn_domain_cast(o)) d->markForActivation();
        // The completion runs twice for a schema: with false before its objects are activated, and
        // with true after them.
        if (g_completion) g_completion(this, false);
    }
    // Set before the walk, so that an activate() that calls back into the design meets the state
    // check above and returns.
    state_ = kVornDesignActivating;
    {
        VornCursor cursor;
        cursor.traverse(this);
        while (VornObject* o = cursor.next()) o->activate();
    }
    if (schemaFlag_ && g_completion) g_completion(this, true);
    state_ = kVornDesignActive;
    // Creates the header section if the design has none.
    VornDesignSection* header = headerSection();
    VornObject* firstName = nullptr;
    VornObject* firstDescription = nullptr;
    bool extraName = false, extraDescription = false;
    VornCursor cursor;
    cursor.traverseSection(header);
    while (VornObject* o = cursor.next()) {
        if (isNamed(o, "file_name")) {
            // The first object of each kind is kept and later ones only raise a flag, so
            // duplicates give one message per kind however many there are.
            if (firstName) extraName = true;
            else firstName = o;
        } else if (isNamed(o, "file_description")) {
            if (firstDescription) extraDescription = true;
            else firstDescription = o;
        }
    }
    if (firstName) fileName_ = firstName;
    if (firstDescription) fileDescription_ = firstDescription;
    if (extraName) vorn_report_code(vorn_errors(), 1027, "file_name");
    if (extraDescription) vorn_report_code(vorn_errors(), 1027, "file_description");
    // Changes made by activation itself do not count as edits.
    modified_ = dictionaryModified_ = false;
}

int VornDesign::save()
{
    // Flags changed since loading live on the domains and attributes; the named lists carry them into the file.
    vorn_design_store_schema_properties(this);
    // Without a writer the result is -1, which is treated like a failed write.
    int result = g_writer ? g_writer(this, path(), format()) : -1;
    // A failed write leaves the design as changed as it was: the flags tell that it still needs saving.
    if (result == 0) modified_ = dictionaryModified_ = false;
    return result;
}

// ---- Entity-id index ----

void VornDesign::dropEidIndex() { eidIndex_.reset(); }

namespace {

// Links refs[lo, hi) into a balanced tree; answers the root and its height.
VornAvlTreeEntry* buildBalanced(VornEidRef* refs, uint32_t lo, uint32_t hi, int* height)
{
    if (lo >= hi) {
        *height = 0;
        return nullptr;
    }
    uint32_t mid = lo + (hi - lo) / 2;
    int hl = 0, hr = 0;
    VornEidRef* root = &refs[mid];
    root->left = buildBalanced(refs, lo, mid, &hl);
    root->right = buildBalanced(refs, mid + 1, hi, &hr);
    root->balance = hr - hl;
    *height = 1 + std::max(hl, hr);
    return root;
}

}  // namespace

// Built on first request and kept, since plain lookups do not need it. The nodes lie in one array
// owned by the index, so they vanish with it.
VornAvlTreeEntry* VornEidIndex::tree()
{
    if (!root_ && count) {
        refs_.reset(new VornEidRef[count]);
        uint32_t n = 0;
        if (!dense.empty()) {
            // Empty slots are gaps in the numbering. The rest must number exactly `count`, which
            // sized the array, and come out in ascending order.
            for (size_t i = 0; i < dense.size(); ++i)
                if (dense[i]) {
                    refs_[n].number = base + static_cast<uint32_t>(i);
                    refs_[n++].object = dense[i];
                }
        } else {
            for (const Item& item : items) {
                refs_[n].number = item.eid;
                refs_[n++].object = item.object;
            }
        }
        int height = 0;
        root_ = buildBalanced(refs_.get(), 0, n, &height);
    }
    return root_;
}

VornStructure* VornEidIndex::find(uint32_t eid) const
{
    if (!dense.empty()) {
        // An eid below base wraps to a huge slot number, so the next line compares against base
        // before the slot is used.
        uint64_t slot = static_cast<uint64_t>(eid) - base;
        return eid >= base && slot < dense.size() ? dense[slot] : nullptr;
    }
    // The sample array narrows the search to one run of 64 items, so a lookup misses the cache a few times
    // instead of once per halving.
    size_t block = static_cast<size_t>(std::upper_bound(samples.begin(), samples.end(), eid) - samples.begin());
    // The eid lies below the first sample, or the index is empty. Otherwise block - 1 is the last
    // run that starts at or below it: with samples 10, 900 and 5000, eid 950 gives block 2 and a
    // search from item 64.
    if (block == 0) return nullptr;
    auto first = items.begin() + static_cast<std::ptrdiff_t>((block - 1) * kSampleStep);
    // The last run may be short. With 130 items the third run holds two, and the search has to
    // stop at the end.
    auto last = items.end() - first > static_cast<std::ptrdiff_t>(kSampleStep) ? first + kSampleStep : items.end();
    auto it = std::lower_bound(first, last, eid, [](const Item& a, uint32_t key) { return a.eid < key; });
    return it != last && it->eid == eid ? it->object : nullptr;
}

// Visits the objects of the data and reference sections that have an entity id, where 0 means
// none. buildEidIndex() runs it twice and relies on the same order both times.
template <class Visit>
void VornDesign::eachIndexed(Visit visit)
{
    VornCursor cursor;
    cursor.traverse(this);
    cursor.sectionKind(0);
    VornObjectEntry* entry = nullptr;
    bool structured = false;
    while (VornObject* o = cursor.next()) {
        if (o->entry() != entry) {
            // One domain, one class: whether the entry's objects are entity-like is asked once.
            entry = o->entry();
            int32_t kind = entry->section->kind;
            structured = (kind == kVornSectionData || kind == kVornSectionReference) &&
                         dynamic_cast<VornStructure*>(o) != nullptr;
        }
        if (structured && o->entityId()) visit(o->entityId(), static_cast<VornStructure*>(o));
    }
}

// A first pass finds the number of ids and their range, which decides between a table and a sorted
// list. The new index is installed at the end, when it is complete.
void VornDesign::buildEidIndex()
{
    dropEidIndex();
    auto index = std::make_unique<VornEidIndex>();
    uint64_t count = 0;
    uint32_t low = UINT32_MAX, high = 0;
    eachIndexed([&](uint32_t eid, VornStructure*) {
        ++count;
        low = std::min(low, eid);
        high = std::max(high, eid);
    });
    // The table may have up to twice as many slots as there are ids. Ids 101, 102 and 104 span 4
    // slots against a limit of 6 and get a table, while 10, 20 and 30 span 21 and are sorted. The
    // 64-bit sum avoids overflow for a full range.
    if (count && static_cast<uint64_t>(high) - low + 1 <= 2 * count) {
        // Ids close together (the usual numbering of a file): a table addressed by id, the first object met
        // keeping its id.
        index->base = low;
        index->dense.assign(static_cast<size_t>(high) - low + 1, nullptr);
        // Counted separately, because `count` includes repeated ids: 5, 5, 6 counts three objects
        // but fills two slots.
        uint32_t stored = 0;
        eachIndexed([&](uint32_t eid, VornStructure* object) {
            VornStructure*& slot = index->dense[eid - low];
            if (!slot) {
                slot = object;
                ++stored;
            }
        });
        index->count = stored;
    } else if (count) {
        std::vector<VornEidIndex::Item>& items = index->items;
        items.reserve(count);
        uint32_t order = 0;
        eachIndexed([&](uint32_t eid, VornStructure* object) { items.push_back({eid, order++, object}); });
        std::sort(items.begin(), items.end(), [](const VornEidIndex::Item& a, const VornEidIndex::Item& b) {
            // std::sort does not keep equal items in place, so the order of the walk breaks ties.
            // The unique step then keeps the first object met, as the table does.
            return a.eid != b.eid ? a.eid < b.eid : a.order < b.order;
        });
        items.erase(std::unique(items.begin(), items.end(),
                                [](const VornEidIndex::Item& a, const VornEidIndex::Item& b) { return a.eid == b.eid; }),
                    items.end());
        index->count = static_cast<uint32_t>(items.size());
        // Every sample is the first id of a run, which is what find() relies on. It must be taken
        // after the duplicates are gone, since erasing shifts the items.
        for (size_t i = 0; i < items.size(); i += VornEidIndex::kSampleStep) index->samples.push_back(items[i].eid);
    }
    eidIndex_ = std::move(index);
}

VornStructure* VornDesign::findByEid(uint32_t eid)
{
    // Built on the first lookup and reused until something drops it.
    if (!eidIndex_) buildEidIndex();
    return eidIndex_->find(eid);
}

void vorn_avl_walk_begin(VornAvlWalk* walk, VornAvlTreeEntry* root)
{
    vorn_avl_walk_end(walk);
    // Frames left from an earlier walk are freed first. An empty tree gets a frame in state 3,
    // which the first next() simply pops before answering null.
    auto* frame = new VornAvlWalkFrame{root, root ? 0u : 3u};
    walk->append(frame);
}

void vorn_eid_walk_begin(VornAvlWalk* walk, VornDesign* design)
{
    if (!design) {
        vorn_avl_walk_end(walk);
        return;
    }
    // Rebuilt for every walk, so the walk sees the ids as they are now. The frames point into this
    // index, so dropping or rebuilding it ends the usefulness of a walk in progress.
    design->buildEidIndex();
    vorn_avl_walk_begin(walk, design->eidIndex()->tree());
}

// Visits the tree in ascending order with a stack of frames instead of recursion, so it can stop
// after each item. A frame's state tells what comes next: left subtree, the node itself, right
// subtree, removal. For root 2 with children 1 and 3 the calls answer 1, 2, 3 and then null.
VornEidRef* vorn_avl_walk_next(VornAvlWalk* walk)
{
    while (walk->count()) {
        VornAvlWalkFrame* top = walk->last();
        switch (top->state) {
        case 0:
            top->state = 1;
            if (top->entry->left) walk->append(new VornAvlWalkFrame{top->entry->left, 0});
            break;
        case 1:
            // The state advances before the return, so the next call goes on to the right subtree
            // instead of answering this node again.
            top->state = 2;
            return static_cast<VornEidRef*>(top->entry);
        case 2:
            top->state = 3;
            if (top->entry->right) walk->append(new VornAvlWalkFrame{top->entry->right, 0});
            break;
        default:
            delete walk->pop();
            break;
        }
    }
    return nullptr;
}

// The walk owns its frames but not the tree nodes. A walk left before its end needs this call to
// release them, and calling it on an empty walk is harmless.
void vorn_avl_walk_end(VornAvlWalk* walk)
{
    while (walk->count()) delete walk->pop();
    walk->free();
}
