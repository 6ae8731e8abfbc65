// VornDesign: one file's worth of objects in sections, with name table, schemas, header and entity-id index.
#ifndef VORN_CORE_VORNDESIGN_H
#define VORN_CORE_VORNDESIGN_H

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/core/VornAvlTreeEntry.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/VornPool.h"
#include "vorn/core/VornString.h"
#include "vorn/core/VornVec.h"

class DictionaryOfString;
class DictionaryOfVornObject;
class ListOfVornDesign;
class VornDefType;
class VornDomain;

// Design states.
enum : int32_t {
    kVornDesignIdle = 0,
    kVornDesignReading = 1,
    kVornDesignActivating = 2,
    kVornDesignActive = 3,
};

// An entry of the entity-id index.
class VornEidRef : public VornAvlTreeEntry {
public:
    VornEidRef() = default;
    VornEidRef(uint32_t eid, VornStructure* target) : VornAvlTreeEntry(eid), object(target) {}
    VornStructure* object = nullptr;
};

// The index: a table addressed by id when the ids lie close together (the usual numbering of a file),
// else the (id, object) pairs sorted by id and searched by halving. The tree of VornEidRef entries for
// in-order walks is built on first request, in one array.
struct VornEidIndex {
    struct Item {
        uint32_t eid;
        uint32_t order;  // cursor order while building: the first object met keeps its id
        VornStructure* object;
    };
    std::vector<Item> items;             // sparse ids
    std::vector<uint32_t> samples;       // every 64th id of items: a search starts in this small array
    std::vector<VornStructure*> dense;   // ids close together: slot eid - base, null for a gap
    uint32_t base = 0;
    uint32_t count = 0;
    static constexpr size_t kSampleStep = 64;

    VornStructure* find(uint32_t eid) const;
    VornAvlTreeEntry* tree();

private:
    VornAvlTreeEntry* root_ = nullptr;
    std::unique_ptr<VornEidRef[]> refs_;
};

// Writes a design to a path in a format; 0 for success. Installed by the format layer.
using VornDesignWriter = int (*)(VornDesign* design, const char* path, const char* format);
void vorn_set_design_writer(VornDesignWriter writer);
// Finds (reading when needed) a design by name; installed by the design catalog. Default: designs in memory.
using VornDesignFinder = VornDesign* (*)(const char* name);
void vorn_set_design_finder(VornDesignFinder finder);
VornDesign* vorn_find_design(const char* name);
// Completion of a schema design, run by activate: before (after = false) and after its objects' own
// activation. Installed by the schema layer's start-up step.
using VornSchemaCompletion = void (*)(VornDesign* design, bool after);
void vorn_set_schema_completion(VornSchemaCompletion completion);
// Finds (reading when needed) a schema design by name; installed by the format layer. Default: schema
// designs in memory.
using VornSchemaFinder = VornDesign* (*)(const char* name);
void vorn_set_schema_finder(VornSchemaFinder finder);
// The format table as designs see it, installed by the format layer: the canonical name of a format or
// alias (null when unknown), and the extension a design of a format should take (null: keep its own).
struct VornDesignFormats {
    const char* (*canonical)(const char* name);
    const char* (*extension)(const char* currentExtension, const char* format);
};
void vorn_set_design_formats(const VornDesignFormats* formats);

class VornDesign : public VornStructure {
public:
    // The static prototype only: no pool use, no OID tables, not listed among the designs in memory.
    VornDesign();
    explicit VornDesign(const char* path, VornDesign* schema = nullptr);
    // The schema is found by name (read when needed); message 1014 when it is not found.
    VornDesign(const char* path, const char* schemaName);
    ~VornDesign() override;

    VornTypePtr* classType() const override;
    using VornObject::size;
    // Objects in the data sections.
    uint32_t size() const override;
    void activate() override;

    const char* name() const { return name_; }
    void setName(const char* path);
    void setPath(const char* path);
    const char* path() const { return path_.text() ? path_.text() : ""; }
    const char* directory() const { return directory_.text(); }
    const char* extension() const { return extension_.text(); }
    void setExtension(const char* ext);
    const char* format() const { return format_.text(); }
    void setFormat(const char* formatName);
    const char* zipMember() const { return zipMember_.text(); }
    void setZipMember(const char* member) { zipMember_.assign(member); }

    VornDesignSection* dflt_section()
    {
        return defaultSection_ ? defaultSection_ : cachedSection(defaultSection_, kVornSectionData);
    }
    void dflt_section(VornDesignSection* section);
    VornDesignSection* headerSection();
    VornDesignSection* internalSection();
    VornDesignSection* referenceSection();
    VornDesignSection* firstSection() const { return firstSection_; }
    VornDesignSection* lastSection() const;
    // Unlinks a section and clears the caches that point to it (the section's own setDesign uses it).
    void unlinkSection(VornDesignSection* section);
    void appendSection(VornDesignSection* section);

    void addName(const char* key, VornObject* object);
    VornObject* findObject(const char* key);
    VornObject* removeName(const char* key);
    DictionaryOfVornObject* nameTable();
    void setNameTable(DictionaryOfVornObject* table) { nameTable_ = table; }

    ListOfVornDesign* schemas();
    void setSchema(VornDesign* schema);
    void includeSchema(VornDesign* schema);
    void addUsedSchemas();

    DictionaryOfString* dictionary() const { return dictionary_; }
    void setDictionary(DictionaryOfString* table) { dictionary_ = table; }

    VornObject* fileDescription() const { return fileDescription_; }
    VornObject* fileName() const { return fileName_; }
    // Makes the header objects the design lacks, in its header section, before a header is written.
    void initHeader();

    void beginRead();
    void endRead();
    // After a native file's design attributes are read: a stored name is kept when it is a bare name
    // (else the name given to the read is), and the tables read as the design's own attributes go to its
    // internal section, where the design keeps them, instead of counting among its data.
    void settleReadAttributes(const char* readName);
    // Writes the design to its path in its format; the modified flags are cleared only on success.
    int save();

    VornStructure* findByEid(uint32_t eid);
    void buildEidIndex();
    void dropEidIndex();
    VornEidIndex* eidIndex() const { return eidIndex_.get(); }

    VornOIDTable* oidTable(int32_t tableKind) const { return oidTables_[tableKind].get(); }
    bool isDestroying() const { return destroying_; }
    VornPool* pool() { return &pool_; }
    int32_t state() const { return state_; }
    bool isModified() const { return modified_; }
    bool isDictionaryModified() const { return dictionaryModified_; }
    void setModified(bool flag) { modified_ = flag; }
    void setDictionaryModified(bool flag) { dictionaryModified_ = flag; }
    bool isSchema() const { return schemaFlag_; }
    void setSchemaFlag(bool flag) { schemaFlag_ = flag; }

    VornObject* root = nullptr;
    DictionaryOfString* keywordTable = nullptr;  // attribute "keyword_table"
    void* defaultSchemaSet = nullptr;
    // Defined types of a schema design, linked by their activation (not persistent).
    std::vector<VornDefType*> defTypes;

    static VornTypePtr& s_type;

private:
    // Declares the design's attributes over its private fields.
    friend void vorn_design_describe(VornTypePtr* handle);
    VornDesignSection* cachedSection(VornDesignSection*& cache, int32_t kind);
    void recomputePath();
    ListOfVornDesign* makeSchemas();
    // Calls visit(eid, object) for every object the entity-id index takes, in cursor order.
    template <class Visit>
    void eachIndexed(Visit visit);

    const char* name_ = nullptr;  // in the design's pool: the attribute "name" is a plain text slot
    DictionaryOfVornObject* nameTable_ = nullptr;
    ListOfVornDesign* schemas_ = nullptr;
    VornObject* fileDescription_ = nullptr;
    VornObject* fileName_ = nullptr;
    bool schemaFlag_ = false;
    DictionaryOfString* dictionary_ = nullptr;
    VornPool pool_{512, 1024};
    VornString format_;
    VornString path_;
    VornString directory_;
    VornString extension_;
    VornString zipMember_;
    bool modified_ = false;
    bool dictionaryModified_ = false;
    int32_t state_ = kVornDesignIdle;
    bool listed_ = false;
    bool destroying_ = false;
    bool looseNameTable_ = false;  // made outside any section: the design deletes it itself
    bool looseSchemas_ = false;
    VornDesignSection* firstSection_ = nullptr;
    VornDesignSection* defaultSection_ = nullptr;
    VornDesignSection* headerSection_ = nullptr;
    VornDesignSection* internalSection_ = nullptr;
    VornDesignSection* referenceSection_ = nullptr;
    std::unique_ptr<VornOIDTable> oidTables_[3];
    std::unique_ptr<VornEidIndex> eidIndex_;
};

// Describes the design's class to the type registry (its attributes are private fields).
void vorn_design_describe(VornTypePtr* handle);
VornDesignSection* vorn_design_dflt_section(VornDesign* design);
// An object changed designs (either may be null): its identifier follows it, and an entity-id index that
// may hold it is dropped, to be rebuilt on the next lookup.
void vorn_design_object_moved(VornObject* object, VornDesign* from, VornDesign* to);
// The same for every object of an entry deleted with its objects (nothing while the design itself goes).
void vorn_design_entry_deleting(VornObjectEntry* entry);
// Designs in memory, in creation order (the design catalog's list).
const std::vector<VornDesign*>& vorn_designs_in_memory();
// The design new objects go to when none is given; set by the library environment.
VornDesign* vorn_default_design();
void vorn_set_default_design(VornDesign* design);
VornObject* vorn_create_object(VornDesign* design, VornDomain* domain, uint32_t count);
VornDomain* vorn_find_in_schemas(const char* name, VornDesign* design);
VornDomain* vorn_find_named_object(VornDesign* design, const char* name);
// The AND/OR domain combining entity domains, searched in every design.
VornDomain* vorn_find_andor_domain(const std::vector<VornDomain*>& domains);

// In-order walk of an entity-id index: a stack of {entry, state} frames.
struct VornAvlWalkFrame {
    VornAvlTreeEntry* entry;
    uint32_t state;
};
using VornAvlWalk = VornVec<VornAvlWalkFrame*>;
void vorn_eid_walk_begin(VornAvlWalk* walk, VornDesign* design);
void vorn_avl_walk_begin(VornAvlWalk* walk, VornAvlTreeEntry* root);
VornEidRef* vorn_avl_walk_next(VornAvlWalk* walk);
void vorn_avl_walk_end(VornAvlWalk* walk);

#endif
