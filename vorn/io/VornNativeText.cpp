// The native text format: writing a design with its objects inline, and reading it back by OID.
#include "vorn/io/VornNativeText.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_mark.h"
#include "vorn/core/vorn_slot.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"
#include "vorn/io/VornTextScanner.h"

namespace {

// Prints a design as text in three sections, the OID block table, the design object's attributes
// and the objects, and parses it back. Writing passes over the design twice: markBlocks numbers
// the blocks, because the table stands ahead of the references that use it, then TextWriter
// prints. When reading, TextReader creates an object before its contents, and a reference to one
// not yet read waits in a list that fill empties when the definition arrives. Handlers reach the
// running pass through g_writer and g_reader, so these must be set first.
constexpr const char* kFormatName = "vorn_r3.0";

// Ends in the VornIOAbort exception that the public methods of IOVorn catch, so nothing after a
// call to it runs.
[[noreturn]] void fail(const char* text)
{
    vorn_error(vorn_p21_errors(), "%s", text);
    vorn_io_abort();
}

// Never null, so the result can go straight to a %s.
const char* attrName(VornAttribute* attribute) { return attribute && attribute->name() ? attribute->name() : ""; }

// True for either of the two domains below or a subtype of one; a type that is not registered is
// passed over. It decides which attributes of the design are printed in place, and which domains
// readDesignObject accepts.
bool isDesignDomain(VornDomain* d)
{
    if (!d) return false;
    for (const char* name : {"VornDesign", "ListOfVornDesign"}) {
        VornType* t = vorn_type_find(name);
        VornDomain* base = t ? vorn_type_domain(t->handle()) : nullptr;
        if (base && (d->isSameAs(base) || d->isSubtypeOf(base))) return true;
    }
    return false;
}

// ---- Writing ----

struct TextWriter {
    VornIOState* state;
    VornOIDIndex* index;
    // An object marked in this set has been printed in full, and later mentions are references.
    int32_t markSet;
    // One tab per level. TextWriter::object raises it for its own duration, and IOVorn::write once
    // for everything inside a section.
    uint32_t depth = 0;

    // All formatted output goes through here, so a failed write aborts in one place.
    void out(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        const int n = std::vfprintf(state->file, format, args);
        va_end(args);
        if (n < 0) vorn_io_abort();
    }
    void put(char c)
    {
        if (std::putc(c, state->file) == EOF) vorn_io_abort();
    }
    void indent()
    {
        // Deep nesting stops adding tabs at 255, which keeps the lines bounded.
        for (uint32_t i = 0; i < depth && i < 255; ++i) put('\t');
    }
    void attributeLine(const char* name)
    {
        put('\n');
        indent();
        out("%s: ", name ? name : "");
    }

    // Prints a reference. With OID 0 it is a design by name, or $ without a name; otherwise it is
    // block and local number, with the design's name in front for an object of another design.
    void oid(const char* name, uint32_t value)
    {
        if (!value) {
            if (name)
                out("<\"%s\">", name);
            else
                put('$');
            return;
        }
        VornOIDBlock* b = index->blockOf(value);
        // By now the block table has been printed, so a block that markBlocks did not number could
        // not be resolved by a reader, and the write is given up.
        if (!b || !index->isBlockMarked(b)) fail("Corrupted Object Identifier");
        // passNumber counts in whole blocks' worth of OIDs: at 3 * kVornOIDBlockSize, local number
        // 17 prints as <3-17>, or as <"a" 3-17> for an object of design a.
        const unsigned long block = b->passNumber / kVornOIDBlockSize;
        const unsigned long local = value & (kVornOIDBlockSize - 1);
        if (name)
            out("<\"%s\" %lu-%lu>", name, block, local);
        else
            out("<%lu-%lu>", block, local);
    }

    void body(VornObject* object, VornDomain* domain);
    void object(VornObject* object, VornObject* owner, VornAttribute* attribute, uint32_t at);
};

// Global because the handler signature carries only the state. IOVorn::write and writeObject set
// it and put the former value back.
TextWriter* g_writer = nullptr;

// Calls f(slot, attribute, owner, index) for every value slot of an object.
template <class F>
void eachSlot(VornObject* object, F f)
{
    VornDomain* domain = vorn_object_domain(object);
    // An object without an active domain has no known slots, so nothing is visited.
    if (!domain || !domain->isActive()) return;
    const std::vector<VornAttribute*>* list = domain->attributes();
    switch (domain->nodeType()) {
        case kVornNodeSelect:
            if (auto* u = dynamic_cast<VornUnion*>(object))
                if (u->attribute) f(u->slotAddress(u->attribute, 0), u->attribute, object, 0u);
            return;
        case kVornNodeAggregate:
            if (auto* aggregate = dynamic_cast<VornAggregate*>(object))
                if (list && !list->empty())
                    for (uint32_t i = 0, n = aggregate->count(); i < n; ++i)
                        f(aggregate->elementAddress(i), list->front(), object, i);
            return;
        // Leaves out derived attributes and those without a slot, as TextWriter::body does, so the
        // values visited are the values printed.
        default:
            for (VornAttribute* a : *list)
                if (!a->isDerived())
                    if (void* slot = a->slotAddress(object)) f(slot, a, object, 0u);
            return;
    }
}

// Numbers, for this write, the OID blocks of the design's objects and of everything they refer to
// (objects of other designs get an OID first). Aggregate elements and select values hold the
// VornObject part, entity fields the attribute's class: each is read as it is held.
void markBlocks(VornOIDIndex* index, VornDesign* design)
{
    // OID 0 stands for no object and has no block to number.
    auto markOid = [index](uint32_t oid) {
        if (oid) index->markBlock(index->blockOf(oid));
    };
    // Has to cover each OID that TextWriter can print for this object, for TextWriter::oid fails
    // on a block left unmarked. A new way of printing a reference needs its match here.
    auto visit = [&](VornObject* object) {
        markOid(object->oid());
        // Unresolved references hold only a marker in their slot; their OIDs are in these records.
        if (auto* externals = static_cast<VornExternalManager*>(object->findManager(kVornManagerExternal)))
            for (VornExternal* r = externals->first; r; r = r->next) markOid(static_cast<uint32_t>(r->oid));
        eachSlot(object, [&](void* slot, VornAttribute* a, VornObject* owner, uint32_t) {
            const VornNodeType kind = vorn_io_kind(a);
            if (kind == kVornNodeOid) {
                markOid(*static_cast<uint32_t*>(slot));
                return;
            }
            // Plain values such as numbers and strings refer to nothing.
            if (kind < kVornNodeEntity || kind == kVornNodeMismatched) return;
            // Targets in the same design are left to the cursor, which brings them here in their
            // own right. A target without any design prints no block number, so it needs none.
            VornObject* target = vorn_io_object_in(slot, owner, a);
            if (target && target != kVornUnresolved && vorn_object_design(target) &&
                vorn_object_design(target) != design)
                markOid(index->assignOID(target));
        });
    };
    // The design object is visited by itself, then the objects the cursor finds in it.
    visit(design);
    VornCursor cursor;
    cursor.sectionKind(0);
    cursor.traverse(design);
    while (VornObject* object = cursor.next()) visit(object);
}

// Prints the contents between the domain name and the closing parenthesis. Each nested object goes
// back through the handlers into TextWriter::object.
void TextWriter::body(VornObject* object, VornDomain* domain)
{
    IOVorn* format = vorn_io_vorn();
    switch (domain->nodeType()) {
        case kVornNodeEntity:
        case kVornNodeDesign:
            for (VornAttribute* a : *domain->attributes()) {
                // An attribute may be left out here because the name is printed with each value,
                // and the reader finds attributes by name and not by position.
                if (a->isDerived()) continue;
                void* slot = a->slotAddress(object);
                if (!slot) continue;
                attributeLine(a->name());
                format->writeValue(state, slot, a, object, 0);
            }
            return;
        case kVornNodeSelect: {
            auto* u = dynamic_cast<VornUnion*>(object);
            // A union with no member set prints nothing between its parentheses, which
            // TextReader::attributes reads back as no choice.
            if (!u || !u->attribute) return;
            attributeLine(u->attribute->name());
            format->writeValue(state, u->slotAddress(u->attribute, 0), u->attribute, u, 0);
            return;
        }
        case kVornNodeAggregate: {
            auto* aggregate = dynamic_cast<VornAggregate*>(object);
            const std::vector<VornAttribute*>* list = domain->attributes();
            VornAttribute* element = list && !list->empty() ? list->front() : nullptr;
            if (!aggregate || !element) return;
            // Elements carry no name, so their order alone gives each its index when read. No
            // count is stored, as the closing parenthesis ends the list.
            for (uint32_t i = 0, n = aggregate->count(); i < n; ++i) {
                put('\n');
                indent();
                format->writeValue(state, aggregate->elementAddress(i), element, aggregate, i);
            }
            return;
        }
        case kVornNodeObject: return;
        default: fail("unexpected object type while writing");
    }
}

// Prints a value as $, as a reference or, for the first mention of an object of this design, as a
// full definition in parentheses. The tests run from the marker value onwards, since each later
// one relies on a real object.
void TextWriter::object(VornObject* value, VornObject* owner, VornAttribute* attribute, uint32_t at)
{
    ++depth;
    // A destructor restores the depth on each of the many returns below, and when an exception
    // leaves the function.
    struct Leave {
        uint32_t& d;
        ~Leave() { --d; }
    } leave{depth};
    // The marker is not an object, so it must not reach the calls that ask for a design. The
    // record kept with the owner has the design name and the OID to print.
    if (value == kVornUnresolved) {
        VornExternal* record = owner ? vorn_find_external_ref(owner, attribute, static_cast<int32_t>(at)) : nullptr;
        if (!record) fail("No reference found");
        oid(record->designName ? record->designName : "", static_cast<uint32_t>(record->oid));
        return;
    }
    if (!value) {
        put('$');
        return;
    }
    VornDesign* home = vorn_object_design(value);
    if (!home) {
        // A design belongs to no design and has no OID to print, so its name alone is the
        // reference.
        if (auto* design = dynamic_cast<VornDesign*>(value)) {
            if (design->name())
                out("<\"%s\">", design->name());
            else
                put('$');
            return;
        }
        vorn_warning(vorn_p21_errors(), "Nonpersistant or deleted object found, written as NULL");
        put('$');
        return;
    }
    // An object of another design is only referred to. markBlocks gave it an OID and numbered the
    // block, so assignOID adds nothing new to the table here.
    if (home != state->design) {
        oid(home->name() ? home->name() : "", index->assignOID(value));
        return;
    }
    // A marked object is already printed. An object held directly by the design is also only
    // referred to, unless its attribute is for designs, because IOVorn::write prints it in the
    // objects section. Its definition therefore follows the reference, and the reader has to wait
    // for it.
    if (vorn_is_marked(value, markSet) ||
        (owner == state->design && !isDesignDomain(attribute ? attribute->domain() : nullptr))) {
        oid(nullptr, value->oid());
        return;
    }
    // Marked before the contents, so a cycle back to this object prints a reference instead of
    // recursing without end.
    vorn_mark(value, markSet);
    put('(');
    oid(nullptr, value->oid());
    VornDomain* domain = vorn_object_domain(value);
    if (!domain || !domain->isActive()) fail("unexpected object type while writing");
    if (vorn_object_design(domain) != state->design || vorn_is_marked(domain, markSet)) {
        out(" %s", domain->name() ? domain->name() : "");
    } else {
        put(' ');
        object(domain, nullptr, nullptr, 0);
    }
    body(value, domain);
    put(')');
}

// ---- Text handlers: writing ----

// Fewest digits (of the usual count first) that read back as the same value.
void writeReal(TextWriter* w, double value, int digits, int exactDigits, bool single)
{
    // The text is read back and compared before it is accepted. For 0.1 + 0.2, fifteen digits give
    // 0.3, which is another value, so seventeen are printed: 0.30000000000000004. A plain 0.1
    // passes at once and stays 0.1. Single precision compares as float, as the extra bits of a
    // double would never match.
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    const double back = std::strtod(text, nullptr);
    if (single ? static_cast<float>(back) != static_cast<float>(value) : back != value)
        std::snprintf(text, sizeof text, "%.*g", exactDigits, value);
    w->out("%s", text);
}

void writeInt(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    g_writer->out("%d", *static_cast<int32_t*>(address));
}

void writeFloat(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    // Nine significant digits are enough to identify any float, so the second attempt always
    // holds.
    writeReal(g_writer, *static_cast<float*>(address), 7, 9, true);
}

void writeDouble(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    // Seventeen significant digits do the same for a double.
    writeReal(g_writer, *static_cast<double*>(address), 15, 17, false);
}

void writeLogical(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    const uint8_t v = *static_cast<uint8_t*>(address);
    // Every byte other than 0 and 1 prints as UNKNOWN.
    g_writer->out("%s", v == 0 ? "FALSE" : v == 1 ? "TRUE" : "UNKNOWN");
}

void writeString(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    const char* text = *static_cast<const char**>(address);
    // Null prints as $, which keeps it apart from an empty string, printed as two quotes.
    if (!text) {
        g_writer->put('$');
        return;
    }
    std::string escaped = "\"";
    // Read as unsigned char, since a byte of 128 or more would otherwise turn negative and print
    // as a long octal number.
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += static_cast<char>(c);
        } else if (c >= 32 && c <= 126) {
            escaped += static_cast<char>(c);
        } else if (c >= 8 && c <= 12) {
            escaped += '\\';
            // The letters stand in the order of the codes 8 to 12, so a line feed, code 10, takes
            // index 2 and prints as \n.
            escaped += "btnvf"[c - 8];
        } else {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%o", c);
            escaped += octal;
        }
    }
    escaped += '"';
    if (std::fwrite(escaped.data(), 1, escaped.size(), g_writer->state->file) != escaped.size()) vorn_io_abort();
}

void writeOid(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    g_writer->oid(nullptr, *static_cast<uint32_t*>(address));
}

void writeObjectSlot(IORoot*, VornIOState*, void* address, VornAttribute* attribute, VornObject* owner, uint32_t at)
{
    g_writer->object(vorn_io_object_in(address, owner, attribute), owner, attribute, at);
}

// ---- Reading ----

struct PendingUse {
    // Owner and attribute are kept because vorn_io_store_object needs them when the object finally
    // arrives.
    VornObject* owner;
    VornAttribute* attribute;
    void* address;   // null for an aggregate element, found again by index when filled
    uint32_t index;
};

// The state of one read. Value handlers find their token already fetched in the scanner: whoever
// calls a handler calls next() first, and the handler itself moves on only to read or skip a
// parenthesised value.
struct TextReader {
    VornIOState* state;
    VornTextScanner* scanner;
    VornOIDIndex* index;
    // Slots waiting for an object with this OID. The entry stays after fill has served it, with an
    // empty list.
    std::unordered_map<uint32_t, std::vector<PendingUse>> byOid;
    // The same for objects the file numbers as #n, which have no OID of their own in the file.
    std::unordered_map<uint32_t, std::vector<PendingUse>> byLocal;
    // Objects already created for a #n, so later uses of the number can be stored at once.
    std::unordered_map<uint32_t, VornObject*> locals;
    int32_t nesting = 0;  // definitions being read inside one another
    static constexpr int32_t kMaxNesting = 1000;

    int32_t next() { return scanner->next(); }
    VornObject* definition();
    void attributes(VornDomain* domain, VornObject* owner, bool select);
    void value(void* address, VornAttribute* attribute, VornObject* owner, uint32_t at);
    void fill(std::vector<PendingUse>& uses, VornObject* object);
};

// Set by IOVorn::read for its duration and then put back, so that the handlers can reach the
// scanner and the waiting lists.
TextReader* g_reader = nullptr;

// A domain of the design or its schemas; else of a schema design in memory, which then becomes the
// schema of a design that has none (the file names domains, not the schema that holds them).
VornDomain* findDomain(VornDesign* design, const char* name)
{
    VornDomain* found = vorn_find_in_schemas(name, design);
    if (found) return found;
    // The store's own classes (the design's tables and lists) choose no schema.
    if (VornDesign* builtin = vorn_find_design("divazizu3_0"))
        if ((found = vorn_find_in_schemas(name, builtin))) return found;
    for (VornDesign* candidate : vorn_designs_in_memory()) {
        // A design that is not a schema may hold a domain of the same name, but it is not
        // searched.
        if (candidate == design || !candidate->isSchema()) continue;
        if ((found = vorn_find_in_schemas(name, candidate))) {
            // Only a design without schemas adopts one, so the first domain found this way settles
            // it, and later names are found by the search at the top.
            ListOfVornDesign* schemas = design->schemas();
            if (!schemas || !schemas->count()) design->setSchema(candidate);
            return found;
        }
    }
    // Last resort: a domain found by its name in the design itself.
    return vorn_find_named_object(design, name);
}

// Stores the object in each slot that waited for it. An element is looked up by index now, because
// its aggregate may have grown since the reference was read; an index past the end is dropped.
// Clearing the list is what tells reportUndefined that the object was found.
void TextReader::fill(std::vector<PendingUse>& uses, VornObject* object)
{
    for (const PendingUse& use : uses) {
        void* slot = use.address;
        if (!slot)
            if (auto* aggregate = dynamic_cast<VornAggregate*>(use.owner))
                slot = use.index < aggregate->count() ? aggregate->elementAddress(use.index) : nullptr;
        if (slot) vorn_io_store_object(slot, use.owner, use.attribute, object);
    }
    uses.clear();
}

// Reads one definition whose opening parenthesis has just been taken, up to and including the
// closing one. The order is identifier, domain name, creation, waiting references, contents. It
// returns null for an external identifier and the earlier object for a repeated one.
VornObject* TextReader::definition()
{
    // Objects are written inside the first object that uses them, so each level is one more call;
    // a file may claim any depth, this much is refused before the stack runs out.
    if (nesting >= kMaxNesting) fail("Objects nested too deep.");
    struct Level {
        int32_t& n;
        ~Level() { --n; }
    } nested{++nesting};
    // The depth inside this definition, so that skipBelow can leave it as a whole however deep the
    // scanner has gone.
    const int32_t level = scanner->depth;
    uint32_t oid = 0;
    // Set by both cases that go on past the switch; the others return or fail.
    std::vector<PendingUse>* waiting = nullptr;
    // Negative for a definition that came with a real OID.
    int32_t local = -1;
    switch (next()) {
        case kVtOid:
            oid = scanner->oid;
            // A repeated definition is skipped: the object read first keeps its OID and its uses.
            if (VornObject* known = vorn_find_by_oid(state->design, oid)) {
                VornEnvironment::message("Object <%s> already defined, skipping.", scanner->text.c_str());
                scanner->skipBelow(level);
                return known;
            }
            waiting = &byOid[oid];
            break;
        case kVtLocal: {
            local = scanner->intValue;
            auto known = locals.find(static_cast<uint32_t>(local));
            if (known != locals.end()) {
                VornEnvironment::message("Object <#%s> already defined, skipping.", scanner->text.c_str());
                scanner->skipBelow(level);
                return known->second;
            }
            // References that came before this definition are waiting under the local number, not
            // under the OID made next.
            waiting = &byLocal[static_cast<uint32_t>(local)];
            oid = index->newOID(state->design);
            break;
        }
        case kVtExternal:
            // An object of another design cannot be defined here, so its contents are passed over
            // and a slot that held the definition gets null.
            VornEnvironment::message("OID <%s> is an external reference, skipping.", scanner->text.c_str());
            scanner->skipBelow(level);
            return nullptr;
        default: fail("Object identifier missing.");
    }
    if (next() != kVtIdentifier) fail("Domain name missing.");
    VornDomain* domain = findDomain(state->design, scanner->text.c_str());
    if (!domain) {
        vorn_error(vorn_p21_errors(), "Unknown domain \"%s\".", scanner->text.c_str());
        vorn_io_abort();
    }
    // Created in state.design, which readDesignObject has already switched to the new design.
    VornObject* object = domain->create(state->design, 0);
    if (!object) {
        vorn_error(vorn_p21_errors(), "Could not create an object of \"%s\".", scanner->text.c_str());
        vorn_io_abort();
    }
    if (oid) object->setOID(oid);  // enters the design's identifier table too
    // Registered and handed to the waiting slots before the contents are read, so a reference
    // inside them back to this object is stored straight away.
    if (local >= 0) locals[static_cast<uint32_t>(local)] = object;
    fill(*waiting, object);
    switch (domain->nodeType()) {
        case kVornNodeEntity: attributes(domain, object, false); break;
        case kVornNodeSelect: attributes(domain, object, true); break;
        case kVornNodeAggregate: {
            auto* aggregate = dynamic_cast<VornAggregate*>(object);
            const std::vector<VornAttribute*>* list = domain->attributes();
            VornAttribute* element = list && !list->empty() ? list->front() : nullptr;
            if (!aggregate || !element) fail("bad type");
            // The token comes first and the aggregate grows after it, so an empty list stays at
            // size 0. Growing by one per value found also means that no size is taken on trust.
            for (uint32_t i = 0;; ++i) {
                const int32_t k = next();
                if (k == kVtClose) break;
                if (k == kVtEnd) fail("Closing parenthesis not found.");
                aggregate->size(i + 1, kVornEnd);
                value(aggregate->elementAddress(i), element, aggregate, i);
            }
            break;
        }
        // This kind has no contents to store, so anything up to the closing parenthesis is passed
        // over.
        case kVornNodeObject: scanner->skipBelow(level); break;
        default: fail("bad type");
    }
    return object;
}

// Reads name, colon and value until the closing parenthesis, in whatever order the names come. It
// serves entities, unions and the design object, and an attribute the text does not mention keeps
// the value it was created with.
void TextReader::attributes(VornDomain* domain, VornObject* owner, bool select)
{
    const int32_t level = scanner->depth;
    for (;;) {
        const int32_t k = next();
        if (k == kVtClose) return;
        if (k == kVtEnd) fail("Closing parenthesis not found.");
        // A token that is not a name is handled like an unknown name: reported, then passed over
        // with its value.
        VornAttribute* a = k == kVtIdentifier ? domain->findAttribute(scanner->text.c_str()) : nullptr;
        if (!a) {
            VornEnvironment::message("\"%s\" is not an attribute in \"%s\", skipping value", scanner->text.c_str(),
                                     domain->name() ? domain->name() : "");
            // Without a colon it is unclear where the next value starts, so the rest of this
            // object is given up and the read goes on behind it.
            if (next() != kVtColon) {
                scanner->skipBelow(level);
                return;
            }
            // skipValue works on the current token, so the value's first token has to be fetched
            // before it is called.
            next();
            scanner->skipValue();
            continue;
        }
        if (next() != kVtColon) {
            VornEnvironment::message("Separating colon missing.");
            scanner->skipBelow(level);
            return;
        }
        next();
        void* slot = nullptr;
        if (select) {
            // The member must be chosen before the slot is asked for.
            auto* u = dynamic_cast<VornUnion*>(owner);
            if (u && u->setAttribute(a)) slot = u->slotAddress(a, 0);
        } else {
            slot = a->slotAddress(owner);
        }
        if (slot)
            vorn_io_vorn()->readValue(state, slot, a, owner, 0);
        else
            scanner->skipValue();
    }
}

void TextReader::value(void* address, VornAttribute* attribute, VornObject* owner, uint32_t at)
{
    vorn_io_vorn()->readValue(state, address, attribute, owner, at);
}

// ---- Text handlers: reading ----

void problem(const char* what, VornAttribute* attribute)
{
    // Bad simple values are not fatal: the message names the attribute, the value is skipped so
    // that the scanner stands at the next item, and the calling handler stores its default.
    VornEnvironment::message("Problems reading %s in attribute \"%s\".", what, attrName(attribute));
    g_reader->scanner->skipValue();
}

void readInt(IORoot*, VornIOState*, void* address, VornAttribute* attribute, VornObject*, uint32_t)
{
    VornTextScanner* s = g_reader->scanner;
    int32_t v = 0;
    // A real is cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Infinite, undefined or too
    // large values such as 3e9 are kept from the cast, whose result would be undefined, and are
    // reported with 0 stored. $ gives 0 silently.
    if (s->kind == kVtInteger)
        v = s->intValue;
    else if (s->kind == kVtReal && std::isfinite(s->realValue) && std::fabs(s->realValue) < 2147483648.0)
        v = static_cast<int32_t>(s->realValue);
    else if (s->kind != kVtDollar)
        problem("integer", attribute);
    *static_cast<int32_t*>(address) = v;
}

double readNumber(VornAttribute* attribute)
{
    VornTextScanner* s = g_reader->scanner;
    // Shared by both widths; readFloat narrows the result. $ gives 0.0 without a message, any
    // other kind of token gives 0.0 with one.
    if (s->kind == kVtReal) return s->realValue;
    // From the text, so "-0" keeps its sign.
    if (s->kind == kVtInteger) return std::strtod(s->text.c_str(), nullptr);
    if (s->kind != kVtDollar) problem("real", attribute);
    return 0.0;
}

void readFloat(IORoot*, VornIOState*, void* address, VornAttribute* attribute, VornObject*, uint32_t)
{
    *static_cast<float*>(address) = static_cast<float>(readNumber(attribute));
}

void readDouble(IORoot*, VornIOState*, void* address, VornAttribute* attribute, VornObject*, uint32_t)
{
    *static_cast<double*>(address) = readNumber(attribute);
}

void readLogical(IORoot*, VornIOState*, void* address, VornAttribute* attribute, VornObject*, uint32_t)
{
    VornTextScanner* s = g_reader->scanner;
    auto* slot = static_cast<uint8_t*>(address);
    // The words are matched without regard to case.
    if (s->kind == kVtIdentifier) {
        const char* t = s->text.c_str();
        if (!strcasecmp(t, "TRUE"))
            *slot = 1;
        else if (!strcasecmp(t, "FALSE"))
            *slot = 0;
        else if (!strcasecmp(t, "UNKNOWN"))
            *slot = 2;
        else
            VornEnvironment::message("Unknown enum \"%s\" for boolean in attribute \"%s\".", t, attrName(attribute));
    } else if (s->kind == kVtInteger) {
        // 0 false, 1 true, anything else unknown: the bytes the writer would write.
        *slot = s->intValue == 0 ? 0 : s->intValue == 1 ? 1 : 2;
    } else {
        if (s->kind != kVtDollar) problem("boolean", attribute);
        *slot = 0;
    }
}

void readString(IORoot*, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner, uint32_t)
{
    VornTextScanner* s = g_reader->scanner;
    // Stays null for $ and for a token of the wrong kind. An empty string is copied like any
    // other, so the two remain distinct after a round trip.
    const char* text = nullptr;
    if (s->kind == kVtString)
        text = vorn_design_strdup(owner ? owner : state->design, s->text.c_str());
    else if (s->kind != kVtDollar)
        problem("string", attribute);
    *static_cast<const char**>(address) = text;
}

void readOid(IORoot*, VornIOState*, void* address, VornAttribute* attribute, VornObject*, uint32_t)
{
    VornTextScanner* s = g_reader->scanner;
    // The number is stored as a plain value and nothing is looked up, so an OID slot may name an
    // object that is never read. $ gives 0.
    uint32_t v = 0;
    if (s->kind == kVtOid)
        v = s->oid;
    else if (s->kind == kVtLocal)
        v = static_cast<uint32_t>(s->intValue);
    else if (s->kind == kVtExternal)
        v = s->externalOid;
    else if (s->kind != kVtDollar)
        problem("OID", attribute);
    *static_cast<uint32_t*>(address) = v;
}

// Takes a nested definition, a reference or $. Unlike the simple handlers it aborts on any other
// token, because what follows could no longer be matched to objects.
void readObject(IORoot*, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner, uint32_t at)
{
    TextReader* r = g_reader;
    VornTextScanner* s = r->scanner;
    // The address of an element may not outlast the next growth of its aggregate, so a waiting use
    // keeps only the index.
    const bool element = dynamic_cast<VornAggregate*>(owner) != nullptr;
    PendingUse use{owner, attribute, element ? nullptr : address, at};
    switch (s->kind) {
        case kVtOpen: {
            // The nested object is read to its end first and then stored, so slots inside it are
            // filled before the one that holds it.
            VornObject* object = r->definition();
            if (address) vorn_io_store_object(address, owner, attribute, object);
            return;
        }
        case kVtOid:
            // References may run ahead of their definition, as those from the design object do.
            // The slot is then noted, and fill completes it.
            if (VornObject* object = vorn_find_by_oid(state->design, s->oid))
                vorn_io_store_object(address, owner, attribute, object);
            else
                r->byOid[s->oid].push_back(use);
            return;
        case kVtLocal: {
            auto found = r->locals.find(static_cast<uint32_t>(s->intValue));
            if (found != r->locals.end())
                vorn_io_store_object(address, owner, attribute, found->second);
            else
                r->byLocal[static_cast<uint32_t>(s->intValue)].push_back(use);
            return;
        }
        case kVtExternal: {
            // The record is attached to the owner, so without one there is nowhere to keep it.
            if (!owner) return;
            auto* record = new VornExternal;
            // The scanner's text changes with the next token, so the name is copied for the owner.
            record->designName = vorn_design_strdup(owner, s->externalName.c_str());
            record->oid = static_cast<int32_t>(s->externalOid);
            record->attribute = attribute;
            record->index = static_cast<int32_t>(at);
            *static_cast<VornObject**>(address) = kVornUnresolved;
            vorn_add_external_ref(owner, record);
            return;
        }
        // Written directly as a null pointer, since there is no object to register with the owner.
        case kVtDollar: *static_cast<void**>(address) = nullptr; return;
        default: fail("Expecting an object type");
    }
}

// Block numbers an object identifier can carry (its bits above the block's local part).
constexpr uint32_t kMaxBlocks = uint32_t(1) << 20;

// The block table: "(" n "=" prefix ")" until ")".
void readOids(TextReader& r)
{
    VornTextScanner& s = *r.scanner;
    if (s.next() != kVtOids) fail("\"VORN_OIDS\" keyword missing.");
    if (s.next() != kVtOpen) fail("Opening paren missing.");
    for (;;) {
        int32_t k = s.next();
        if (k == kVtClose) return;
        if (k == kVtEnd) fail("Closing parenthesis not found.");
        // Taken after the first token of the entry, so that skipBelow leaves just this entry and
        // not the whole table.
        const int32_t level = s.depth;
        // The tests run left to right and each takes one token, so a bad entry stops at its first
        // wrong token. It costs only its own line, and reading goes on with the next.
        if (k != kVtOpen || s.next() != kVtInteger || s.intValue < 0 || s.next() != kVtEquals || s.next() != kVtHex) {
            vorn_error(vorn_p21_errors(), "Bad oid definition.");
            // A stray token outside parentheses has already been consumed, so there is nothing
            // more to leave.
            if (k == kVtOpen) s.skipBelow(level);
            continue;
        }
        const auto n = static_cast<uint32_t>(s.intValue);
        // An object identifier holds 20 bits of block number: a larger one names no block (and must not
        // size the table).
        if (n >= kMaxBlocks) {
            vorn_error(vorn_p21_errors(), "Bad oid definition: block %lu.", static_cast<unsigned long>(n));
            s.skipBelow(level);
            continue;
        }
        VornOIDBlock* block = nullptr;
        if (r.index->blockOfText(s.text.c_str(), &block)) {
            // Entries may come in any order or with gaps. If block 5 comes first, the map grows to
            // six places, and 0 to 4 hold kVornIONoBlock until their own lines supply them.
            if (n >= r.state->prefixMap.size()) r.state->prefixMap.resize(n + 1, kVornIONoBlock);
            r.state->prefixMap[n] = block->bits;
        } else {
            vorn_report_code(vorn_p21_errors(), 2011);
        }
        if (s.next() != kVtClose) fail("Closing paren missing.");
    }
}

VornDesign* readDesignObject(TextReader& r, const char* name)
{
    VornTextScanner& s = *r.scanner;
    if (s.next() != kVtDesign) fail("\"VORN_DESIGN\" keyword missing.");
    if (s.next() != kVtOpen) fail("Opening paren missing.");
    if (s.next() != kVtIdentifier) fail("Design domain missing.");
    // Searched in the design that read chose as the starting point, since the new design does not
    // exist yet.
    VornDomain* domain = vorn_find_in_schemas(s.text.c_str(), r.state->design);
    if (!domain) {
        vorn_error(vorn_p21_errors(), "Domain \"%s\" not found.", s.text.c_str());
        vorn_io_abort();
    }
    // Checked before creation, so a domain of another kind gets a message that names it.
    if (!isDesignDomain(domain)) {
        vorn_error(vorn_p21_errors(), "Domain \"%s\" is not a type of VornDesign.", s.text.c_str());
        vorn_io_abort();
    }
    auto* design = dynamic_cast<VornDesign*>(domain->createDefault());
    if (!design) fail("Could not create the design.");
    design->setName(name);
    // Switched before the attributes are read: objects nested in them are created in state.design
    // and looked up there by OID.
    r.state->design = design;
    design->beginRead();
    r.attributes(domain, design, false);
    return design;
}

void readObjects(TextReader& r)
{
    VornTextScanner& s = *r.scanner;
    if (s.next() != kVtObjects) fail("\"STEP_OBJECTS\" keyword missing.");
    if (s.next() != kVtOpen) fail("Opening paren missing.");
    for (;;) {
        const int32_t k = s.next();
        if (k == kVtClose) return;
        if (k == kVtEnd) fail("Closing parenthesis not found.");
        if (k != kVtOpen) fail("Must be an object definition.");
        // The result is not needed, as definition enters the object in the tables and fills the
        // slots that waited for it.
        r.definition();
    }
}

// References to objects the file never defines stay null; each such object is named once.
void reportUndefined(TextReader& r)
{
    // Room for one identifier as text, used again for each entry.
    char text[kVornOIDTextSize];
    // fill leaves an empty list behind, so an entry that still has uses belongs to an object that
    // never came.
    for (const auto& entry : r.byOid)
        if (!entry.second.empty())
            vorn_warning(vorn_p21_errors(), "Object %s is referred to but not defined.",
                         r.index->oidText(entry.first, text) ? text : "?");
    for (const auto& entry : r.byLocal)
        if (!entry.second.empty())
            vorn_warning(vorn_p21_errors(), "Object <#%u> is referred to but not defined.", entry.first);
}

}  // namespace

IOVorn::IOVorn()
{
    setHandlers(kVornNodeInt, &readInt, &writeInt);
    // Unlike the binary format, floats need their own pair here, because the number of digits
    // depends on the width.
    setHandlers(kVornNodeFloat, &readFloat, &writeFloat);
    setHandlers(kVornNodeBoolean, &readLogical, &writeLogical);
    setHandlers(kVornNodeLogical, &readLogical, &writeLogical);
    setHandlers(kVornNodeString, &readString, &writeString);
    setHandlers(kVornNodeOid, &readOid, &writeOid);
    setHandlers(kVornNodeDouble, &readDouble, &writeDouble);
    // One pair serves all the object kinds; the domain name in the text tells them apart.
    for (VornNodeType k = kVornNodeEntity; k <= kVornNodeObject; ++k) setHandlers(k, &readObject, &writeObjectSlot);
}

bool IOVorn::write(VornDesign* design, std::FILE* file)
{
    if (!design || !file) return false;
    VornIOState state;
    state.file = file;
    state.design = design;
    VornErrorFileTrace trace;
    trace.fileName.assign(design->name() ? design->name() : "");
    VornLocationScope scope(&trace);
    VornOIDIndex* index = vorn_oid_index();
    // The order matters: objects need OIDs before their blocks can be numbered, beginPass has to
    // come ahead of the numbering, and the numbering has to be finished before the table is
    // printed.
    index->assignDesignOIDs(design);
    const int32_t markSet = vorn_mark_begin();
    index->beginPass();
    markBlocks(index, design);
    TextWriter writer{&state, index, markSet};
    TextWriter* saved = g_writer;
    g_writer = &writer;
    bool ok = true;
    try {
        writer.out("Format = \"%s\"\n", kFormatName);
        writer.out("\nVORN_OIDS (\n");
        char prefix[kVornOIDTextSize];
        // Only blocks numbered in this pass are listed, with the same number that TextWriter::oid
        // prints in front of the dash.
        for (VornOIDBlock* b : index->blocks)
            if (index->isBlockMarked(b) && index->prefixText(b, prefix))
                writer.out("\t(%lu = %s)\n", static_cast<unsigned long>(b->passNumber / kVornOIDBlockSize), prefix);
        writer.out(")\n");
        VornDomain* domain = vorn_object_domain(design);
        if (!domain || !domain->isActive()) fail("Design domain missing.");
        // The reader has to find this domain before the new design exists, so it cannot be stored
        // in the design itself. The built-in design is exempt.
        if (vorn_object_design(domain) == design && design != vorn_find_design("divazizu3_0")) {
            vorn_error(vorn_p21_errors(), "Design \"%s\" contains its own domain.", design->name() ? design->name() : "");
            vorn_io_abort();
        }
        vorn_mark(design, markSet);
        // Stays raised through both sections, so the design's attributes are indented by one tab
        // and those of a top-level object by two.
        ++writer.depth;
        writer.out("\nVORN_DESIGN (%s", domain->name() ? domain->name() : "");
        writer.body(design, domain);
        writer.out("\n)\n");
        writer.out("\nSTEP_OBJECTS (\n");
        // Objects the design object refers to come first, then the rest in cursor order.
        for (VornAttribute* a : *domain->attributes()) {
            if (!a->isObjectType() || design->isExternalReference(a, 0)) continue;
            void* slot = a->slotAddress(design);
            VornObject* o = slot ? vorn_io_object_in(slot, design, a) : nullptr;
            // Leaves out what the objects section must not define: empty slots, unresolved
            // references and objects of other designs. Marked ones were printed inside the design
            // section or inside an earlier object here.
            if (!o || o == kVornUnresolved || vorn_object_design(o) != design || vorn_is_marked(o, markSet)) continue;
            writer.put('\t');
            // Passed without an owner on purpose: with the design as owner, TextWriter::object
            // would print another reference instead of the definition.
            writer.object(o, nullptr, nullptr, 0);
            writer.put('\n');
        }
        VornCursor cursor;
        cursor.traverse(design);
        // Whatever was printed inside another object is marked by now, so each remaining object is
        // printed once.
        while (VornObject* o = cursor.nextUnmarked(markSet)) {
            writer.put('\t');
            writer.object(o, nullptr, nullptr, 0);
            writer.put('\n');
        }
        writer.out("\n)\n");
        // Part of the try, so a write error that shows up only on flushing still gives false.
        if (std::fflush(file) != 0) vorn_io_abort();
    } catch (const VornIOAbort&) {
        ok = false;
    }
    // Reached after success and failure alike, so neither the writer pointer nor the mark set
    // outlives the call.
    g_writer = saved;
    vorn_mark_end(markSet);
    return ok;
}

// Prints one object without any of the sections. Objects of the same design that it refers to are
// printed inside it at their first mention, as in a full write. No block table goes with it, so
// the block numbers have meaning only within this output.
bool IOVorn::writeObject(std::FILE* file, VornObject* object)
{
    if (!file || !object) return false;
    VornIOState state;
    state.file = file;
    // May be null, for a design or an object that belongs to none. Nothing is numbered then, and
    // TextWriter::object prints a name or $ before it would need a block.
    state.design = vorn_object_design(object);
    VornOIDIndex* index = vorn_oid_index();
    if (state.design) index->assignDesignOIDs(state.design);
    const int32_t markSet = vorn_mark_begin();
    index->beginPass();
    // The whole design is numbered, not just this object, since the printing may reach any object
    // of it.
    if (state.design) markBlocks(index, state.design);
    TextWriter writer{&state, index, markSet};
    TextWriter* saved = g_writer;
    g_writer = &writer;
    bool ok = true;
    try {
        writer.put('\n');
        writer.object(object, nullptr, nullptr, 0);
        writer.out("\n\n");
    } catch (const VornIOAbort&) {
        ok = false;
    }
    g_writer = saved;
    vorn_mark_end(markSet);
    return ok;
}

VornDesign* IOVorn::read(std::FILE* file, const char* name)
{
    if (!file) return nullptr;
    VornIOState state;
    state.file = file;
    // The current design until readDesignObject replaces it; the design's domain is searched from
    // here.
    state.design = vorn_find_design("divazizu3_0");
    VornTextScanner scanner(&state, name);
    VornLocationScope scope(&scanner.trace);
    TextReader reader{&state, &scanner, vorn_oid_index(), {}, {}, {}};
    TextReader* saved = g_reader;
    g_reader = &reader;
    VornDesign* design = nullptr;
    try {
        // The sections are read in the order in which they are written. The table has to come
        // first, because the block numbers in later references rest on it.
        readOids(reader);
        design = readDesignObject(reader, name);
        readObjects(reader);
        // Must wait until all objects are read, as any later definition could still serve a
        // waiting slot.
        reportUndefined(reader);
        design->settleReadAttributes(name);
    } catch (const VornIOAbort&) {
        // The partly read design is not handed out.
        delete design;
        design = nullptr;
    }
    g_reader = saved;
    // Only a completely read design is brought to the end of its reading state.
    if (design) design->endRead();
    return design;
}

IOVorn* vorn_io_vorn()
{
    static IOVorn format;
    return &format;
}

VornDesign* vorn_vorntxt_read(VornInputStream* stream)
{
    return vorn_io_read_stream(vorn_io_vorn(), stream, "VORN text format only reads from FILE stream");
}

int32_t vorn_vorntxt_write(VornDesign* design, VornOutputStream* stream)
{
    return vorn_io_write_stream(vorn_io_vorn(), design, stream, "VORN text format only writes to FILE stream");
}

void vorn_native_text_startup(VornTypeRegistry&)
{
    vorn_format_set_handlers("vorntxt", &vorn_vorntxt_read, &vorn_vorntxt_write);
}
