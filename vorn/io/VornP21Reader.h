// VornP21Reader: reads one exchange-structure file (header, anchors, references, data sections) into a design.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vorn/io/VornP21Scanner.h"
#include "vorn/io/vorn_udef.h"

class VornAttribute;
class VornDesign;
class VornDomain;
class VornInputStream;
class VornObject;
class VornP21PieceScan;
class DictionaryOfString;
class VornType;
class VornTypeRegistry;
using VornTypePtr = VornType*;
struct VornSchemaSet;

// Decides the schemas of a file from its FILE_SCHEMA names (null when the header has none); a
// non-zero answer stops the read after the header. When unset, each name must name a schema design.
using VornP21SchemaChoiceHook = int32_t (*)(VornDesign* design, const std::vector<std::string>* names);
extern VornP21SchemaChoiceHook vorn_p21_schema_choice_hook;

// Reader of the "step" format: the design read (never null for a stream), or null for no stream.
VornDesign* vorn_p21_read(VornInputStream* stream);
// Start-up step: installs vorn_p21_read as the reader of the "step" format.
void vorn_p21_reader_startup(VornTypeRegistry& registry);

// Adds the schema design of a name to the design's schemas: 0, or 2013 (reported) when there is none.
int32_t vorn_p21_schema_hook(VornDesign* design, const char* name);
// The schema design of a FILE_SCHEMA name: the whole name lower-cased, else its leading identifier.
VornDesign* vorn_find_schema(const char* name);
// 0 when two schema names are the same name (leading blanks skipped, case ignored, each name ending
// at its first blank or '{'); else the difference of the first differing characters.
int vorn_schema_name_compare(const char* a, const char* b);

class VornP21Reader {
public:
    VornP21Reader();
    ~VornP21Reader();
    VornP21Reader(const VornP21Reader&) = delete;
    VornP21Reader& operator=(const VornP21Reader&) = delete;

    // Reads the stream into a new design named `name`; faults are reported and skipped.
    VornDesign* read(VornInputStream* stream, const char* name);

    uint32_t edition() const { return edition_; }
    uint32_t conformanceClass() const { return conformanceClass_; }
    // Instances read into the data sections.
    uint64_t instanceCount() const { return instances_; }
    // The names of the file's FILE_SCHEMA, as read.
    const std::vector<std::string>& schemaNames() const { return schemaNames_; }

private:
    int32_t readHeader();
    bool readHeaderEntity();
    int32_t checkHeader();
    int32_t readAnchors();
    int32_t readReferences();
    int32_t readDataSections();
    // Records where and why the read stops at the current token ("line 10: <what>"), for the caller's
    // last line; nothing at the end of the file.
    void noteStop(const char* what);
    // Hands the rest of a large plain file to threads that scan it ahead, when that is allowed.
    void startPieceScan();
    int32_t readNamedDataSection();
    // The schema set of a name, registered when no set has it yet.
    VornSchemaSet* schemaSet(const char* name);
    // False when the system ran out of memory for objects: the rest of the file is not read.
    bool readInstances();
    bool readInstance();
    VornDomain* findEntityDef(const char* keyword, uint32_t length);
    VornObject* createInstance(VornDomain* domain);
    bool readComplexParts(uint32_t base, bool again);
    bool plainComplexParts(uint32_t& lines);
    VornObject* readComplexInstance(vorn_ioref* record, uint32_t id);
    VornDomain* complexDomain(const std::vector<VornDomain*>& parts);
    // Appends a part of a complex instance; false (said) when the instance named it before.
    bool addComplexPart(VornDomain* part);
    struct ComplexLayout {
        VornDomain* combined = nullptr;
        std::vector<std::vector<VornAttribute*>> attributes;  // the combined domain's, by part
    };
    // The domain and attribute lists of a combination of parts, made at its first instance; null
    // after complexDomain's message.
    const ComplexLayout* complexLayout(const std::vector<VornDomain*>& parts);
    int32_t readAttributes(const std::vector<VornAttribute*>& attributes, VornObject* object);
    void readValue(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index);
    void readInteger(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t kind);
    void readReal(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index, bool single);
    // The current token as the file writes it, cut for messages (a string in its quotes, say).
    std::string tokenWritten() const;
    // Keeps what the file wrote for a value left unset beside its entity or aggregate.
    void keepUnread(VornObject* holder, VornAttribute* attribute, uint32_t index, std::string text);
    void readLogical(void* slot, VornAttribute* attribute, VornObject* holder);
    void readText(void* slot, VornAttribute* attribute, VornObject* holder, bool binary);
    void readEnum(void* slot, VornAttribute* attribute, VornObject* holder);
    void readEntityRef(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index);
    void readAggregate(void* slot, VornAttribute* attribute, VornObject* holder);
    void readSelect(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index);
    // Skips type qualifiers before a value of a type that is not a select; false when a qualifier
    // without '(' was met (the value is then null). `opened` counts the '(' passed. With `bareName`
    // (enumerations, logicals) a name without '(' is the value itself.
    bool skipQualifiers(VornAttribute* attribute, uint32_t& opened, std::string* bareName);
    bool skipQualifiersFound(VornAttribute* attribute, uint32_t& opened, std::string* bareName);
    void closeQualifiers(uint32_t opened, uint32_t depth);
    void closeQualifiersOpened(uint32_t opened, uint32_t depth);
    void convertWarning(VornAttribute* attribute, VornObject* holder, const char* from);
    // Reports an error for a value of the wrong kind that is read as the nearest value of the right
    // one (`what` says which), and keeps beside the instance that its value is a guess.
    void guessedValue(VornAttribute* attribute, const char* what);
    // Reports 2018 for the attribute, the value lost, and skips it.
    void problem(const char* word, VornAttribute* attribute);
    // The value being read is left unset or guessed: the instance keeps that beside it (as a missing
    // reference that could not be read), so that a run built from it does not end as if nothing were
    // lost. Once per instance.
    void lostValue();
    // Expects the ';' after an instance's values: a missing one before the next entry loses nothing
    // and is a warning.
    void endInstance();
    // Resolves the record of entity `id` to the object and fills the uses waiting for it.
    void bind(vorn_ioref* record, uint32_t id, VornObject* object);
    void fillUse(vorn_udef* use, VornObject* object, uint32_t id);
    void storeObject(void* slot, VornObject* holder, VornAttribute* attribute, VornObject* object);
    // The same, for a holder whose node type is known.
    void storeObjectIn(void* slot, uint32_t holderKind, VornAttribute* attribute, VornObject* object);
    // The node type of a holder's domain, kept for the holder asked for last: an object is asked
    // once per reference it holds. Forgotten at each instance and whenever an object is deleted.
    uint32_t kindOfHolder(VornObject* holder);
    void forgetHolder();
    // vorn_cast(object, type), through castOffsets_.
    void* castObject(VornObject* object, VornTypePtr* type);
    void* holderSlot(VornObject* holder, uint32_t holderKind, VornAttribute* attribute, uint32_t index);
    VornObject* buildSelectPath(const std::vector<VornAttribute*>& path, VornObject*& innermost);

    VornDesign* design_ = nullptr;
    VornDesign* headerSchema_ = nullptr;
    // The attribute of the instance being read whose value is being read (an aggregate's too).
    VornAttribute* entityAttribute_ = nullptr;
    VornP21Scanner scanner_;
    VornInputStream* stream_ = nullptr;
    std::unique_ptr<VornP21PieceScan> pieceScan_;
    std::string stopReason_;  // see noteStop
    std::vector<std::pair<vorn_ioref*, uint32_t>> scopeStack_;  // records of open scopes, with their ids
    uint32_t conformanceClass_ = 0;
    uint32_t edition_ = 0;
    uint32_t nextHeaderId_ = 1;
    DictionaryOfString* nameMap_ = nullptr;
    VornUdefArena uses_;
    struct KnownType {
        VornDomain* domain = nullptr;
        std::string mapped;  // the schema name the keyword stands for, when mapped
        bool notEntity = false;
    };
    struct Anchor {
        std::string name;
        VornObject* value;
    };
    std::unordered_map<std::string_view, KnownType> domains_;  // by entity keyword, kept in keywords_
    // Entries of keywords met lately, by a quick hash of their text (map entries keep their address):
    // a file names a few dozen entity types over and over, which want room enough not to clash.
    struct RecentKeyword {
        const std::pair<const std::string_view, KnownType>* entry = nullptr;
        uint64_t head = 0;  // the keyword's first and last eight bytes (fewer: the first, then zeros)
        uint64_t tail = 0;
        uint32_t length = 0;
    };
    std::array<RecentKeyword, 512> recentKeywords_{};
    // The entry of a keyword ('\0' after its `length` bytes), made at its first use.
    const KnownType& knownType(const char* keyword, uint32_t length);
    // knownType for a keyword not in `recent`, its place: found or made, then kept there.
    const KnownType& knownTypeAnew(const char* keyword, uint32_t length, RecentKeyword& recent, uint64_t head,
                                   uint64_t tail);
    // The domain of a keyword's entry, or null after its message.
    VornDomain* knownDomain(const char* keyword, const KnownType& known);
    std::deque<std::string> keywords_;
    struct CastOffset {
        VornTypePtr* from = nullptr;  // the object's class
        VornTypePtr* to = nullptr;
        ptrdiff_t offset = 0;  // from the object to the cast
    };
    // Casts of references to the class of their slot met lately: a file has a few dozen such pairs.
    std::array<CastOffset, 128> castOffsets_{};
    // Domains met lately whose objects are aggregates: a file's lists come from a few dozen domains.
    std::array<VornDomain*, 32> aggregateDomains_{};
    // Enumeration values found lately by their type and text as written: a file repeats a few.
    struct KnownEnum {
        VornTypePtr* type = nullptr;
        std::string text;
        int32_t ordinal = -1;
    };
    std::array<KnownEnum, 32> knownEnums_{};
    // The ordinal of an enumeration name in a type (-1 when it names none), found once per pair met.
    int32_t enumOrdinal(const char* text, VornTypePtr* type);
    // castObject for a pair not in castOffsets_: the cast made, and kept in `known` where it can be.
    void* castObjectAnew(VornObject* object, VornTypePtr* type, CastOffset& known);
    std::unordered_map<std::string, VornDomain*> complexDomains_;
    // A file repeats a few combinations many times.
    std::map<std::vector<VornDomain*>, ComplexLayout> complexLayouts_;
    std::vector<std::string> schemaNames_;
    std::deque<Anchor> anchors_;  // stable addresses: pending uses point at the values
    std::unordered_set<std::string_view> anchorNames_;  // the names of anchors_, for the duplicate test
    uint64_t instances_ = 0;
    bool outOfMemory_ = false;  // an object could not be made for want of memory: reading stops
    // Some id stands for an entry of the reference section: only then can a record's object be a
    // reference, and only then is the (costly) check made for every reference to an earlier instance.
    bool referencesBound_ = false;
    uint64_t fileBytes_ = 0;  // length of the plain file read, 0 when unknown
    VornObject* kindHolder_ = nullptr;
    uint32_t holderKind_ = 0;
    VornObject* instance_ = nullptr;    // whose values are being read
    VornObject* lostMarked_ = nullptr;  // the instance lostValue marked last

    // Temporaries of one value or instance, kept between them so their memory is taken once.
    std::vector<VornDomain*> complexParts_;
    std::vector<std::string_view> complexNames_;
    std::string complexKey_;
    std::vector<double> reals_;  // a list of reals read at once
    std::string selectQualifier_;
    std::string valueQualifier_;
    std::string bareName_;
    std::string enumName_;
    // Select paths, one per select value being read (they nest); a deque keeps their addresses.
    std::deque<std::vector<VornAttribute*>> selectPaths_;
    size_t selectPathsInUse_ = 0;
    struct SelectPathLease {
        explicit SelectPathLease(VornP21Reader& reader);
        ~SelectPathLease();
        SelectPathLease(const SelectPathLease&) = delete;
        SelectPathLease& operator=(const SelectPathLease&) = delete;
        std::vector<VornAttribute*>* path;

    private:
        VornP21Reader& reader_;
    };
};
