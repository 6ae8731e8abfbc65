// Part 21 reader: sections, header checks, instances, values and the filling of forward references.
#include "vorn/io/VornP21Reader.h"

#include <sys/stat.h>

#include <clocale>
#include <locale.h>

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornPool.h"
#include "vorn/core/VornObjectArena.h"
#include "vorn/core/VornReference.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/header_section_schema.h"
#include "vorn/core/vorn_enum.h"
#include "vorn/core/vorn_schema_design.h"
#include "vorn/io/p21_misfit_refs.h"
#include "vorn/io/p21_missing_refs.h"
#include "vorn/io/p21_unread_values.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornP21PieceScan.h"

// When set, this hook replaces vorn_p21_schema_hook for the whole list of schema names. It is
// given the names in file order, or null when the header had no FILE_SCHEMA. A result other than 0
// goes back through checkHeader and readHeader and ends the read before any anchor, reference or
// instance is read.
VornP21SchemaChoiceHook vorn_p21_schema_choice_hook = nullptr;

namespace {

VornErrorContext* ctx() { return vorn_p21_errors(); }

// The end of the input and the end of the exchange structure count as a section's end too. Loops
// that read entries stop on all three, so a file cut off in the middle cannot keep them running.
// The caller then expects ENDSEC and reports what stood there instead.
bool endOfSection(int32_t k) { return k == P21_EOF || k == P21_END_ISO || k == P21_ENDSEC; }

// A keyword, or a reserved word standing as a type name.
bool typeName(int32_t k)
{
    return k == P21_KEYWORD || k == P21_DATA || k == P21_ENDSCOPE || k == P21_ENDSEC || k == P21_HEADER;
}

// The range test relies on the kinds from kVornNodeByte to kVornNodeChar standing next to each
// other in the enumeration. A kind inserted between them would be read as an integer here and in
// readValue, tokenFits and nodeWord.
bool isIntegerKind(uint32_t k) { return k == kVornNodeInt || (k >= kVornNodeByte && k <= kVornNodeChar); }

const char* nodeWord(uint32_t k)
{
    switch (k) {
    case kVornNodeInt: return "integer";
    case kVornNodeFloat:
    case kVornNodeDouble: return "real";
    case kVornNodeBoolean: return "boolean";
    case kVornNodeLogical: return "logical";
    case kVornNodeString: return "string";
    case kVornNodeBinary: return "binary";
    case kVornNodeEnum: return "enumeration";
    case kVornNodeMismatched: return "mismatched";
    case kVornNodeEntity:
    case kVornNodeObject: return "entity";
    case kVornNodeSelect: return "select";
    case kVornNodeAggregate: return "aggregate";
    default: return isIntegerKind(k) ? "integer" : "unknown";
    }
}

const char* attrName(VornAttribute* a) { return a && a->name() ? a->name() : "<none>"; }
const char* domainName(VornDomain* d) { return d && d->name() ? d->name() : "<unknown>"; }

// Answers 0 for a missing holder or one without a domain. forgetHolder stores the same 0, so "no
// holder" and "kind unknown" look alike to the code that tests the kind.
uint32_t holderKind(VornObject* holder)
{
    VornDomain* d = holder ? vorn_object_domain(holder) : nullptr;
    return d ? d->nodeType() : 0;
}

// Two missing domains do not fit each other, but a missing expected domain accepts any object, as
// does one whose kind is the general object. Otherwise the object's domain has to be the expected
// one or a subtype of it.
bool fits(VornDomain* object, VornDomain* expected)
{
    if (object == expected) return object != nullptr;
    if (!expected || expected->nodeType() == kVornNodeObject) return true;
    return object && object->isSubtypeOf(expected);
}

// Numbers read in the "C" locale of this thread only; the process-wide locale is left alone.
class CLocale {
public:
    // newlocale makes a separate locale object and uselocale installs it for the calling thread,
    // which is what lets "2.5" be read with a point whatever the user's locale says. If the object
    // cannot be made, old_ stays unset and the read goes on with the thread's own locale after a
    // warning.
    CLocale()
    {
        c_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (!c_) {
            vorn_warning(ctx(), "Could not use neutral 'C' locale, numbers may not read correctly");
            return;
        }
        old_ = uselocale(c_);
    }
    ~CLocale()
    {
        // The constructor switched nothing when c_ is null, so there is nothing to undo. Otherwise
        // the old locale has to be back in use before c_ is freed, since freeing a locale that a
        // thread still uses is undefined.
        if (!c_) return;
        uselocale(old_);
        freelocale(c_);
    }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

private:
    locale_t c_ = static_cast<locale_t>(0);
    locale_t old_ = static_cast<locale_t>(0);
};

// Member attributes from the select S down to a member that satisfies `want` (given the member
// attribute): direct members first, then members of nested selects.
template <class Want>
bool selectPath(VornDomain* s, Want want, std::vector<VornAttribute*>& path, int depth = 0)
{
    // The depth limit ends the search when selects contain each other in a circle, which the test
    // d == s further down catches for direct self-membership only. An inactive domain has no
    // member list to rely on and counts as no match.
    if (!s || depth > 16 || !s->isActive()) return false;
    const std::vector<VornAttribute*>* members = s->attributes();
    if (!members) return false;
    for (VornAttribute* a : *members)
        if (want(a)) {
            path.push_back(a);
            return true;
        }
    // The path grows by one member before each descent and shrinks again if the nested select has
    // no match, so a failed search leaves the path as it was. Callers depend on this: readSelect
    // extends one path over several searches and tests whether it is still empty. For a select S
    // with member T, itself a select holding U, a match on U gives the path T, U.
    for (VornAttribute* a : *members) {
        VornDomain* d = a->domain();
        if (!d || d == s || d->nodeType() != kVornNodeSelect) continue;
        path.push_back(a);
        if (selectPath(d, want, path, depth + 1)) return true;
        path.pop_back();
    }
    return false;
}

bool sameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// A select member named in the file: by its defined type (length_measure stands for a real), else
// by its domain.
bool memberNamed(VornAttribute* member, const char* name)
{
    // A member with a defined type is compared by that name alone, without falling back to its
    // domain. Two members that both stand for a real can so be told apart by the name written in
    // the file.
    if (VornDefType* t = member->defType()) return sameName(t->name, name);
    return member->domain() && sameName(member->domain()->name(), name);
}

// The member kinds an untyped value token may go to.
bool tokenFits(int32_t token, VornDomain* d, bool widen)
{
    // With `widen` off, an integer token goes to an integer member only. With it on, real members
    // are accepted as well, but a real token is not given to an integer member in either case.
    if (!d) return false;
    uint32_t k = d->nodeType();
    switch (token) {
    case P21_INTEGER: return isIntegerKind(k) || (widen && (k == kVornNodeDouble || k == kVornNodeFloat));
    case P21_REAL: return k == kVornNodeDouble || k == kVornNodeFloat;
    case P21_STRING: return k == kVornNodeString;
    case P21_BINARY: return k == kVornNodeBinary;
    case P21_ENUM: return k == kVornNodeEnum || k == kVornNodeLogical || k == kVornNodeBoolean;
    case P21_LPAREN: return k == kVornNodeAggregate;
    default: return false;
    }
}

// The length of a plain file behind the stream; 0 when unknown (compressed or not a regular file).
uint64_t streamFileBytes(VornInputStream* stream)
{
    FILE* file = stream ? stream->file() : nullptr;
    struct stat st{};
    if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Below this a file's objects fit the arena's first few blocks anyway.
constexpr uint64_t kExpectFromBytes = 4u << 20;

int parseLevel(const char* text)
{
    // strtol stops at the first character that is no digit, so "2;1" gives 2. Text without a
    // number gives 0, and negative or too large values are turned into 0 as well; checkHeader
    // takes 0 as "not given".
    long v = std::strtol(text, nullptr, 10);
    return v < 0 || v > INT_MAX ? 0 : static_cast<int>(v);
}

}  // namespace

// ---- Schema names ----

int vorn_schema_name_compare(const char* a, const char* b)
{
    if (!a) a = "";
    if (!b) b = "";
    while (*a == ' ' || *a == '\t' || *a == '\n' || *a == '\r') ++a;
    while (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r') ++b;
    auto end = [](char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{'; };
    for (;; ++a, ++b) {
        bool ea = end(*a), eb = end(*b);
        if (ea && eb) return 0;
        int ca = ea ? 0 : std::tolower(static_cast<unsigned char>(*a));
        int cb = eb ? 0 : std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca - cb;
    }
}

VornDesign* vorn_find_schema(const char* name)
{
    if (!name || !*name) return nullptr;
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The whole name is tried before its first word, so a schema registered under a longer text is
    // still found by it. For "MY_SCHEMA { 1 2 }" the first search uses "my_schema { 1 2 }" and the
    // second "my_schema".
    VornDesign* d = vorn_find_design(lower.c_str());
    if (d && d->isSchema()) return d;
    size_t i = 0;
    while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
    size_t j = i;
    while (j < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[j])) || lower[j] == '_')) ++j;
    std::string ident = lower.substr(i, j - i);
    // When the name is a plain identifier, cutting it out changes nothing and the same search has
    // failed already.
    if (ident.empty() || ident == lower) return nullptr;
    d = vorn_find_design(ident.c_str());
    return d && d->isSchema() ? d : nullptr;
}

int32_t vorn_p21_schema_hook(VornDesign* design, const char* name)
{
    VornDesign* schema = vorn_find_schema(name);
    if (!schema) {
        // The number reported is also the result, and checkHeader hands it on as the reason to end
        // the read. A null name is legal here because vorn_find_schema answers null for it.
        vorn_report_code(ctx(), 2013, name ? vorn_p21_shown(name).c_str() : "<null>");
        return 2013;
    }
    design->includeSchema(schema);
    return 0;
}

VornDesign* vorn_p21_read(VornInputStream* stream)
{
    if (!stream) return nullptr;
    VornP21Reader reader;
    return reader.read(stream, stream->name() ? stream->name() : "");
}

void vorn_p21_reader_startup(VornTypeRegistry&)
{
    // The handlers are set as a pair, so the writer that is registered now has to be looked up and
    // passed along. Passing null in its place would take away the ability to write the format.
    VornFormat* step = vorn_format_find("step");
    vorn_format_set_handlers("step", vorn_p21_read, step ? step->writer : nullptr);
}

// ---- One read ----

VornP21Reader::VornP21Reader() = default;
VornP21Reader::~VornP21Reader() = default;

// Reads the sections in the order the file has them, each step running only while r is still 0. A
// failure does not discard the design: what was read so far is returned, and the stream is marked
// as stopped early so that the caller can tell a partial design from a whole one.
VornDesign* VornP21Reader::read(VornInputStream* stream, const char* name)
{
    CLocale locale;
    design_ = new VornDesign(name);
    headerSchema_ = vorn_find_design("header_section_schema");
    if (headerSchema_ && !headerSchema_->isSchema()) headerSchema_ = nullptr;
    // A read without the header schema goes on after this message. readHeaderEntity then looks
    // header keywords up in the design alone.
    if (!headerSchema_) vorn_report_code(ctx(), 2047);
    design_->beginRead();
    fileBytes_ = streamFileBytes(stream);
    stream_ = stream;
    {
        // The location scope is tied to the scanner's trace, so messages reported inside this
        // block can name the file, line and entity. It closes before the anchors are added and the
        // read is ended.
        VornLocationScope location(&scanner_.trace());
        scanner_.setInput(stream);
        scanner_.trace().fileName.assign(name);
        scanner_.watchEarlyEnd();
        scanner_.next();
        int32_t r = scanner_.expect(P21_ISO);
        if (!r) r = scanner_.expect(P21_SEMICOLON);
        if (!r) r = readHeader();
        if (!r) r = readAnchors();
        if (!r) r = readReferences();
        if (!r) r = readDataSections();
        if (!r) {
            // From here on the end of the file is acceptable to the scanner. The notes taken
            // before expect() fill in the reason that setStoppedEarly passes on below, because
            // expect() itself gives only a result.
            scanner_.allowEnd();
            if (scanner_.kind() == P21_DATA) noteStop("a second DATA section, where the file should end");
            else if (scanner_.kind() != P21_END_ISO)
                noteStop((std::string(scanner_.tokenShown()) + " after the last section, where the file should end").c_str());
            r = scanner_.expect(P21_END_ISO);
        }
        if (!r) scanner_.check(P21_SEMICOLON);
        // A token too large for memory takes precedence over any reason noted before, since it is
        // the cause of what followed. The size is rounded up to whole units of 1048576 bytes:
        // 1500000 bytes are shown as 2 MB.
        if (scanner_.tooLong()) {
            r = 3;
            stopReason_ = "line " + std::to_string(scanner_.line()) + ": a token of more than " +
                          std::to_string((scanner_.tooLong() + (1u << 20) - 1) >> 20) + " MB, more than memory allows";
        }
        scanner_.reportEarlyEnd();
        // The end of the file was not reached in order: what was read is kept, but it is not all.
        if (r) stream->setStoppedEarly(stopReason_.c_str());
        // The trace still holds the number of the last instance read. It is cleared so that the
        // summary is not attributed to that entity.
        scanner_.trace().entityId = 0;
        scanner_.reportSummary(r == 0);
        // The scanner has to let go of the token source before the piece scan is destroyed, or it
        // would hold a pointer to a dead object. Destroying the scan joins its threads, which read
        // from the stream, so this must happen before the stream goes back to the caller.
        scanner_.setTokenSource(nullptr);
        pieceScan_.reset();
    }
    // Names are added this late because an anchor may refer to an instance that is read much
    // later. bind() fills anchor.value when that instance arrives. An anchor whose instance did
    // not come, or that was written as '$' or '*', still has a null value and is left out.
    for (auto& anchor : anchors_)
        if (anchor.value) design_->addName(anchor.name.c_str(), anchor.value);
    // The records of references still waiting are dropped here, after the last section, when no
    // instance can arrive to fill them.
    uses_.clear();
    design_->endRead();
    return design_;
}

// ---- Header ----

int32_t VornP21Reader::readHeader()
{
    if (scanner_.expect(P21_HEADER) || scanner_.expect(P21_SEMICOLON)) return 3;
    // Header objects are created in the header section because it is the default section while
    // they are read. The default is cleared afterwards so that later objects do not join them
    // there.
    design_->dflt_section(design_->headerSection());
    while (readHeaderEntity()) {
    }
    design_->dflt_section(nullptr);
    if (scanner_.expect(P21_ENDSEC) || scanner_.expect(P21_SEMICOLON)) return 3;
    return checkHeader();
}

// Reads one header entry and answers false where the header ends or an object could not be made.
// Entries that are unknown, user-defined or damaged are reported and skipped with the answer true,
// so one bad entry does not cost the rest of the header.
bool VornP21Reader::readHeaderEntity()
{
    int32_t k = scanner_.kind();
    // A data section or instance here means the header was never closed: one message, not one per line.
    if (endOfSection(k) || k == P21_DATA || k == P21_ENTITY_DECL) return false;
    if (k == P21_KEYWORD) {
        // The keyword is copied because scanner_.next() moves on to another token, while the name
        // is still needed for the hook and for messages.
        std::string keyword = scanner_.text();
        VornDomain* d = vorn_find_named_object(design_, keyword.c_str());
        if ((!d || !d->isEntity()) && headerSchema_) d = vorn_find_in_schemas(keyword.c_str(), headerSchema_);
        if (d && d->isEntity()) {
            VornObject* object = createInstance(d);
            if (!object) return false;
            const std::vector<VornAttribute*>* list = nullptr;
            if (d->readAttributeListHook) list = d->readAttributeListHook(d, object, keyword.c_str());
            if (!list) list = d->attributes();
            scanner_.next();
            // Header entities carry no number in the file, so they are numbered in the order read.
            // checkHeader uses these numbers to see whether the three required entities came first
            // and in order. Skipped entries take no number.
            object->setEntityId(nextHeaderId_++);
            static const std::vector<VornAttribute*> kNone;
            readAttributes(list ? *list : kNone, object);
            scanner_.expect(P21_SEMICOLON);
            return true;
        }
        vorn_report_code(ctx(), 2004, vorn_p21_shown(keyword).c_str());
        scanner_.next();
        scanner_.skipHeaderEntity();
        return true;
    }
    if (k == P21_USER_KEYWORD) {
        vorn_report_code(ctx(), 2059, scanner_.tokenShown());
        scanner_.next();
        scanner_.skipHeaderEntity();
        return true;
    }
    vorn_report_code(ctx(), 2009, scanner_.tokenShown());
    scanner_.next();
    scanner_.skipToSemicolon();
    return true;
}

int32_t VornP21Reader::checkHeader()
{
    // The header objects by kind, in the order read (their entity ids).
    static const char* const kNames[] = {"FILE_DESCRIPTION", "FILE_NAME", "FILE_SCHEMA"};
    std::vector<VornObject*> found[3];
    VornDesignSection* header = design_->headerSection();
    // The section's objects are grouped by class entry and not by position in the file, so they
    // are collected by walking each entry's list and then sorted by the number given while
    // reading.
    for (VornObjectEntry* e = header ? header->entries : nullptr; e; e = e->nextInSection)
        for (VornObject* o = e->first; o; o = o->nextInEntry()) {
            int kind = dynamic_cast<file_description*>(o) ? 0 : dynamic_cast<file_name*>(o) ? 1
                     : dynamic_cast<file_schema*>(o)      ? 2 : -1;
            if (kind >= 0) found[kind].push_back(o);
        }
    for (auto& list : found)
        std::sort(list.begin(), list.end(),
                  [](VornObject* a, VornObject* b) { return a->entityId() < b->entityId(); });

    // The lists were sorted by number, so front() is the first entity of its kind in the file.
    // Repeats are reported below and their contents are not used. The names are copied into
    // schemaNames_ because the object and its list are deleted further down.
    auto* fileSchema = found[2].empty() ? nullptr : dynamic_cast<file_schema*>(found[2].front());
    if (fileSchema)
        if (ListOfString* names = fileSchema->schema_identifiers())
            for (uint32_t i = 0; i < names->count(); ++i)
                if (const char* n = names->get(i)) schemaNames_.emplace_back(n);
    if (vorn_p21_schema_choice_hook) {
        if (int32_t r = vorn_p21_schema_choice_hook(design_, fileSchema ? &schemaNames_ : nullptr)) return r;
    } else {
        // The first schema that cannot be found ends the read at once. Without it the keywords of
        // the data section would each be reported as unknown.
        for (const std::string& n : schemaNames_)
            if (int32_t r = vorn_p21_schema_hook(design_, n.c_str())) return r;
    }

    bool wrongOrder = false;
    for (uint32_t i = 0; i < 3; ++i) {
        if (found[i].empty()) vorn_report_code(ctx(), 2040, kNames[i]);
        if (found[i].size() > 1) vorn_report_code(ctx(), 2031, kNames[i]);
        // The expected numbers are 1, 2 and 3. If FILE_NAME stands before FILE_DESCRIPTION, their
        // numbers are 1 and 2 instead of 2 and 1, and both differ from what their place in kNames
        // demands. The message is given once however many are out of place.
        if (!found[i].empty() && found[i].front()->entityId() != i + 1) wrongOrder = true;
    }
    if (wrongOrder) vorn_report_code(ctx(), 2039);
    // The schemas now live in the design's list, from which the writer makes FILE_SCHEMA again.
    if (fileSchema) {
        ListOfString* names = fileSchema->schema_identifiers_;
        // Whether the list has a place of its own in a section has to be asked before fileSchema
        // is deleted, since a list owned by the object is gone afterwards. Deleting that one again
        // would free it twice; a list in a section would otherwise be left behind.
        bool inSection = names && names != vorn_unresolved_in<ListOfString>() && names->entry();
        delete fileSchema;  // frees a list it owns itself
        if (inSection) delete names;
    }
    auto* description = found[0].empty() ? nullptr : dynamic_cast<file_description*>(found[0].front());

    ListOfVornDesign* schemas = design_->schemas();
    // The first schema's dictionary supplies the mapping from names in the file to names in the
    // schema. Without a schema nameMap_ is null, and the places that use it then take the names as
    // written.
    VornObject* firstSchema = schemas && schemas->count() ? schemas->get(0) : nullptr;
    nameMap_ = firstSchema ? static_cast<VornDesign*>(firstSchema)->dictionary() : nullptr;
    if (!firstSchema) vorn_report_code(ctx(), 2050);

    std::string level;
    if (description && description->implementation_level) level = description->implementation_level;
    // A level such as "2;1" gives edition 2 and conformance class 1. A level without a semicolon,
    // such as "1", is taken as the class alone and sets the edition to 1. An empty or unreadable
    // level leaves both at 0, and after the message they become edition 2 and class 1.
    size_t semicolon = level.find(';');
    if (semicolon != std::string::npos) {
        edition_ = parseLevel(level.c_str());
        conformanceClass_ = parseLevel(level.c_str() + semicolon + 1);
    } else {
        conformanceClass_ = parseLevel(level.c_str());
        edition_ = conformanceClass_ ? 1 : 0;
    }
    if (!edition_ || !conformanceClass_) {
        vorn_report_code(ctx(), 2010, level.c_str());
        if (!edition_) edition_ = 2;
        if (!conformanceClass_) conformanceClass_ = 1;
    }
    return 0;
}

// ---- Anchor and reference sections ----

int32_t VornP21Reader::readAnchors()
{
    if (scanner_.kind() != P21_KEYWORD || std::strcmp(scanner_.text(), "ANCHOR") != 0) return 0;
    scanner_.next();
    if (scanner_.expect(P21_SEMICOLON)) return 3;
    for (;;) {
        int32_t k = scanner_.kind();
        if (endOfSection(k)) return scanner_.expect(P21_ENDSEC) || scanner_.expect(P21_SEMICOLON) ? 3 : 0;
        if (k != P21_STRING_DECL) {
            vorn_report_code(ctx(), 2026, vorn_p21_token_name(P21_STRING_DECL), scanner_.tokenShown());
            scanner_.next();
            scanner_.skipAnchor();
            continue;
        }
        // The text is copied with its length before the next token is read, because the scanner's
        // text belongs to the current token.
        std::string name(scanner_.text(), scanner_.textLength());
        k = scanner_.next();
        vorn_ioref* record = nullptr;
        if (k == P21_ENTITY_REF) {
            record = scanner_.ioref();
        } else if (k != P21_DOLLAR && k != P21_STAR) {
            vorn_report_code(ctx(), 2026, vorn_p21_token_name(P21_ENTITY_REF), scanner_.tokenShown());
            scanner_.next();
            scanner_.skipAnchor();
            continue;
        }
        scanner_.next();
        if (scanner_.expect(P21_SEMICOLON)) scanner_.skipAnchor();
        if (name.empty()) {
            vorn_warning(ctx(), "Anchor string is empty, ignored");
        } else if (anchorNames_.count(name)) {
            vorn_warning(ctx(), "Duplicate anchor '%s', ignored", vorn_p21_shown(name).c_str());
        } else {
            anchors_.push_back({name, nullptr});
            // The view points into the deque's element, which never moves.
            anchorNames_.insert(std::string_view(anchors_.back().name));
            if (!record) continue;
            // A reference to an instance already known is stored at once. In the usual case the
            // instance comes later, and a use record is queued on it. The record has no domain,
            // holder or attribute, so fillUse skips the type check and stores the plain object
            // pointer at the address of the anchor's value.
            if (!record->isUnresolved()) {
                anchors_.back().value = record->object();
            } else if (vorn_udef* use = uses_.make()) {
                *use = {nullptr, nullptr, nullptr, &anchors_.back().value, record->pending(), 0,
                        static_cast<int32_t>(scanner_.line()), kVornUdefSingle, 0};
                record->setPending(use);
            }
        }
    }
}

int32_t VornP21Reader::readReferences()
{
    if (scanner_.kind() != P21_KEYWORD || std::strcmp(scanner_.text(), "REFERENCE") != 0) return 0;
    scanner_.next();
    if (scanner_.expect(P21_SEMICOLON)) return 3;
    for (;;) {
        int32_t k = scanner_.kind();
        if (endOfSection(k)) return scanner_.expect(P21_ENDSEC) || scanner_.expect(P21_SEMICOLON) ? 3 : 0;
        // An entry written as "#5" without its '=' is reported and then read as if the sign were
        // there, since the number is all that is needed from it.
        if (k == P21_ENTITY_REF) vorn_report_code(ctx(), 2046);
        if (k != P21_ENTITY_REF && k != P21_ENTITY_DECL) {
            vorn_report_code(ctx(), 2026, vorn_p21_token_name(P21_ENTITY_DECL), scanner_.tokenShown());
            scanner_.next();
            scanner_.skipToSemicolon();
            continue;
        }
        // Both the record and the number belong to the current token, so they are taken before the
        // scanner moves on to the string.
        vorn_ioref* record = scanner_.ioref();
        const uint32_t id = scanner_.intValue();
        // A record that is resolved already means this number was defined before. The first
        // definition stays and this one is skipped whole.
        if (!record->isUnresolved()) {
            vorn_report_code(ctx(), 2025, id);
            scanner_.next();
            scanner_.skipToSemicolon();
            continue;
        }
        k = scanner_.next();
        if (k != P21_STRING && k != P21_RESOURCE) {
            vorn_report_code(ctx(), 2026, vorn_p21_token_name(P21_STRING), scanner_.tokenShown());
            vorn_report_code(ctx(), 2005);
            scanner_.skipToSemicolon();
            continue;
        }
        // Instances of other files are not loaded: the entry is kept as a reference, whose uses keep
        // a null value and are recorded on it.
        std::string uri(scanner_.text(), scanner_.textLength());
        VornReference* reference = VornReference::create(design_, uri.c_str());
        if (reference) {
            reference->setEntityId(id);
            // The flag lets readEntityRef and readSelect leave out a dynamic_cast per reference in
            // files that bound nothing here. It has to be set before any value that might use the
            // reference is read.
            referencesBound_ = true;
        }
        bind(record, id, reference);
        scanner_.next();
        scanner_.expect(P21_SEMICOLON);
    }
}

// ---- Data sections ----

int32_t VornP21Reader::readDataSections()
{
    if (scanner_.expect(P21_DATA)) return 3;
    int32_t k = scanner_.kind();
    if (k == P21_LPAREN) {
        scanner_.next();
        for (;;) {
            if (readNamedDataSection()) return 3;
            if (scanner_.kind() != P21_DATA) return 0;
            if (scanner_.expect(P21_DATA)) return 3;
            if (scanner_.kind() != P21_LPAREN) noteStop("an unnamed DATA section after named ones");
            if (scanner_.expect(P21_LPAREN)) return 3;
        }
    }
    if (k != P21_SEMICOLON) {
        // Say what stands after DATA and read the section all the same.
        vorn_report_code(ctx(), 2027, vorn_p21_token_name(P21_SEMICOLON), vorn_p21_token_name(P21_LPAREN),
                         scanner_.tokenShown());
        // If an instance follows DATA directly, the semicolon is merely missing and the token must
        // be kept for readInstances. Any other token is passed over up to the next semicolon.
        if (k != P21_ENTITY_DECL) scanner_.skipToSemicolon();
    } else {
        // The piece scan is started while ';' is still the current token, so that the first
        // instance is the first token it delivers. After the call to next() the scanner would
        // already have taken that token from the stream itself.
        startPieceScan();
        scanner_.next();
    }
    // A large file's objects get their memory in one piece sized from the file (they take about three
    // times its bytes), not in a chain of growing blocks.
    if (fileBytes_ >= kExpectFromBytes) vorn_section_expect_object_bytes(design_->dflt_section(), 3 * fileBytes_);
    if (!readInstances()) return 3;
    return scanner_.expect(P21_ENDSEC) || scanner_.expect(P21_SEMICOLON) ? 3 : 0;
}

void VornP21Reader::noteStop(const char* what)
{
    // At the end of the file the read simply ends early, which callers say themselves.
    if (scanner_.kind() == P21_EOF) return;
    // A later note replaces an earlier one, so the reason passed on by read() is the last one
    // noted.
    stopReason_ = "line " + std::to_string(scanner_.line()) + ": " + what;
}

void VornP21Reader::startPieceScan()
{
    // Only a large plain file, and only where the next token is read straight from the stream.
    auto* file = dynamic_cast<VornInputFile*>(stream_);
    // The piece scan takes over the file from the stream's position. A token that the scanner has
    // read ahead or put back would then be out of step with it, which is why the scanner has to be
    // idle. A stream that is no VornInputFile gives 0 threads and is read on this thread.
    const uint32_t threads = file && scanner_.idle() ? vorn_p21_scan_threads_for(fileBytes_) : 0;
    if (!threads) return;
    pieceScan_.reset(new VornP21PieceScan(file, scanner_.line(), threads, vorn_p21_scan_piece_bytes()));
    // From here next() takes its tokens from the scanned pieces. The reader's other code does not
    // change, since it sees the same tokens in the same order.
    scanner_.setTokenSource(pieceScan_.get());
}

VornSchemaSet* VornP21Reader::schemaSet(const char* name)
{
    if (VornSchemaSet* known = vorn_schema_set_find(name)) return known;
    // Sets live as long as the process: a name no protocol claims gets one made here.
    auto* made = new VornSchemaSet();
    // The name comes from the scanner's text, which changes with the next token, while the set
    // stays for the whole process. It is therefore copied into the global pool first.
    return vorn_schema_set_register(made, vorn_global_pool()->copyString(name), 0);
}

// Called with the opening '(' of "DATA('part',('SCHEMA'));" already taken. A missing name or
// schema is reported and the section is read all the same; a missing closing part returns 3,
// because the start of the instances is then uncertain.
int32_t VornP21Reader::readNamedDataSection()
{
    auto* section = new VornDesignSection(design_, kVornSectionData);
    design_->dflt_section(section);
    // check() reports a wrong token but leaves it in place, unlike expect(). The text is therefore
    // still there to be read on the next line.
    if (scanner_.check(P21_STRING)) vorn_report_code(ctx(), 2051);
    section->sectionName.assign(scanner_.text());
    scanner_.next();
    if (scanner_.expect(P21_COMMA) || scanner_.expect(P21_LPAREN) || scanner_.check(P21_STRING)) {
        vorn_report_code(ctx(), 2052);
    } else {
        section->schemaSet = schemaSet(scanner_.text());
        scanner_.next();
        // Further schema names of the list are passed over, so the rest of the file still reads.
        while (scanner_.kind() == P21_COMMA || scanner_.kind() == P21_STRING) scanner_.next();
    }
    if (scanner_.expect(P21_RPAREN) || scanner_.expect(P21_RPAREN) || scanner_.expect(P21_SEMICOLON)) return 3;
    if (!readInstances()) return 3;
    return scanner_.expect(P21_ENDSEC) || scanner_.expect(P21_SEMICOLON) ? 3 : 0;
}

bool VornP21Reader::readInstances()
{
    while (readInstance()) {
    }
    // Running into the end of the section is a normal finish. Only exhausted object memory makes
    // this false, which turns into result 3 in the calling section.
    return !outOfMemory_;
}

// Reads one entry of a data section and answers false at the section's end or when memory has run
// out. Damaged or unknown entries are reported, skipped to their semicolon and answered with true,
// so the next entry is tried. Scopes are not read by recursion: "&SCOPE" saves the outer entity on
// scopeStack_, and ENDSCOPE brings it back to have its type and values read.
bool VornP21Reader::readInstance()
{
    if (outOfMemory_) return false;
    // The remembered holder is compared by address. An object from an earlier entry may be gone
    // and its memory used again, so the memory of it is dropped before each entry.
    forgetHolder();
    int32_t k = scanner_.kind();
    if (endOfSection(k)) return false;
    vorn_ioref* record = nullptr;
    uint32_t id = 0;
    if (k == P21_ENDSCOPE) {
        if (scopeStack_.empty()) {
            vorn_report_code(ctx(), 2029);
            scanner_.next();
            scanner_.skipToSemicolon();
            return true;
        }
        // The record and number of the entity that opened the scope return here, and the code
        // below reads its type as if "#n=" had just been seen. Scopes close in the reverse order
        // of opening, so the last one saved is the right one.
        record = scopeStack_.back().first;
        id = scopeStack_.back().second;
        scopeStack_.pop_back();
        if (scanner_.next() == P21_SLASH) {
            // An export list without its closing '/' ends at the next entry, not at the end of the file.
            k = scanner_.next();
            while (k != P21_SLASH && !endOfSection(k) && k != P21_SEMICOLON && k != P21_ENTITY_DECL && k != P21_DATA)
                k = scanner_.next();
            if (k != P21_SLASH) {
                vorn_report_code(ctx(), 2026, vorn_p21_token_name(P21_SLASH), scanner_.tokenShown());
                return true;
            }
        } else {
            // The token after ENDSCOPE was read to look for an export list. As there is none, it
            // is already the entity's type and is put back, because the common path below fetches
            // it with next().
            scanner_.pushBack();
        }
    } else {
        if (k == P21_ENTITY_REF) vorn_report_code(ctx(), 2046);
        else if (k != P21_ENTITY_DECL) {
            vorn_report_code(ctx(), 2026, vorn_p21_token_name(P21_ENTITY_DECL), scanner_.tokenShown());
            scanner_.next();
            scanner_.skipToSemicolon();
            return true;
        }
        record = scanner_.ioref();
        id = scanner_.intValue();
    }
    scanner_.trace().entityId = id;
    // The first definition of a number wins. References met so far were filled from it, and a
    // second object under the same number would leave uses pointing to different instances.
    if (!record->isUnresolved()) {
        vorn_report_code(ctx(), 2025, id);
        scanner_.next();
        scanner_.skipToSemicolon();
        return true;
    }
    k = scanner_.next();
    if (typeName(k)) {
        VornDomain* domain = findEntityDef(scanner_.text(), scanner_.textLength());
        VornObject* object = domain ? createInstance(domain) : nullptr;
        if (!object) {
            scanner_.next();
            scanner_.skipToSemicolon();
            return true;
        }
        object->setEntityId(id);
        // The object is bound before its values are read. A reference to its own number inside
        // those values then finds the record resolved, and earlier references are filled now even
        // if the values turn out to be damaged.
        bind(record, id, object);
        ++instances_;
        const std::vector<VornAttribute*>* list = nullptr;
        // A domain's hook may name the attributes in another order or choice for this object and
        // keyword. A null answer means the domain's own list applies, and if that is missing too,
        // an empty list is used and any values are counted as surplus.
        if (domain->readAttributeListHook) list = domain->readAttributeListHook(domain, object, scanner_.text());
        if (!list) list = domain->attributes();
        // The object was just made from its domain: its kind as a holder needs no asking.
        kindHolder_ = object;
        holderKind_ = domain->nodeType();
        assert(holderKind_ == holderKind(object));
        scanner_.next();
        static const std::vector<VornAttribute*> kNone;
        readAttributes(list ? *list : kNone, object);
        endInstance();
        return true;
    }
    if (k == P21_LPAREN) {
        VornObject* object = readComplexInstance(record, id);
        if (!object || scanner_.expect(P21_SEMICOLON)) scanner_.skipToSemicolon();
        return true;
    }
    if (k == P21_SCOPE) {
        // Nothing is created yet for this number: its type follows after ENDSCOPE. The instances
        // inside the scope are read as ordinary entries in between and may refer to it, in which
        // case their uses wait on the record.
        scopeStack_.push_back({record, id});
        scanner_.next();
        return true;
    }
    if (k == P21_USER_KEYWORD) {
        vorn_report_code(ctx(), 2059, scanner_.tokenShown());
        scanner_.next();
        scanner_.skipToSemicolon();
        return true;
    }
    vorn_report_code(ctx(), 2027, "keyword", "'('", scanner_.tokenShown());
    vorn_report_code(ctx(), 2005);
    scanner_.skipToSemicolon();
    return true;
}

namespace {
// A keyword's first and last eight bytes with its length: they tell names of up to 16 bytes apart
// exactly, and longer ones compare their middle only.
struct KeywordWords {
    uint64_t head = 0;
    uint64_t tail = 0;
};

KeywordWords keywordWords(const char* name, uint32_t length)
{
    KeywordWords words;
    // From eight bytes on, head and tail overlap or meet. With 12 bytes, head holds bytes 0 to 7
    // and tail bytes 4 to 11. A shorter name fills head from the front, with zeros after it, and
    // leaves tail at 0. The length is compared separately, so the padding cannot make two names
    // look equal.
    if (length >= 8) {
        memcpy(&words.head, name, 8);
        memcpy(&words.tail, name + length - 8, 8);
    } else {
        memcpy(&words.head, name, length);
    }
    return words;
}

// A place among the recent keywords from those words, which is what sets apart the names of a
// schema for little work.
size_t recentKeywordPlace(const KeywordWords& words, uint32_t length, size_t places)
{
    // The low bits of a product depend only on the low bits of its factors, here the first
    // characters of each word. The upper 32 bits mix in all of them and are used to choose the
    // place.
    const uint64_t mixed = (words.head * 0x9E3779B97F4A7C15ull) ^ ((words.tail + length) * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>(mixed >> 32) % places;
}
}  // namespace

VornDomain* VornP21Reader::findEntityDef(const char* keyword, uint32_t length)
{
    if (!keyword) {
        keyword = "";
        length = 0;
    }
    // knownType finds or builds the entry silently and knownDomain reports what is wrong with it.
    // An unknown keyword is thus looked up once but reported for each instance that uses it.
    return knownDomain(keyword, knownType(keyword, length));
}

// Once per instance: a keyword met lately is found inline, without a frame for the rest.
inline const VornP21Reader::KnownType& VornP21Reader::knownType(const char* keyword, uint32_t length)
{
    const KeywordWords words = keywordWords(keyword, length);
    // Each place holds one keyword, and a new one simply overwrites it. The entry points into
    // domains_, so a lost place costs another search there and no information.
    RecentKeyword& recent = recentKeywords_[recentKeywordPlace(words, length, recentKeywords_.size())];
    // Bytes 0 to 7 and the last eight are known to match when head and tail do. For a name of 20
    // bytes, the memcmp covers the remaining 4 bytes from byte 8 to byte 11.
    if (recent.entry && recent.length == length && recent.head == words.head && recent.tail == words.tail &&
        (length <= 16 || memcmp(recent.entry->first.data() + 8, keyword + 8, length - 16) == 0))
        return recent.entry->second;
    return knownTypeAnew(keyword, length, recent, words.head, words.tail);
}

__attribute__((noinline)) const VornP21Reader::KnownType&
VornP21Reader::knownTypeAnew(const char* keyword, uint32_t length, RecentKeyword& recent, uint64_t head, uint64_t tail)
{
    const std::string_view name(keyword, length);
    auto it = domains_.find(name);
    if (it == domains_.end()) {
        // The map's key is a view, so the characters have to live elsewhere: they are copied into
        // keywords_ and the key is made from that copy. The scanner's text would change under the
        // map with the next token. The copies must stay where they are for as long as domains_
        // holds views of them.
        keywords_.emplace_back(name);
        KnownType known;
        // If the dictionary has an entry for the keyword, only the mapped name is searched. It is
        // kept in the entry because knownDomain words its message differently for a mapped name.
        const char* mapped = nameMap_ ? nameMap_->get(keyword) : nullptr;
        if (mapped) known.mapped = mapped;
        VornDomain* d = vorn_find_named_object(design_, mapped ? mapped : keyword);
        known.domain = d;
        // Keywords that name nothing, or something that is no entity, are remembered like good
        // ones. This saves a search of the design for each instance of a type the schema does not
        // have.
        known.notEntity = d && !d->isEntity();
        it = domains_.emplace(std::string_view(keywords_.back()), std::move(known)).first;
    }
    recent = {&*it, head, tail, length};
    return it->second;
}

VornDomain* VornP21Reader::knownDomain(const char* keyword, const KnownType& known)
{
    if (!known.domain) {
        if (!known.mapped.empty())
            vorn_report_code(ctx(), 2002, vorn_p21_shown(keyword).c_str(), known.mapped.c_str());
        else
            vorn_report_code(ctx(), 2004, *keyword ? vorn_p21_shown(keyword).c_str() : "<none>");
        return nullptr;
    }
    if (known.notEntity) {
        if (!known.mapped.empty())
            vorn_error(ctx(), "EXPRESS def for '%s' (short name for '%s' is not an entity.", vorn_p21_shown(keyword).c_str(),
                       known.mapped.c_str());
        else
            vorn_error(ctx(), "EXPRESS def for '%s' is not an entity.", vorn_p21_shown(keyword).c_str());
        return nullptr;
    }
    return known.domain;
}

VornObject* VornP21Reader::createInstance(VornDomain* domain)
{
    // create() can answer null for other reasons than memory. The count of refusals is compared
    // before and after the call so that only a refusal during this very call stops the whole read.
    const uint64_t refusedBefore = vorn_object_memory_refusals();
    VornObject* made = domain->create(design_, 1);
    if (!made && vorn_object_memory_refusals() != refusedBefore) {
        // Every later instance would fail the same way: say so once and stop, so the read is not
        // taken for a whole one.
        vorn_error(ctx(), "Out of memory for objects at entity #%u (%s): the rest of the file is not read.",
                   scanner_.trace().entityId, domain->name());
        outOfMemory_ = true;
    }
    return made;
}

// ---- Complex instances ----

// A part named twice leaves it open which of its records holds the values: the instance is not
// read, so that what refers to it is named as missing rather than built from a guess. Found at the
// second naming, so a crafted list of repeats is not recorded whole; the parts before it are
// distinct types of the schema, which bounds the search.
bool VornP21Reader::addComplexPart(VornDomain* part)
{
    if (std::find(complexParts_.begin(), complexParts_.end(), part) != complexParts_.end()) {
        vorn_warning(ctx(), "Complex instance names %s more than once, entity ignored.", domainName(part));
        return false;
    }
    complexParts_.push_back(part);
    return true;
}

// The names of a complex instance's parts, up to its closing ')': false after a message. Every
// token read is read again for the values, either from the pieces scanned ahead (`again`) or
// recorded here.
bool VornP21Reader::readComplexParts(uint32_t base, bool again)
{
    // complexParts_ is a member so that its memory serves again for the next instance. It must not
    // be touched by anything that runs while readComplexInstance still works with it.
    std::vector<VornDomain*>& parts = complexParts_;
    parts.clear();
    auto take = [&] { return again ? scanner_.next() : scanner_.recordNext(); };
    for (;;) {
        int32_t k = take();
        // `base` is the depth at the instance's opening '('. A ')' is seen with the depth already
        // lowered, so the one that closes the instance stands below `base`. In "(A(1)B((2)))" with
        // base 1, the ')' after 1 has depth 1 and the last one has depth 0.
        if (k == P21_RPAREN && scanner_.depth() < base) return true;
        if (typeName(k)) {
            VornDomain* d = findEntityDef(scanner_.text(), scanner_.textLength());
            if (!d || !addComplexPart(d)) return false;
            if (take() != P21_LPAREN) {
                vorn_report_code(ctx(), 2053);
                return false;
            }
            // The values of a part are passed over by depth alone. For "B((2))" inside the
            // instance, inner is 2: the first ')' lowers the depth to 2 and does not end the part,
            // the second lowers it to 1 and does.
            const uint32_t inner = scanner_.depth();
            for (;;) {
                k = take();
                // None of these tokens can stand inside a part's values, so a ')' is missing.
                // Stopping here keeps the search from running through the following instances.
                if (k == P21_EOF || k == P21_END_ISO || k == P21_ENTITY_DECL || k == P21_ISO || k == P21_SEMICOLON) {
                    vorn_report_code(ctx(), 2015, domainName(d));
                    return false;
                }
                if (scanner_.depth() < inner) break;
            }
        } else if (k == P21_USER_KEYWORD) {
            vorn_error(ctx(), "User-defined not allowed in complex instance");
            return false;
        } else {
            vorn_report_code(ctx(), 2054);
            return false;
        }
    }
}

// The parts of a complex instance named plainly in the pieces scanned ahead, when every name is
// an entity known already: then nothing needs saying, and the tokens are read once only.
bool VornP21Reader::plainComplexParts(uint32_t& lines)
{
    if (!scanner_.complexPartNamesAhead(complexNames_, lines)) return false;
    complexParts_.clear();
    for (std::string_view name : complexNames_) {
        // A failure here stays silent on purpose: knownType reports nothing, and the false answer
        // sends the caller through readComplexParts, which meets the same name again and gives the
        // message with its line.
        const KnownType& known = knownType(name.data(), static_cast<uint32_t>(name.size()));
        if (!known.domain || known.notEntity) return false;
        if (std::find(complexParts_.begin(), complexParts_.end(), known.domain) != complexParts_.end()) return false;
        complexParts_.push_back(known.domain);
    }
    return true;
}

// The values cannot be stored while the parts are first seen, because the object's class follows
// from all the parts together. The names are collected first, then the combined domain is found
// and the object made and bound, and only then are the values read part by part.
VornObject* VornP21Reader::readComplexInstance(vorn_ioref* record, uint32_t id)
{
    const uint32_t base = scanner_.depth();
    // Messages while the object is made name the line of the parts' closing ')' however the
    // parts were named: a plain naming reads no token, so the line is moved there and back.
    uint32_t linesAhead = 0;
    if (plainComplexParts(linesAhead)) {
        scanner_.trace().line += linesAhead;
    } else {
        const bool again = scanner_.markForReplay();
        const bool named = readComplexParts(base, again);
        // The replay is done even when naming the parts failed, so that the scanner is back at the
        // mark before the caller skips the rest of the instance.
        if (again) scanner_.replayFromMark();
        if (!named) return nullptr;
    }
    struct LineBack {
        VornP21Scanner& scanner;
        // The line is moved back as soon as the object is bound, before the first value is read.
        // The destructor does the same for the early returns, and since now() sets lines to 0, a
        // second call changes nothing.
        uint32_t lines;
        void now() { scanner.trace().line -= lines, lines = 0; }
        ~LineBack() { now(); }
    } lineBack{scanner_, linesAhead};
    const std::vector<VornDomain*>& parts = complexParts_;
    const ComplexLayout* layout = complexLayout(parts);
    if (!layout) return nullptr;
    VornDomain* combined = layout->combined;
    if (conformanceClass_ == 1 && !combined->complex) vorn_report_code(ctx(), 2021);
    VornObject* object = createInstance(combined);
    if (!object) return nullptr;
    object->setEntityId(id);
    bind(record, id, object);
    ++instances_;
    lineBack.now();
    instance_ = object;

    scanner_.next();
    // Names are not looked up again here. The first pass put the parts in file order, and the
    // layout holds one attribute list per part in that same order, so `part` alone finds the list.
    // More names than were found before end the reading of the object.
    for (size_t part = 0; !(scanner_.kind() == P21_RPAREN && scanner_.depth() < base);) {
        int32_t k = scanner_.kind();
        if (!typeName(k) || part >= parts.size()) {
            vorn_report_code(ctx(), 2054);
            lostValue();
            // The object is returned although values are missing, because it is bound already and
            // others may refer to it. The caller then looks for the semicolon and skips to it.
            return object;
        }
        scanner_.next();
        if (readAttributes(layout->attributes[part++], object)) return object;
        if (endOfSection(scanner_.kind()) || scanner_.kind() == P21_SEMICOLON) {
            lostValue();
            return object;
        }
    }
    scanner_.next();
    return object;
}

const VornP21Reader::ComplexLayout* VornP21Reader::complexLayout(const std::vector<VornDomain*>& parts)
{
    // Layouts are kept by the exact sequence of parts, since the attribute lists follow the order
    // in the file. The same parts in another order make a second layout. Combinations that failed
    // are not kept here but in complexDomains_.
    auto known = complexLayouts_.find(parts);
    if (known != complexLayouts_.end()) return &known->second;
    VornDomain* combined = complexDomain(parts);
    if (!combined) return nullptr;
    ComplexLayout layout;
    layout.combined = combined;
    for (VornDomain* d : parts) {
        std::vector<VornAttribute*>& list = layout.attributes.emplace_back();
        // A part lists only the attributes it declares itself, as inherited ones are written with
        // the part that declares them. Each is replaced by the combined domain's own version of
        // it, because the slot address has to be the one in the combined object.
        for (uint32_t i = 0, n = d->ownAttributeCount(); i < n; ++i)
            if (VornAttribute* own = d->ownAttributeAt(i))
                if (VornAttribute* a = combined->attributeFor(own)) list.push_back(a);
    }
    return &complexLayouts_.emplace(parts, std::move(layout)).first->second;
}

VornDomain* VornP21Reader::complexDomain(const std::vector<VornDomain*>& parts)
{
    std::string& key = complexKey_;
    key.clear();
    for (VornDomain* d : parts) key.append(domainName(d)).push_back(' ');
    auto it = complexDomains_.find(key);
    if (it != complexDomains_.end()) {
        // A combination that failed before is remembered as null. The message comes again for each
        // such instance, while the search and the advice below are done the first time only.
        if (!it->second) vorn_report_code(ctx(), 2041);
        return it->second;
    }
    std::vector<VornDomain*> leaves;
    // The search also fills `leaves`, which is what a new combination is built from. With a single
    // leaf there is nothing to combine, so no domain is created for it.
    VornDomain* found = vorn_andor_find(parts, leaves, nullptr);
    if (!found && leaves.size() > 1) {
        // An unknown combination gets a complex domain of its own; its class is the best fit.
        VornDomain* d = vorn_andor_create(leaves, vorn_object_design(leaves[0]));
        if (d && d->isActive() && d->type()) found = d;
    }
    complexDomains_[key] = found;
    if (!found) {
        vorn_report_code(ctx(), 2041);
        if (leaves.size() > 1) {
            std::string names;
            for (VornDomain* l : leaves) {
                for (const char* c = domainName(l); *c; ++c)
                    names.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
                names.push_back(' ');
            }
            vorn_warning(ctx(), "Add the following to your working set:\n\tANDOR( %s)", names.c_str());
        }
    }
    return found;
}

// ---- Attributes and values ----

// Nearly every value stands without a type qualifier: that case stays a test at the call site.
inline bool VornP21Reader::skipQualifiers(VornAttribute* attribute, uint32_t& opened, std::string* bareName)
{
    return !typeName(scanner_.kind()) || skipQualifiersFound(attribute, opened, bareName);
}

inline void VornP21Reader::closeQualifiers(uint32_t opened, uint32_t depth)
{
    if (opened) closeQualifiersOpened(opened, depth);
}

// Reads one parenthesised list of values into the object, taking attributes and values in step. A
// result other than 0 means that the list did not even start and no value was read. All other
// faults are reported, marked on the object and answered with 0.
int32_t VornP21Reader::readAttributes(const std::vector<VornAttribute*>& attributes, VornObject* object)
{
    instance_ = object;
    if (scanner_.kind() != P21_LPAREN) {
        vorn_report_code(ctx(), 2053);
        lostValue();
        return 1;
    }
    // The depth counts the '(' just seen, and the matching ')' is met with the depth one lower,
    // which ends the loop. For "(1,(2,3),$)" starting at depth 1, the inner list goes to 2 and
    // back and is consumed by readAggregate, so the loop counts 3 values.
    const uint32_t d = scanner_.depth();
    scanner_.next();
    int32_t count = 0;
    size_t next = 0;
    while (scanner_.depth() >= d) {
        if (count > 0) {
            if (scanner_.expect(P21_COMMA)) {
                lostValue();
                scanner_.skipToDepth(d);
                break;
            }
        }
        if (next < attributes.size()) {
            VornAttribute* a = attributes[next++];
            // An attribute may have no place in this object. Its value is then read into a scratch
            // slot, which keeps the scanner in step and still reports faults in the value.
            void* slot = a->slotAddress(object);
            entityAttribute_ = a;
            readValue(slot ? slot : vorn_scratch_slot(), a, object, 0);
        } else {
            // Surplus values are passed over but counted, so that the message below can name both
            // numbers. If there are too few, the remaining slots keep what the object was created
            // with.
            scanner_.skipAttribute();
        }
        ++count;
    }
    entityAttribute_ = nullptr;
    const int32_t expected = static_cast<int32_t>(attributes.size());
    if (expected != count) {
        vorn_report_code(ctx(), 2033, expected, expected == 1 ? "" : "s", count);
        lostValue();
    }
    scanner_.expect(P21_RPAREN);
    return 0;
}

// Chooses the reader by the attribute's kind. The readers keep a common contract: they write the
// slot even when the value is unset or refused in most cases, and they leave the scanner on the
// token after the value, which readAttributes and readAggregate take to be a comma or a closing
// parenthesis. `index` is the value's place in a list and 0 elsewhere.
void VornP21Reader::readValue(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index)
{
    uint32_t k = attribute->nodeType();
    switch (k) {
    case kVornNodeFloat: return readReal(slot, attribute, holder, index, true);
    case kVornNodeDouble: return readReal(slot, attribute, holder, index, false);
    case kVornNodeBoolean:
    case kVornNodeLogical: return readLogical(slot, attribute, holder);
    case kVornNodeString: return readText(slot, attribute, holder, false);
    case kVornNodeBinary: return readText(slot, attribute, holder, true);
    case kVornNodeEnum: return readEnum(slot, attribute, holder);
    case kVornNodeEntity:
    case kVornNodeObject: return readEntityRef(slot, attribute, holder, index);
    case kVornNodeSelect: return readSelect(slot, attribute, holder, index);
    case kVornNodeAggregate: return readAggregate(slot, attribute, holder);
    case kVornNodeMismatched: {
        VornType* compiled = attribute->typeAttr ? vorn_type_get(attribute->typeAttr->type) : nullptr;
        vorn_error(ctx(), "Mismatched basic type, exp=%d, var=%d", static_cast<int>(attribute->domainNodeType()),
                   compiled ? static_cast<int>(compiled->nodeType()) : -1);
        lostValue();
        scanner_.skipAttribute();
        return;
    }
    default:
        if (isIntegerKind(k)) return readInteger(slot, attribute, holder, k);
        vorn_error(ctx(), "Unsupported basic type %d", static_cast<int>(k));
        lostValue();
        scanner_.skipAttribute();
    }
}

void VornP21Reader::problem(const char* word, VornAttribute* attribute)
{
    // The scanner's position is still at the wrong token when the message is given, so it names
    // the right line. The value is then skipped, which means that callers have to take anything
    // they need from the token before calling this.
    vorn_report_code(ctx(), 2018, word, attrName(attribute));
    lostValue();
    scanner_.skipAttribute();
}

void VornP21Reader::endInstance()
{
    const int32_t k = scanner_.kind();
    if (k == P21_SEMICOLON) {
        scanner_.next();
    } else if (k == P21_ENTITY_DECL || endOfSection(k)) {
        // The instance's values are all read, and the next entry starts here: nothing is lost.
        vorn_warning(ctx(), "Expecting %s, found %s instead.", vorn_p21_token_name(P21_SEMICOLON), scanner_.tokenShown());
    } else {
        scanner_.check(P21_SEMICOLON);
    }
}

void VornP21Reader::lostValue()
{
    // One mark per instance is enough, however many of its values are lost. lostMarked_ remembers
    // the last instance marked, so a list with thousands of bad values does not add thousands of
    // marks.
    if (!instance_ || instance_ == lostMarked_) return;
    lostMarked_ = instance_;
    vorn_missing_reference_keep(instance_, kVornUnreadableReference);
}

void VornP21Reader::convertWarning(VornAttribute* attribute, VornObject* holder, const char* from)
{
    const char* to = nodeWord(attribute->nodeType());
    VornDomain* owner = attribute->owner();
    if (owner && owner->nodeType() == kVornNodeAggregate)
        vorn_report_code(ctx(), 2022, domainName(owner), from, to);
    else
        vorn_report_code(ctx(), 2023, attrName(attribute), from, to);
}

void VornP21Reader::guessedValue(VornAttribute* attribute, const char* what)
{
    // An element of an aggregate is named by the instance's attribute that holds the aggregate.
    VornDomain* owner = attribute->owner();
    if (owner && owner->nodeType() == kVornNodeAggregate && entityAttribute_)
        vorn_error(ctx(), "Attribute '%s': %s.", attrName(entityAttribute_), what);
    else if (owner && owner->nodeType() == kVornNodeAggregate)
        vorn_error(ctx(), "%s: %s.", domainName(owner), what);
    else
        vorn_error(ctx(), "Attribute '%s': %s.", attrName(attribute), what);
    lostValue();
}

bool VornP21Reader::skipQualifiersFound(VornAttribute* attribute, uint32_t& opened, std::string* bareName)
{
    // Each round takes one "NAME(" and counts it in `opened`, so "A(B(5))" leaves the scanner on 5
    // with opened at 2. The caller has to pass that count to closeQualifiers, also after a
    // failure, or the closing parentheses would be taken for the end of the surrounding list.
    while (typeName(scanner_.kind())) {
        std::string& qualifier = valueQualifier_;
        qualifier.assign(scanner_.text());
        if (scanner_.next() != P21_LPAREN) {
            // For logical and enumeration values a word without parentheses is taken as the value
            // written without its dots. The scanner has then moved past the word already, which is
            // why those callers advance only when no bare name was returned.
            if (bareName) {
                vorn_report_code(ctx(), 2045, vorn_p21_shown(qualifier).c_str(), attrName(attribute));
                *bareName = qualifier;
                return true;
            }
            vorn_report_code(ctx(), 2030, vorn_p21_shown(qualifier).c_str(), attrName(attribute));
            lostValue();
            return false;
        }
        vorn_report_code(ctx(), 2032, vorn_p21_shown(qualifier).c_str(), attrName(attribute));
        scanner_.next();
        ++opened;
    }
    return true;
}

void VornP21Reader::closeQualifiersOpened(uint32_t opened, uint32_t depth)
{
    // Closes from the innermost qualifier outwards. With depth 1 and two opened, it first goes to
    // the ')' that ends level 3 and then to the one that ends level 2. If a ')' is missing, it
    // stops there and leaves the token for the caller.
    while (opened) {
        --opened;
        scanner_.skipToDepth(depth + opened + 1);
        if (scanner_.kind() != P21_RPAREN) return;
        scanner_.next();
    }
}

namespace {
void storeInteger(void* slot, uint32_t kind, int32_t v)
{
    switch (kind) {
    case kVornNodeByte: *static_cast<uint8_t*>(slot) = static_cast<uint8_t>(v); break;
    case kVornNodeChar: *static_cast<int8_t*>(slot) = static_cast<int8_t>(v); break;
    case kVornNodeShort: *static_cast<int16_t*>(slot) = static_cast<int16_t>(v); break;
    case kVornNodeUshort: *static_cast<uint16_t*>(slot) = static_cast<uint16_t>(v); break;
    default: *static_cast<int32_t*>(slot) = v; break;
    }
}
}  // namespace

void VornP21Reader::readInteger(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t kind)
{
    const uint32_t depth = scanner_.depth();
    uint32_t opened = 0;
    // INT32_MIN stands for an unset integer. It is stored for '$' and '*' and stays in place when
    // a value is refused.
    int32_t value = INT32_MIN;
    if (!skipQualifiers(attribute, opened, nullptr)) {
    } else if (scanner_.kind() == P21_DOLLAR || scanner_.kind() == P21_STAR) {
        scanner_.next();
    } else if (scanner_.kind() == P21_INTEGER) {
        value = scanner_.integerValue();
        if (scanner_.clamped()) lostValue();
        scanner_.next();
    } else if (scanner_.kind() == P21_REAL) {
        double r = scanner_.realValue();
        // Truncation of a value beyond 32 bits has no defined result: the value is refused instead.
        if (r > -2147483649.0 && r < 2147483648.0) {
            value = static_cast<int32_t>(r);
            // A whole number written as a real (3.) is that number; of one with a fraction (2.7) any
            // whole number taken is a guess, which decides a degree or an index.
            if (value == r) {
                convertWarning(attribute, holder, "real");
            } else {
                // 2.7 is stored as 2, but the message is an error and the instance is marked, in
                // contrast to 3.0, which is stored as 3 with a conversion warning only.
                char guess[96];
                std::snprintf(guess, sizeof guess, "the real %.15g is no whole number and is read as %d", r, value);
                guessedValue(attribute, guess);
            }
        } else {
            vorn_report_code(ctx(), 2018, "integer", attrName(attribute));
            lostValue();
        }
        scanner_.next();
    } else {
        // The slot gets the unset value before the token is reported and skipped, so it does not
        // keep whatever was there before.
        storeInteger(slot, kind, value);
        problem("integer", attribute);
        closeQualifiers(opened, depth);
        return;
    }
    storeInteger(slot, kind, value);
    closeQualifiers(opened, depth);
}

void VornP21Reader::readReal(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index, bool single)
{
    const uint32_t depth = scanner_.depth();
    uint32_t opened = 0;
    // An unset double is stored as DBL_MIN, the smallest normal positive value, so that it can be
    // told from a real 0. A float has no such mark here and is stored as 0.
    double value = single ? 0.0 : DBL_MIN;
    bool bad = false;
    if (!skipQualifiers(attribute, opened, nullptr)) {
        keepUnread(holder, attribute, index, vorn_p21_shown(valueQualifier_));
    } else if (scanner_.kind() == P21_DOLLAR || scanner_.kind() == P21_STAR) {
        scanner_.next();
    } else if (scanner_.kind() == P21_REAL) {
        value = scanner_.realValue();
        scanner_.next();
    } else if (scanner_.kind() == P21_INTEGER) {
        convertWarning(attribute, holder, "integer");
        value = scanner_.integerValue();
        if (scanner_.clamped()) lostValue();
        scanner_.next();
    } else {
        // The fault is only noted here. The slot is written first, and the token's text has to be
        // taken by tokenWritten before problem() skips past it.
        bad = true;
    }
    if (single) {
        // A double beyond the float range has no defined narrowing: the value is refused instead.
        if (!bad && std::fabs(value) > FLT_MAX) {
            // Both 1e39 and an infinite value fail the test against FLT_MAX and are stored as 0 in
            // a float.
            vorn_report_code(ctx(), 2018, "real", attrName(attribute));
            lostValue();
            value = 0.0;
        }
        *static_cast<float*>(slot) = static_cast<float>(value);
    } else {
        *static_cast<double*>(slot) = value;
    }
    if (bad) {
        keepUnread(holder, attribute, index, tokenWritten());
        problem("real", attribute);
    }
    closeQualifiers(opened, depth);
}

std::string VornP21Reader::tokenWritten() const
{
    // Puts back the marks that the scanner took off, so that the text kept for an unread value
    // looks as it did in the file: the enumeration text RED becomes ".RED." and a reference
    // becomes "#12". Other tokens are given by their kind's name.
    const std::string text = vorn_p21_shown(scanner_.text(), scanner_.text() ? scanner_.textLength() : 0);
    switch (scanner_.kind()) {
    case P21_UNREADABLE:
    case P21_KEYWORD: return text;
    case P21_USER_KEYWORD: return "!" + text;
    case P21_ENUM: return "." + text + ".";
    case P21_STRING: return "'" + text + "'";
    case P21_BINARY: return "\"" + text + "\"";
    case P21_ENTITY_REF: return "#" + std::to_string(scanner_.intValue());
    default: return vorn_p21_token_name(scanner_.kind());
    }
}

void VornP21Reader::keepUnread(VornObject* holder, VornAttribute* attribute, uint32_t index, std::string text)
{
    // An entity's value is identified by its attribute, a list's by its index, and the respective
    // other key is left empty. For a value inside a select no text is kept, since that holder is
    // neither.
    const uint32_t kind = kindOfHolder(holder);
    if (kind == kVornNodeEntity) vorn_unread_value_keep(holder, attribute, 0, std::move(text));
    else if (kind == kVornNodeAggregate) vorn_unread_value_keep(holder, nullptr, index, std::move(text));
}

void VornP21Reader::readLogical(void* slot, VornAttribute* attribute, VornObject* holder)
{
    const uint32_t depth = scanner_.depth();
    uint32_t opened = 0;
    // The stored codes are 0 for false, 1 for true, 2 for unknown and 3 for unset.
    uint8_t value = 3;
    std::string& bare = bareName_;
    bare.clear();
    bool bad = false;
    const char* word = nodeWord(attribute->nodeType());
    if (!skipQualifiers(attribute, opened, &bare)) {
    } else if (!bare.empty() || scanner_.kind() == P21_ENUM) {
        const char* text = bare.empty() ? scanner_.text() : bare.c_str();
        // The value has to be a single letter in either case. Longer text such as "TRUE" gives c
        // the value 0, which matches none of the letters and is reported, leaving the slot at 3.
        char c = text[0] && !text[1] ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))) : 0;
        if (c == 'F') value = 0;
        else if (c == 'T') value = 1;
        else if (c == 'U') {
            value = 2;
            // Unknown is a LOGICAL's third value; a BOOLEAN that holds it reads as true, a guess that
            // decides which side of a face or an edge is taken.
            if (attribute->nodeType() == kVornNodeBoolean)
                guessedValue(attribute, ".U. where a BOOLEAN belongs is read as true");
        } else {
            vorn_report_code(ctx(), 2008, vorn_p21_shown(text).c_str(), word, attrName(attribute));
            lostValue();
        }
        if (bare.empty()) scanner_.next();
    } else if (scanner_.kind() == P21_DOLLAR || scanner_.kind() == P21_STAR) {
        scanner_.next();
    } else if (scanner_.kind() == P21_INTEGER) {
        convertWarning(attribute, holder, "integer");
        // Any integer other than 0 counts as true, with a conversion warning.
        value = scanner_.integerValue() != 0 ? 1 : 0;
        scanner_.next();
    } else {
        bad = true;
    }
    *static_cast<uint8_t*>(slot) = value;
    if (bad) problem(word, attribute);
    closeQualifiers(opened, depth);
}

void VornP21Reader::readText(void* slot, VornAttribute* attribute, VornObject* holder, bool binary)
{
    const uint32_t depth = scanner_.depth();
    uint32_t opened = 0;
    const char* value = nullptr;
    bool bad = false;
    int32_t k = scanner_.kind();
    if (!skipQualifiers(attribute, opened, nullptr)) {
    } else if ((k = scanner_.kind()) == P21_DOLLAR || k == P21_STAR) {
        scanner_.next();
    } else if (k == P21_STRING || (binary && k == P21_BINARY)) {
        if (binary && k == P21_STRING) convertWarning(attribute, holder, "string");
        // The scanner's text is valid only while the token is current, so the value is copied,
        // with the holder deciding where. A null result from the copy is marked as a lost value,
        // since a null slot alone would look like '$'.
        value = vorn_design_strdup(holder, scanner_.text());
        if (!value) lostValue();
        scanner_.next();
    } else {
        bad = true;
    }
    *static_cast<const char**>(slot) = value;
    if (bad) problem(binary ? "binary" : "string", attribute);
    closeQualifiers(opened, depth);
}

void VornP21Reader::readEnum(void* slot, VornAttribute* attribute, VornObject* holder)
{
    const uint32_t depth = scanner_.depth();
    uint32_t opened = 0;
    std::string& bare = bareName_;
    bare.clear();
    // -1 stands for an unset or unknown enumeration value and is what vorn_enum_put receives in
    // those cases.
    int32_t ordinal = -1;
    VornTypePtr* type = attribute->valueType();
    bool bad = false;
    if (!skipQualifiers(attribute, opened, &bare)) {
    } else if (!bare.empty() || scanner_.kind() == P21_ENUM) {
        std::string& name = enumName_;
        name.assign(bare.empty() ? scanner_.text() : bare.c_str());
        ordinal = enumOrdinal(name.c_str(), type);
        VornDomain* d = attribute->domain();
        if (ordinal < 0 && nameMap_) {
            // The dictionary is asked with the most specific key first: for RED in the domain
            // COLOUR these are "ENUM/COLOUR/RED", "ENUM/RED" and "RED". A key that is found but
            // maps to a name the type does not have does not end the search.
            std::string keys[] = {"ENUM/" + std::string(domainName(d)) + "/" + name, "ENUM/" + name, name};
            for (const std::string& key : keys)
                if (const char* mapped = nameMap_->get(key.c_str()))
                    if ((ordinal = vorn_enum_value(mapped, type)) >= 0) break;
        }
        if (ordinal < 0) {
            vorn_report_code(ctx(), 2008, vorn_p21_shown(name).c_str(), domainName(d), attrName(attribute));
            lostValue();
        }
        if (bare.empty()) scanner_.next();
    } else if (scanner_.kind() == P21_DOLLAR || scanner_.kind() == P21_STAR) {
        scanner_.next();
    } else {
        bad = true;
    }
    vorn_enum_put(slot, type, ordinal);
    if (bad) {
        vorn_report_code(ctx(), 2018, "enumeration", attrName(attribute));
        lostValue();
        scanner_.skipValue(scanner_.depth());
    }
    closeQualifiers(opened, depth);
}

int32_t VornP21Reader::enumOrdinal(const char* text, VornTypePtr* type)
{
    // A case-folding walk over the type's names costs a few hundred instructions; the same text of
    // the same type is answered from what was found before, compared as written.
    const size_t length = std::strlen(text);
    const size_t place = ((reinterpret_cast<uintptr_t>(type) >> 4) * 0x9E3779B97F4A7C15ull ^
                          (length * 31 + static_cast<unsigned char>(*text))) %
                         knownEnums_.size();
    // A place serves one pair of type and text, and a clash overwrites it. Only ordinals that were
    // found are kept, so a misspelt value goes through the full comparison each time.
    KnownEnum& known = knownEnums_[place];
    if (known.type == type && known.text.size() == length && std::memcmp(known.text.data(), text, length) == 0)
        return known.ordinal;
    const int32_t ordinal = vorn_enum_value(text, type);
    if (ordinal >= 0) {
        known.type = type;
        known.text.assign(text, length);
        known.ordinal = ordinal;
    }
    return ordinal;
}

// Once per reference stored: the usual case, a cast met before, stays inline at the call.
inline void* VornP21Reader::castObject(VornObject* object, VornTypePtr* type)
{
    // An object's address as another class of it depends only on the object's class: a cast found
    // once inside the object is kept as an offset from the object. Casts that fail, or that answer
    // memory of another object (a converted aggregate), are made every time.
    VornTypePtr* from = object->classType();
    const size_t place =
        ((reinterpret_cast<uintptr_t>(from) >> 4) * 0x9E3779B97F4A7C15ull ^ (reinterpret_cast<uintptr_t>(type) >> 4)) %
        castOffsets_.size();
    // Both types must match before the offset is used, as different pairs can share a place. With
    // an offset of 16, an object at address 4096 gives the result 4112 without another cast.
    CastOffset& known = castOffsets_[place];
    if (known.from == from && known.to == type) return reinterpret_cast<char*>(object) + known.offset;
    return castObjectAnew(object, type, known);
}

__attribute__((noinline)) void* VornP21Reader::castObjectAnew(VornObject* object, VornTypePtr* type, CastOffset& known)
{
    VornTypePtr* from = object->classType();
    void* cast = vorn_cast(object, type);
    VornType* objectType = vorn_type_get(from);
    // The offset is kept only if the result lies inside the object's own memory, from its base up
    // to its size. For a base of 4096 and a size of 64, the result 4112 is kept and 8192 is not,
    // as that memory belongs to something else and its distance would mean nothing for the next
    // object. The offset is counted from `object`, not from the base, since castObject adds it to
    // that pointer.
    const uintptr_t base = reinterpret_cast<uintptr_t>(object->objectBase());
    const uintptr_t at = reinterpret_cast<uintptr_t>(cast);
    if (cast && objectType && at >= base && at < base + objectType->size())
        known = {from, type, static_cast<char*>(cast) - reinterpret_cast<char*>(object)};
    return cast;
}

inline uint32_t VornP21Reader::kindOfHolder(VornObject* holder)
{
    // Values of one holder come in a row, so remembering a single holder saves asking for its
    // domain at each value. The comparison is by address: whoever deletes an object that may be
    // remembered has to call forgetHolder afterwards.
    if (holder != kindHolder_) {
        kindHolder_ = holder;
        holderKind_ = holderKind(holder);
    }
    return holderKind_;
}

void VornP21Reader::forgetHolder()
{
    kindHolder_ = nullptr;
    holderKind_ = 0;  // as for no holder
}

inline void VornP21Reader::storeObject(void* slot, VornObject* holder, VornAttribute* attribute, VornObject* object)
{
    storeObjectIn(slot, kindOfHolder(holder), attribute, object);
}

inline void VornP21Reader::storeObjectIn(void* slot, uint32_t holderKind, VornAttribute* attribute, VornObject* object)
{
    // A slot in an entity has the type of the attribute's class, so the pointer has to be adjusted
    // to that class. Lists and selects hold a plain VornObject pointer and get the object as it
    // is. Storing the wrong form would give a pointer that is off by the distance between the base
    // classes.
    if (attribute && holderKind == kVornNodeEntity) {
        VornTypePtr* type = attribute->valueType();
        *static_cast<void**>(slot) = type && object ? castObject(object, type) : object;
    } else {
        *static_cast<VornObject**>(slot) = object;
    }
}

void VornP21Reader::readEntityRef(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index)
{
    const uint32_t depth = scanner_.depth();
    uint32_t opened = 0;
    int32_t k = scanner_.kind();
    if (!skipQualifiers(attribute, opened, nullptr)) {
        *static_cast<void**>(slot) = nullptr;
    } else if ((k = scanner_.kind()) == P21_DOLLAR || k == P21_STAR) {
        *static_cast<void**>(slot) = nullptr;
        scanner_.next();
    } else if (k == P21_ENTITY_REF) {
        vorn_ioref* record = scanner_.ioref();
        VornDomain* expected = attribute->domain();
        // The instance has not been read yet. The slot is null for now, and the use record holds
        // all that fillUse needs later: the expected domain, the holder, the attribute, the place
        // and the line for messages. It goes to the front of the record's chain, so uses are
        // filled in the reverse order of the file.
        if (record->isUnresolved()) {
            *static_cast<void**>(slot) = nullptr;
            uint32_t kind = kindOfHolder(holder);
            if (kind != kVornNodeEntity && kind != kVornNodeSelect && kind != kVornNodeDesign &&
                kind != kVornNodeAggregate) {
                vorn_report_code(ctx(), 2012, domainName(vorn_object_domain(holder)), static_cast<int>(kind));
                lostValue();
            } else if (vorn_udef* use = uses_.make()) {
                // For a list element no address is stored, only the index. The list may move its
                // elements as it grows or is cut to size, and bind() may run long after that.
                // Other holders keep their slots in place, so the address itself is recorded.
                bool element = kind == kVornNodeAggregate;
                *use = {expected, holder, attribute, element ? nullptr : slot, record->pending(), index,
                        static_cast<int32_t>(scanner_.line()), element ? kVornUdefAggregate : kVornUdefSingle,
                        static_cast<uint8_t>(kind)};
                record->setPending(use);
            } else {
                vorn_report_code(vorn_errors(), 2);
                lostValue();
            }
        } else if (auto* reference =
                       referencesBound_ ? dynamic_cast<VornReference*>(record->object()) : nullptr) {
            *static_cast<void**>(slot) = nullptr;
            // The slot stays null, and the reference keeps a note of who wanted it. The index
            // tells the elements of a list apart.
            reference->addUse(holder, attribute, static_cast<int32_t>(index));
        } else if (VornObject* object = record->object()) {
            VornDomain* actual = vorn_object_domain(object);
            if (fits(actual, expected)) {
                storeObject(slot, holder, attribute, object);
            } else {
                vorn_report_code(ctx(), 2006, scanner_.intValue(), domainName(actual), domainName(expected));
                *static_cast<void**>(slot) = nullptr;
                // The object exists but is of the wrong type. The holder keeps a note of the
                // attribute and the object, so the null in the slot can be told from a value that
                // was not given.
                const uint32_t kind = kindOfHolder(holder);
                if (kind == kVornNodeEntity || kind == kVornNodeAggregate)
                    vorn_misfit_reference_keep(holder, attribute, object);
            }
        }
        // The scanner advances only now, because the record, the number and the line used above
        // all belong to the reference token.
        scanner_.next();
    } else {
        *static_cast<void**>(slot) = nullptr;
        // A reference lost to a damaged token is not an unset attribute: the holder keeps the loss.
        const uint32_t kind = kindOfHolder(holder);
        if (k == P21_UNREADABLE && (kind == kVornNodeEntity || kind == kVornNodeAggregate))
            vorn_missing_reference_keep(holder, kVornUnreadableReference);
        problem("entity", attribute);
    }
    closeQualifiers(opened, depth);
}

void VornP21Reader::readAggregate(void* slot, VornAttribute* attribute, VornObject* holder)
{
    const uint32_t depth = scanner_.depth();
    uint32_t opened = 0;
    int32_t k = scanner_.kind();
    if (!skipQualifiers(attribute, opened, nullptr)) {
        *static_cast<void**>(slot) = nullptr;
        closeQualifiers(opened, depth);
        return;
    }
    k = scanner_.kind();
    if (k == P21_DOLLAR || k == P21_STAR) {
        *static_cast<void**>(slot) = nullptr;
        scanner_.next();
        closeQualifiers(opened, depth);
        return;
    }
    if (k != P21_LPAREN) {
        *static_cast<void**>(slot) = nullptr;
        problem("aggregate", attribute);
        closeQualifiers(opened, depth);
        return;
    }
    const uint32_t d = scanner_.depth();
    VornDomain* domain = attribute->domain();
    VornAttribute* element = nullptr;
    if (domain && domain->isActive()) {
        const std::vector<VornAttribute*>* list = domain->attributes();
        // The first attribute of a list's domain describes its elements, and each value is read
        // through it. Without it no list can be made, and the value takes the path for a failed
        // aggregate below.
        element = list && !list->empty() ? list->front() : nullptr;
    }
    // A list of plain reals (most of a geometry file) is read in one pass and made at its size;
    // any other list is sized once for the values ahead when the buffer shows them, instead of
    // growing value by value.
    const bool plainReals = element && element->nodeType() == kVornNodeDouble && scanner_.readPlainReals(reals_);
    // When the count cannot be told beforehand it is 0, as it is for an empty list, and the list
    // is made for 3 values. The real number is settled after the loop, so this choice affects
    // memory only.
    const uint32_t ahead = plainReals ? static_cast<uint32_t>(reals_.size()) : scanner_.countValuesAhead();
    VornObject* made = element ? domain->create(design_, ahead ? ahead : 3) : nullptr;
    // A domain whose class is no aggregate (a schema fault) is read as a fault, never cast blindly.
    // The registry answers for the usual case; dynamic_cast (a walk over type names) decides the rest.
    // A domain always makes objects of its one class: one found to make aggregates is not asked again.
    VornDomain*& knownAggregate =
        aggregateDomains_[(reinterpret_cast<uintptr_t>(domain) >> 4) * 0x9E3779B97F4A7C15ull % aggregateDomains_.size()];
    VornAggregate* aggregate = nullptr;
    if (made && knownAggregate == domain) {
        aggregate = static_cast<VornAggregate*>(made);
    } else if (made && made->isa(&VornAggregate::s_type)) {
        aggregate = static_cast<VornAggregate*>(made);
        knownAggregate = domain;
    } else {
        aggregate = dynamic_cast<VornAggregate*>(made);
    }
    if (!aggregate) {
        delete made;
        forgetHolder();  // its memory may serve another object
        vorn_report_code(ctx(), 2018, "aggregate", attrName(attribute));
        lostValue();
        *static_cast<void**>(slot) = nullptr;
        scanner_.skipToDepth(d);
        scanner_.expect(P21_RPAREN);
        closeQualifiers(opened, depth);
        return;
    }
    // The elements' holder is the list, made from its domain just now; the holder's kind, asked
    // before, serves again for storing the list itself.
    VornObject* const outer = kindHolder_;
    const uint32_t outerKind = holderKind_;
    kindHolder_ = aggregate;
    holderKind_ = domain->nodeType();
    assert(holderKind_ == holderKind(aggregate));
    uint32_t i = 0;
    bool failed = false;
    if (plainReals) {
        // The list holds its elements in one block: they are stored at once where they are doubles.
        const uint32_t n = static_cast<uint32_t>(reals_.size());
        // Asking for the last element first brings the list to its full count. The block copy is
        // then used only if that element lies exactly n - 1 doubles after the start, which shows
        // that the elements are stored one after another.
        void* last = aggregate->elementAddress(n - 1);
        if (aggregate->count() == n && aggregate->elementSize() == sizeof(double) &&
            last == static_cast<double*>(aggregate->data()) + (n - 1)) {
            memcpy(aggregate->data(), reals_.data(), n * sizeof(double));
            i = n;
        } else {
            for (const double value : reals_) *static_cast<double*>(aggregate->elementAddress(i++)) = value;
        }
    } else {
        // readPlainReals has consumed the values already and left the scanner at the closing ')',
        // whose lower depth keeps the loop below from running. In the other case the '(' is still
        // current and has to be passed.
        scanner_.next();
    }
    while (scanner_.depth() >= d) {
        if (i > 0) {
            if (scanner_.kind() != P21_COMMA) {
                vorn_report_code(ctx(), 2001, static_cast<int>(i - 1), attrName(attribute));
                lostValue();
                scanner_.skipToDepth(d);
                failed = true;
                break;
            }
            scanner_.next();
        }
        void* elementSlot = aggregate->elementAddress(i);
        if (!elementSlot) {
            // A missing slot means the list could not grow. The rest of the list is skipped by
            // depth so that the attributes after it can still be read.
            vorn_report_code(vorn_errors(), 2);
            lostValue();
            scanner_.skipToDepth(d);
            failed = true;
            break;
        }
        readValue(elementSlot, element, aggregate, i);
        ++i;
    }
    // A list made for 3 values that held 1, or none, is cut to the count read. As for the unused
    // tail, 2000 values in room for 4096 leave 2096 spare, more than 128 and more than an eighth,
    // so memory is given back; room for 2200 is left alone.
    if (aggregate->count() != i) aggregate->size(i, kVornEnd);
    // A long list grown by doubling gives back its unused tail (in place, through realloc).
    if (aggregate->capacity() - i > 1024 / sizeof(double) && aggregate->capacity() > i + i / 8) aggregate->reserve(i);
    scanner_.expect(P21_RPAREN);
    // Reading the elements has changed the remembered holder. If the saved one is this list's
    // holder, it is put back and storeObject need not ask for its kind again; otherwise the kind
    // is worked out anew there.
    if (outer == holder) {
        kindHolder_ = outer;
        holderKind_ = outerKind;
    }
    if (failed)
        *static_cast<void**>(slot) = nullptr;
    else
        storeObject(slot, holder, attribute, aggregate);
    closeQualifiers(opened, depth);
}

// Makes one union per step of the path and links each to the next. For the path T, U the outer
// union has T chosen and holds a second union with U chosen, which is returned as `innermost` and
// takes the value. The outer union is what goes into the holder's slot. Null is returned when a
// step's domain does not make a union.
VornObject* VornP21Reader::buildSelectPath(const std::vector<VornAttribute*>& path, VornObject*& innermost)
{
    innermost = nullptr;
    if (path.empty()) return nullptr;
    VornDomain* root = path.front()->owner();
    VornObject* made = root ? root->create(design_, 1) : nullptr;
    auto* current = dynamic_cast<VornUnion*>(made);
    if (!current) return nullptr;
    VornObject* outer = made;
    for (size_t i = 0; i < path.size(); ++i) {
        current->setAttribute(path[i]);
        if (i + 1 == path.size()) break;
        VornDomain* inner = path[i]->domain();
        VornObject* next = inner ? inner->create(design_, 1) : nullptr;
        auto* nextUnion = dynamic_cast<VornUnion*>(next);
        if (!nextUnion) return nullptr;
        current->value.object = next;
        current = nextUnion;
    }
    innermost = current;
    return outer;
}

VornP21Reader::SelectPathLease::SelectPathLease(VornP21Reader& reader) : reader_(reader)
{
    // Reading a select can lead to another one before the first is done, for instance through a
    // list of selects, so each needs a path of its own. Paths are handed out like a stack and kept
    // for their memory. The outer lease holds a pointer to its path while new ones are appended,
    // so the container must not move its elements.
    if (reader.selectPathsInUse_ == reader.selectPaths_.size()) reader.selectPaths_.emplace_back();
    path = &reader.selectPaths_[reader.selectPathsInUse_++];
    path->clear();
}

VornP21Reader::SelectPathLease::~SelectPathLease() { --reader_.selectPathsInUse_; }

// Follows the type names written around the value to a member, then chooses by the token. A
// reference is stored or queued, while a plain value is read by readValue straight into the
// innermost union. The slot is set to null first, so the ways out that store nothing leave an
// unset value.
void VornP21Reader::readSelect(void* slot, VornAttribute* attribute, VornObject* holder, uint32_t index)
{
    VornDomain* select = attribute->domain();
    const uint32_t depth = scanner_.depth();
    SelectPathLease lease(*this);
    std::vector<VornAttribute*>& path = *lease.path;
    VornDomain* current = select;
    uint32_t opened = 0;
    *static_cast<void**>(slot) = nullptr;
    while (typeName(scanner_.kind())) {
        std::string& qualifier = selectQualifier_;
        qualifier.assign(scanner_.text());
        // The dictionary turns the name in the file into the schema's name before the members are
        // compared. Unlike enumerations, a mapped name replaces the written one and the latter is
        // not tried again.
        if (nameMap_)
            if (const char* mapped = nameMap_->get(qualifier.c_str())) qualifier = mapped;
        if (scanner_.next() != P21_LPAREN) {
            vorn_report_code(ctx(), 2043, edition_ < 2 ? domainName(select) : vorn_p21_shown(qualifier).c_str());
            lostValue();
            scanner_.skipToDepth(depth);
            if (scanner_.depth() == depth && scanner_.kind() != P21_COMMA && scanner_.kind() != P21_RPAREN)
                scanner_.skipValue(depth);
            closeQualifiers(opened, depth);
            return;
        }
        const char* q = qualifier.c_str();
        bool found = current && current->nodeType() == kVornNodeSelect &&
                     selectPath(current, [q](VornAttribute* a) { return memberNamed(a, q); }, path);
        if (!found) {
            if (edition_ < 2) vorn_report_code(ctx(), 2058, vorn_p21_shown(q).c_str());
            else if (!vorn_design_find_def_type(design_, q) && !vorn_find_named_object(design_, q))
                vorn_report_code(ctx(), 2056, vorn_p21_shown(q).c_str());
            else vorn_report_code(ctx(), 2055, vorn_p21_shown(q).c_str());
            lostValue();
            scanner_.skipToDepth(depth + 1);
            closeQualifiers(opened + 1, depth);
            return;
        }
        // The next name is searched inside the member just found, and selectPath appends to the
        // same path. "A(B(2.5))" therefore ends with the path through A to B and with two
        // qualifiers opened.
        current = path.back()->domain();
        scanner_.next();
        ++opened;
    }
    int32_t k = scanner_.kind();
    if (k == P21_DOLLAR || k == P21_STAR) {
        scanner_.next();
        closeQualifiers(opened, depth);
        return;
    }
    if (k == P21_ENTITY_REF) {
        vorn_ioref* record = scanner_.ioref();
        if (record->isUnresolved()) {
            VornObject* innermost = nullptr;
            VornObject* outer = path.empty() ? nullptr : buildSelectPath(path, innermost);
            // The written type names have already settled the member, so the unions are built now
            // and stored, and only the innermost value waits for the instance. The use's address
            // points to that value, which is why the kind is the single one.
            if (outer && path.back()->domain() && path.back()->domain()->nodeType() != kVornNodeSelect) {
                if (vorn_udef* use = uses_.make()) {
                    *use = {path.back()->domain(), innermost, path.back(), &static_cast<VornUnion*>(innermost)->value,
                            record->pending(), 0, static_cast<int32_t>(scanner_.line()), kVornUdefSingle,
                            static_cast<uint8_t>(kindOfHolder(innermost))};
                    record->setPending(use);
                }
                storeObject(slot, holder, attribute, outer);
            } else if (vorn_udef* use = uses_.make()) {
                *use = {nullptr, holder, attribute, nullptr, record->pending(), index,
                        static_cast<int32_t>(scanner_.line()), kVornUdefSelect, static_cast<uint8_t>(kindOfHolder(holder))};
                record->setPending(use);
            }
        } else if (auto* reference =
                       referencesBound_ ? dynamic_cast<VornReference*>(record->object()) : nullptr) {
            reference->addUse(holder, attribute, static_cast<int32_t>(index));
        } else if (VornObject* object = record->object()) {
            VornDomain* actual = vorn_object_domain(object);
            // The names written so far may end at a select. The path is then extended to a member
            // that is an entity and accepts the object's actual type. If none is found, the path
            // stays as it was and the test below decides.
            if (current && current->nodeType() == kVornNodeSelect)
                selectPath(current, [actual](VornAttribute* a) { return a->domain() && fits(actual, a->domain()) && a->domain()->isEntity(); },
                           path);
            VornObject* innermost = nullptr;
            VornObject* outer = nullptr;
            if (!path.empty() && fits(actual, path.back()->domain())) outer = buildSelectPath(path, innermost);
            if (outer) {
                static_cast<VornUnion*>(innermost)->value.object = object;
                storeObject(slot, holder, attribute, outer);
            } else {
                vorn_report_code(ctx(), 2006, scanner_.intValue(), domainName(actual), domainName(select));
                lostValue();
            }
        }
        scanner_.next();
        closeQualifiers(opened, depth);
        return;
    }
    if (path.empty()) {
        if (edition_ >= 2) vorn_report_code(ctx(), 2063, vorn_p21_token_name(k));
        // Members that match the token exactly are tried first, in the nested selects as well.
        // Only then may an integer go to a real member. With members for a real and an integer, 3
        // goes to the integer one even if the real one is listed first.
        if (!selectPath(select, [k](VornAttribute* a) { return tokenFits(k, a->domain(), false); }, path))
            selectPath(select, [k](VornAttribute* a) { return tokenFits(k, a->domain(), true); }, path);
    }
    VornDomain* member = path.empty() ? nullptr : path.back()->domain();
    VornObject* innermost = nullptr;
    VornObject* outer = nullptr;
    // A path that ends at a select gives no place for a plain value, since the member inside it is
    // still open.
    if (member && member->nodeType() != kVornNodeSelect) outer = buildSelectPath(path, innermost);
    if (!outer) {
        vorn_report_code(ctx(), 2014);
        lostValue();
        scanner_.skipAttribute();
        closeQualifiers(opened, depth);
        return;
    }
    // The innermost union is the holder of this value and its member attribute tells how to read
    // it, so lists, reals and strings go through the same code as anywhere else. The call leaves
    // the scanner after the value, where the qualifiers' closing parentheses follow.
    readValue(&static_cast<VornUnion*>(innermost)->value, path.back(), innermost, 0);
    storeObject(slot, holder, attribute, outer);
    closeQualifiers(opened, depth);
}

// ---- Forward references ----

void* VornP21Reader::holderSlot(VornObject* holder, uint32_t holderKind, VornAttribute* attribute, uint32_t index)
{
    switch (holderKind) {
    case kVornNodeEntity: return attribute->slotAddress(holder);
    case kVornNodeSelect: return &static_cast<VornUnion*>(holder)->value;
    case kVornNodeAggregate: return static_cast<VornAggregate*>(holder)->elementAddress(index);
    default: return nullptr;
    }
}

// Completes one waiting reference now that its instance exists. The checks are those that
// readEntityRef and readSelect would have made, with the line of the reference taken from the use,
// because the scanner stands at the instance by now.
void VornP21Reader::fillUse(vorn_udef* use, VornObject* object, uint32_t id)
{
    VornDomain* actual = vorn_object_domain(object);
    // An unqualified select could not be settled when it was read, as the member depends on the
    // type of the instance. With `actual` known, the path is searched, the unions are built and
    // the outermost is stored in the holder.
    if (use->kind == kVornUdefSelect) {
        VornDomain* select = use->attribute->domain();
        SelectPathLease lease(*this);
        std::vector<VornAttribute*>& path = *lease.path;
        selectPath(select, [actual](VornAttribute* a) { return a->domain() && fits(actual, a->domain()) && a->domain()->isEntity(); },
                   path);
        VornObject* innermost = nullptr;
        VornObject* outer = path.empty() ? nullptr : buildSelectPath(path, innermost);
        if (!outer) {
            vorn_report_code(ctx(), 2007, id, use->line, domainName(actual), domainName(select));
            // The holder's value is lost as at its reading, which is over: the mark goes to it.
            vorn_missing_reference_keep(use->holder, kVornUnreadableReference);
            return;
        }
        static_cast<VornUnion*>(innermost)->value.object = object;
        if (void* slot = holderSlot(use->holder, use->holderKind, use->attribute, use->index))
            storeObjectIn(slot, use->holderKind, use->attribute, outer);
        return;
    }
    // Uses without a domain, such as those of anchors, take any object. For the others a misfit
    // leaves the null that was stored at the reading, and the holder keeps a note of the object it
    // should have referred to.
    if (use->domain && !fits(actual, use->domain)) {
        vorn_report_code(ctx(), 2007, id, use->line, domainName(actual), domainName(use->domain));
        const uint32_t kind = use->holderKind;
        if ((use->kind == kVornUdefSingle && kind == kVornNodeEntity) || use->kind == kVornUdefAggregate)
            vorn_misfit_reference_keep(use->holder, use->attribute, object);
        return;
    }
    void* slot = use->kind == kVornUdefAggregate ? static_cast<VornAggregate*>(use->holder)->elementAddress(use->index)
                                                 : use->address;
    if (slot) storeObjectIn(slot, use->holderKind, use->attribute, object);
}

// Gives a number its object and fills all uses that were waiting for it. The record is resolved
// first, so that later references take the object directly and do not join the chain. A null
// object resolves the record as well, and its uses are then dropped without being filled.
void VornP21Reader::bind(vorn_ioref* record, uint32_t id, VornObject* object)
{
    if (!record->isUnresolved()) return;
    vorn_udef* use = record->pending();
    record->resolve(object);
    if (!use) return;
    vorn_udef* last = use;
    for (vorn_udef* u = use; u; u = u->next) {
        if (object) fillUse(u, object, id);
        last = u;
    }
    // The whole chain is given back in one step, which is why the walk keeps track of its last
    // element. The uses must not be touched after this, as uses_.make() may hand them out again.
    uses_.recycle(use, last);
}
