// The native binary format: tagged object values, OIDs by file block number, big-endian numbers.
#include "vorn/io/VornNativeBinary.h"

#include <cstring>
#include <string>
#include <vector>

#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/vorn_mark.h"
#include "vorn/core/vorn_slot.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"

namespace {

// Writes a whole design as a stream of tagged values and rebuilds a design from such a stream.
// IOStandard::write emits a text line, the design's own record, then a record for each object no
// earlier record contains; a second mention of an object is only its OID. IOStandard::read
// consumes the same sequence, so writeBody and readBody must walk ioList in the same order, as no
// attribute name is stored. The handlers get no parameter for the OID index, the mark set or the
// nesting depth; these travel in g_context, which must be set before bytes move.
constexpr const char* kFormatName = "standard_3.0";
// A null string: an empty one has length 0, so null stays distinct from it.
constexpr uint32_t kNullLength = 0xFFFFFFFFu;

// The byte in front of an OID or object value; the numbers are part of the stored format. 1 and 2
// introduce OIDs, 3 to 8 object values, and getOid and readObjectValue each fail on a number
// outside their own group.
enum : uint8_t {
    kTagKnownBlock = 1,
    kTagNewBlock = 2,
    kTagNull = 3,
    kTagDefinition = 4,
    kTagDefinitionOfAttribute = 5,
    // Accepted when reading, with the same layout as kTagOtherDesign; writeObjectValue emits only
    // the latter.
    kTagOtherDesignOld = 6,
    kTagOtherDesign = 7,
    kTagWritten = 8,
};

// Reports the text, then unwinds to the VornIOAbort handler in IOStandard::write or read. Whatever
// a function in between must undo has to sit in a destructor.
[[noreturn]] void fail(const char* text)
{
    vorn_error(vorn_p21_errors(), "%s", text);
    vorn_io_abort();
}

// What one read or write shares beyond the state that handlers receive. It lives on the stack of
// IOStandard::write or read, and markSet is filled in only when writing.
struct Context {
    VornIOState* state;
    VornOIDIndex* index;
    int32_t markSet = 0;
    int32_t depth = 0;  // objects being read inside one another
};

// Objects are written inside the first object that refers to them, so reading nests one call per
// level. A file may claim any depth; beyond this one it is refused before the stack runs out.
constexpr int32_t kMaxNesting = 1000;

// One level of nesting for the lifetime of the scope; refuses the file past kMaxNesting.
struct NestingScope {
    // Takes one level or fails; the destructor gives it back, also when an exception passes
    // through.
    NestingScope();
    ~NestingScope();
};

// Global because the handler signature has no room for it. ContextScope sets it, and outside a
// read or write it is null.
Context* g_context = nullptr;

// ---- Bytes ----

void putBytes(const void* bytes, size_t n)
{
    // A short write aborts at once, so no caller has to test for one.
    if (n && std::fwrite(bytes, 1, n, g_context->state->file) != n) vorn_io_abort();
}

void putByte(uint8_t b) { putBytes(&b, 1); }

// Shifts put the most significant byte first whatever the machine's own order: 0x01020304 becomes
// the bytes 01 02 03 04.
void put32(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    putBytes(b, 4);
}

// High half first, the order in which get64 takes the halves back.
void put64(uint64_t v)
{
    put32(uint32_t(v >> 32));
    put32(uint32_t(v));
}

// A length, then the bytes without a terminator. Null is the length kNullLength with no bytes
// after it, while an empty string is the length 0.
void putString(const char* text)
{
    if (!text) {
        put32(kNullLength);
        return;
    }
    const size_t n = std::strlen(text);
    put32(static_cast<uint32_t>(n));
    putBytes(text, n);
}

// Reports a short read instead of failing, so each caller can give its own message.
bool getBytes(void* bytes, size_t n) { return std::fread(bytes, 1, n, g_context->state->file) == n; }

uint8_t getByte()
{
    uint8_t b = 0;
    if (!getBytes(&b, 1)) fail("IO error or EOF");
    return b;
}

uint32_t get32()
{
    uint8_t b[4];
    if (!getBytes(b, 4)) fail("IO error or EOF");
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint64_t get64()
{
    // Read in a statement of its own: inside one expression the two get32 calls could run in
    // either order and swap the halves. The 64-bit type also makes the shift by 32 defined.
    const uint64_t high = get32();
    return high << 32 | get32();
}

// The text, or null for the null length; a short read ends the read.
const char* getString(VornObject* owner)
{
    const uint32_t n = get32();
    if (n == kNullLength) return nullptr;
    std::string text;
    // The text grows chunk by chunk, so a length the file cannot back fails at the first short
    // read instead of claiming its memory up front. A length of 5000 is read as 4096 bytes and
    // then 904.
    char chunk[4096];
    for (uint32_t left = n; left;) {
        const uint32_t take = left < sizeof chunk ? left : sizeof chunk;
        if (!getBytes(chunk, take)) fail("IO error or EOF reading string");
        text.append(chunk, take);
        left -= take;
    }
    // The copy is made for the owner, or for the current design when there is none; the local
    // string ends with this call.
    return vorn_design_strdup(owner ? owner : g_context->state->design, text.c_str());
}

// ---- OIDs ----

void putOid(uint32_t oid)
{
    if (!oid) {
        putByte(kTagKnownBlock);
        put32(0);
        return;
    }
    VornOIDIndex* index = g_context->index;
    VornOIDBlock* b = index->blockOf(oid);
    if (!b) fail("Corrupted Object Identifier");
    // The low bits number the object within its block, the bits above them choose the block.
    const uint32_t local = oid & (kVornOIDBlockSize - 1);
    // A block already introduced in this pass needs only its number and the local part. In getOid
    // the value 0x1005 means the second block introduced, local number 5.
    if (index->isBlockMarked(b)) {
        putByte(kTagKnownBlock);
        put32(b->passNumber | local);
        return;
    }
    // First use of the block in this pass: the whole prefix goes out, with the 12-bit local number
    // packed into bytes 18 and 19. Local 0x2A5 puts 2 into the low half of byte 18 and A5 into
    // byte 19.
    index->markBlock(b);
    // A copy, because the block's own prefix must not take on the number of one object.
    VornOIDPrefix record = b->prefix;
    record[18] = uint8_t((record[18] & 0xF0) | (local >> 8));
    record[19] = uint8_t(local & 0xFF);
    putByte(kTagNewBlock);
    putBytes(record.data(), record.size());
}

// Turns a stored OID into one that is valid in this process, where the block may have other bits
// than it had when written. Each OID must be read in stored order and none skipped, since new
// blocks get their numbers by order of appearance.
uint32_t getOid()
{
    std::vector<uint32_t>& map = g_context->state->prefixMap;
    const uint8_t tag = getByte();
    if (tag == kTagKnownBlock) {
        const uint32_t v = get32();
        // The OID 0 of a file that introduced no block stays 0.
        if (v == 0 && map.empty()) return 0;
        // A number at or past the end of the map names a block that has not been introduced yet.
        if ((v >> 12) >= map.size()) fail("Bad Object Identifier.");
        return map[v >> 12] | (v & (kVornOIDBlockSize - 1));
    }
    if (tag != kTagNewBlock) fail("Could not read object identifier.");
    VornOIDPrefix prefix;
    if (!getBytes(prefix.data(), prefix.size())) fail("IO error or EOF reading OID");
    // The local number is taken out first and its 12 bits are then cleared, so that the index is
    // asked for the same prefix whichever object of the block came first.
    const uint32_t local = uint32_t(prefix[18] & 0x0F) << 8 | prefix[19];
    prefix[18] &= 0xF0;
    prefix[19] = 0;
    VornOIDBlock* b = g_context->index->block(prefix);
    if (!b) fail("Could not read object identifier.");
    // The position in the map is the block number that later references use: the first block
    // introduced is 0, the next 1.
    map.push_back(b->bits);
    return b->bits | local;
}

// ---- Object values: writing ----

const std::vector<VornAttribute*>& ioList(VornDomain* domain)
{
    // Stands in for a null or inactive domain, or one without a list, so callers can loop over the
    // result without a test.
    static const std::vector<VornAttribute*> none;
    const std::vector<VornAttribute*>* list = domain && domain->isActive() ? domain->ioAttributes() : nullptr;
    return list ? *list : none;
}

void writeBody(IOStandard* format, VornObject* object, VornDomain* domain);

// Tries the forms in a fixed order: null, unresolved reference, value without a design, object of
// another design, object already written, and last the full definition. Only the last one writes
// contents, and it can come back here through the handlers.
void writeObjectValue(IOStandard* format, VornObject* value, VornObject* owner, VornAttribute* attribute, uint32_t at)
{
    if (!value) {
        putByte(kTagNull);
        return;
    }
    // kVornUnresolved is a marker and not an object, so it has to be caught before the value is
    // asked for its design. The reference itself is kept in a record found by owner, attribute and
    // index, and goes out again as it was recorded.
    if (value == kVornUnresolved) {
        VornExternal* record = owner ? vorn_find_external_ref(owner, attribute, static_cast<int32_t>(at)) : nullptr;
        if (!record) fail("Could not find unresolved reference.");
        putByte(kTagOtherDesign);
        putString(record->designName ? record->designName : "");
        putOid(static_cast<uint32_t>(record->oid));
        return;
    }
    VornDesign* home = vorn_object_design(value);
    if (!home) {
        // A design belongs to no other design, so it arrives here and is written by name with OID
        // 0.
        if (auto* design = dynamic_cast<VornDesign*>(value)) {
            putByte(kTagOtherDesign);
            putString(design->name() ? design->name() : "");
            putOid(0);
            return;
        }
        VornDomain* ownerDomain = attribute ? attribute->owner() : nullptr;
        vorn_warning(vorn_p21_errors(), "%s.%s: Deleted or non-persistant object, written as NULL.",
                     attribute ? (ownerDomain && ownerDomain->name() ? ownerDomain->name() : "") : "<Unknown Field>",
                     attribute && attribute->name() ? attribute->name() : "");
        putByte(kTagNull);
        return;
    }
    VornIOState* state = g_context->state;
    // Objects of another design are only named, by design and OID, and their contents stay out.
    if (home != state->design) {
        putByte(kTagOtherDesign);
        putString(home->name() ? home->name() : "");
        putOid(g_context->index->assignOID(value));
        return;
    }
    const int32_t markSet = g_context->markSet;
    if (vorn_is_marked(value, markSet)) {
        putByte(kTagWritten);
        putOid(value->oid());
        return;
    }
    // Marked before the body is written: an object that refers back to itself, directly or through
    // others, then finds the mark and writes kTagWritten instead of recursing forever.
    vorn_mark(value, markSet);
    VornDomain* domain = vorn_object_domain(value);
    if (!domain || !domain->isActive()) fail("Unknown object type.");
    VornDomain* expected = attribute ? attribute->domain() : nullptr;
    // The domain can be left out when it is the one the attribute declares, for the reader takes
    // it from there. If it belongs to this design and is still unwritten, it has to be written out
    // now instead.
    if (expected == domain && (vorn_object_design(domain) != state->design || vorn_is_marked(domain, markSet))) {
        putByte(kTagDefinitionOfAttribute);
    } else {
        putByte(kTagDefinition);
        // The domain is an object value like any other: a reference if it lives in another design
        // or is already written, otherwise a complete definition nested at this point.
        writeObjectValue(format, domain, nullptr, nullptr, 0);
    }
    // The OID precedes the body because readBody has to register the object before reading
    // anything that may refer to it.
    putOid(g_context->index->assignOID(value));
    writeBody(format, value, domain);
}

void writeBody(IOStandard* format, VornObject* object, VornDomain* domain)
{
    VornIOState* state = g_context->state;
    const std::vector<VornAttribute*>& list = ioList(domain);
    switch (domain->nodeType()) {
        case kVornNodeEntity:
        case kVornNodeDesign:
            for (VornAttribute* a : list) {
                void* slot = a->slotAddress(object);
                // An attribute without a slot still writes a value, taken from the scratch slot.
                // Leaving it out would shift every value after it, as the reader counts on one
                // value per listed attribute.
                if (!slot) slot = vorn_scratch_slot();
                format->writeValue(state, slot, a, object, 0);
            }
            return;
        case kVornNodeSelect: {
            auto* u = dynamic_cast<VornUnion*>(object);
            VornAttribute* member = u ? u->attribute : nullptr;
            if (!member) {
                put32(0);
                return;
            }
            // Positions count from 1, since 0 is stored for a union with no member set: the second
            // attribute of the list is written as 2. A member that is not the listed object itself
            // still matches by name.
            uint32_t position = 0;
            for (uint32_t i = 0; i < list.size() && !position; ++i)
                if (list[i] == member || (list[i]->name() && member->name() && !std::strcmp(list[i]->name(), member->name())))
                    position = i + 1;
            if (!position) fail("Unknown type for OR Attribute.");
            put32(position);
            format->writeValue(state, u->slotAddress(member, 0), list[position - 1], u, 0);
            return;
        }
        case kVornNodeAggregate: {
            auto* aggregate = dynamic_cast<VornAggregate*>(object);
            VornAttribute* element = list.empty() ? nullptr : list.front();
            // Without an aggregate or an element attribute the count is written as 0, so the
            // reader expects no elements.
            const uint32_t n = aggregate && element ? aggregate->count() : 0;
            put32(n);
            for (uint32_t i = 0; i < n; ++i) format->writeValue(state, aggregate->elementAddress(i), element, aggregate, i);
            return;
        }
        case kVornNodeObject: return;
        default: fail("Unknown object type.");
    }
}

// ---- Object values: reading ----

VornObject* lookUp(const char* name, uint32_t oid)
{
    // A null or empty name means the current design, and an oid of 0 means the design itself. A
    // miss aborts, so the result is never null.
    VornDesign* design = name && *name ? vorn_find_design(name) : g_context->state->design;
    VornObject* object = !design ? nullptr : oid ? vorn_find_by_oid(design, oid) : design;
    if (!object) {
        vorn_error(vorn_p21_errors(), "Could not resolve reference to \"%s\" #%d.", name ? name : "",
                   static_cast<int>(oid));
        vorn_io_abort();
    }
    return object;
}

// Creates the object and fills it from the bytes writeBody produced. The kind is checked before
// anything is created, and a design is not accepted here because IOStandard::read builds it
// itself.
VornObject* readBody(IOStandard* format, VornDomain* domain, uint32_t oid)
{
    VornIOState* state = g_context->state;
    const std::vector<VornAttribute*>& list = ioList(domain);
    const VornNodeType kind = domain->nodeType();
    if (kind != kVornNodeEntity && kind != kVornNodeSelect && kind != kVornNodeAggregate && kind != kVornNodeObject)
        fail("Unknown object type.");
    VornObject* object = domain->create(state->design, 0);
    if (!object) fail("Could not create object.");
    // Done before the body is read, because a kTagWritten inside the body may already refer to
    // this object and is looked up by OID.
    if (oid) object->setOID(oid);  // enters the design's identifier table too
    switch (kind) {
        case kVornNodeEntity:
            for (VornAttribute* a : list) {
                // The value is read even when there is no slot for it; otherwise its bytes would
                // be taken for the next attribute.
                void* slot = a->slotAddress(object);
                format->readValue(state, slot ? slot : vorn_scratch_slot(), a, object, 0);
            }
            break;
        case kVornNodeSelect: {
            // The 1-based position from writeBody: 0 leaves the union unset, 2 selects list[1].
            // The member has to be set before the union is asked for its slot.
            const uint32_t position = get32();
            if (!position) break;
            if (position > list.size()) fail("Unknown type for OR Attribute.");
            auto* u = dynamic_cast<VornUnion*>(object);
            VornAttribute* member = list[position - 1];
            if (!u || !u->setAttribute(member)) fail("Unknown type for OR Attribute.");
            format->readValue(state, u->slotAddress(member, 0), member, u, 0);
            break;
        }
        case kVornNodeAggregate: {
            const uint32_t n = get32();
            auto* aggregate = dynamic_cast<VornAggregate*>(object);
            VornAttribute* element = list.empty() ? nullptr : list.front();
            // A count of 0 is accepted without an element attribute, as writeBody stores 0 in that
            // case.
            if (!aggregate || (n && !element)) fail("Unknown object type.");
            // Grown as elements arrive: a count the file cannot back costs no memory up front.
            for (uint32_t i = 0; i < n; ++i) {
                aggregate->size(i + 1, kVornEnd);
                format->readValue(state, aggregate->elementAddress(i), element, aggregate, i);
            }
            break;
        }
        default: break;
    }
    return object;
}

NestingScope::NestingScope()
{
    // Level 1000 still passes, level 1001 is refused.
    if (++g_context->depth <= kMaxNesting) return;
    // Taken back by hand, because the destructor does not run for an object whose constructor
    // throws.
    --g_context->depth;
    fail("Objects nested too deep.");
}

NestingScope::~NestingScope() { --g_context->depth; }

// Reads one value, stores it when there is a slot, and returns the object. It calls itself for a
// domain and, through readBody and the handlers, for nested objects. Top-level records and domains
// come without slot, owner or attribute.
VornObject* readObjectValue(IOStandard* format, void* slot, VornObject* owner, VornAttribute* attribute, uint32_t at)
{
    NestingScope nesting;
    const uint8_t tag = getByte();
    VornObject* object = nullptr;
    switch (tag) {
        case kTagNull: break;
        case kTagDefinition:
        case kTagDefinitionOfAttribute: {
            VornDomain* domain = nullptr;
            if (tag == kTagDefinition) {
                domain = dynamic_cast<VornDomain*>(readObjectValue(format, nullptr, nullptr, nullptr, 0));
                if (!domain) fail("Unknown object type.");
            } else {
                // This tag stores no domain, so it makes sense only where an attribute can supply
                // one.
                if (!attribute) fail("Domain not specified.");
                domain = attribute->domain();
                if (!domain) fail("Domain not specified.");
            }
            // The OID lies between the domain and the body; as an argument it is taken before
            // readBody reads anything.
            object = readBody(format, domain, getOid());
            break;
        }
        case kTagOtherDesignOld:
        case kTagOtherDesign: {
            const char* name = getString(owner);
            const uint32_t oid = getOid();
            // With a place to keep it, the reference is recorded rather than looked up, so the
            // other design need not be in memory. The slot gets kVornUnresolved, and the early
            // return keeps the store at the end from replacing that with null.
            if (attribute && owner && slot) {
                auto* record = new VornExternal;
                record->designName = name ? name : vorn_design_strdup(owner, "");
                record->oid = static_cast<int32_t>(oid);
                record->attribute = attribute;
                record->index = static_cast<int32_t>(at);
                *static_cast<VornObject**>(slot) = kVornUnresolved;
                vorn_add_external_ref(owner, record);
                return nullptr;
            }
            // With no slot to fill later the object is needed at once, as it is for a domain, so a
            // failed lookup ends the read.
            object = lookUp(name, oid);
            break;
        }
        case kTagWritten: {
            const uint32_t oid = getOid();
            object = vorn_find_by_oid(g_context->state->design, oid);
            if (!object) {
                vorn_error(vorn_p21_errors(), "Could not resolve reference to \"%s\" #%d.", "", static_cast<int>(oid));
                vorn_io_abort();
            }
            break;
        }
        default: fail("Unknown object marker.");
    }
    if (slot) vorn_io_store_object(slot, owner, attribute, object);
    return object;
}

// ---- Handlers ----

void writeInt(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    // Moved as a raw bit pattern, because floats share this handler: 1.0f goes out as 3F 80 00 00.
    uint32_t v;
    std::memcpy(&v, address, 4);
    put32(v);
}

void readInt(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    const uint32_t v = get32();
    std::memcpy(address, &v, 4);
}

void writeDouble(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    // The bit pattern again, so no digit is lost: 1.0 goes out as 3F F0 followed by six zero
    // bytes.
    uint64_t v;
    std::memcpy(&v, address, 8);
    put64(v);
}

void readDouble(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    const uint64_t v = get64();
    std::memcpy(address, &v, 8);
}

void writeLogical(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    const uint8_t v = *static_cast<uint8_t*>(address);
    // 0 and 1 are kept, and every other byte is stored as 2.
    putByte(v <= 1 ? v : 2);
}

void readLogical(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    *static_cast<uint8_t*>(address) = getByte();
}

void writeStringValue(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    putString(*static_cast<const char**>(address));
}

void readStringValue(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject* owner, uint32_t)
{
    *static_cast<const char**>(address) = getString(owner);
}

void writeOidValue(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    putOid(*static_cast<uint32_t*>(address));
}

void readOidValue(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    *static_cast<uint32_t*>(address) = getOid();
}

void writeObject(IORoot* format, VornIOState*, void* address, VornAttribute* attribute, VornObject* owner, uint32_t at)
{
    writeObjectValue(static_cast<IOStandard*>(format), vorn_io_object_in(address, owner, attribute), owner, attribute,
                     at);
}

void readObject(IORoot* format, VornIOState*, void* address, VornAttribute* attribute, VornObject* owner, uint32_t at)
{
    readObjectValue(static_cast<IOStandard*>(format), address, owner, attribute, at);
}

// Sets the current context for a read or write and restores the previous one on exit.
struct ContextScope {
    explicit ContextScope(Context* c) : saved(g_context) { g_context = c; }
    ~ContextScope() { g_context = saved; }
    Context* saved;
};

}  // namespace

IOStandard::IOStandard()
{
    setHandlers(kVornNodeInt, &readInt, &writeInt);
    // A float is four bytes like an integer and keeps its bits, so it needs no handler of its own.
    setHandlers(kVornNodeFloat, &readInt, &writeInt);
    setHandlers(kVornNodeBoolean, &readLogical, &writeLogical);
    setHandlers(kVornNodeLogical, &readLogical, &writeLogical);
    setHandlers(kVornNodeString, &readStringValue, &writeStringValue);
    setHandlers(kVornNodeOid, &readOidValue, &writeOidValue);
    setHandlers(kVornNodeDouble, &readDouble, &writeDouble);
    // One pair serves all the object kinds, as the tag and the domain in the stream tell them
    // apart.
    for (VornNodeType k = kVornNodeEntity; k <= kVornNodeObject; ++k) setHandlers(k, &readObject, &writeObject);
}

bool IOStandard::write(VornDesign* design, std::FILE* file)
{
    if (!design || !file) return false;
    // Earlier output that cannot be flushed ends the call here, before a mark set is opened that
    // would have to be closed.
    if (std::fflush(file) != 0) return false;
    VornIOState state;
    state.file = file;
    state.design = design;
    Context context{&state, vorn_oid_index()};
    ContextScope current(&context);
    // Gives the design's objects their OIDs before any reference to them is written.
    context.index->assignDesignOIDs(design);
    VornErrorFileTrace trace;
    trace.fileName.assign(design->name() ? design->name() : "");
    VornLocationScope scope(&trace);
    // The set has to be closed at the end whether or not the write succeeds, so the steps that
    // raise VornIOAbort are kept inside the try.
    context.markSet = vorn_mark_begin();
    context.index->beginPass();
    bool ok = true;
    try {
        if (std::fprintf(file, "Format = \"%s\"\n", kFormatName) < 0) vorn_io_abort();
        VornDomain* domain = vorn_object_domain(design);
        if (!domain || !domain->isActive()) fail("Unknown object type.");
        VornDesign* domainHome = vorn_object_design(domain);
        // The reader looks this domain up before the new design exists, so it has to come from
        // another design that is already in memory.
        if (domainHome == design) {
            vorn_error(vorn_p21_errors(), "The domain of [%s] must be in a different design",
                       design->name() ? design->name() : "");
            vorn_io_abort();
        }
        vorn_mark(design, context.markSet);
        // The design's record is laid out by hand: a 1 for a further record, the definition tag,
        // its domain as a reference into another design, then the body. It carries no OID, and
        // read expects none.
        putByte(1);
        putByte(kTagDefinition);
        putByte(kTagOtherDesign);
        putString(domainHome && domainHome->name() ? domainHome->name() : "");
        putOid(context.index->assignOID(domain));
        writeBody(this, design, domain);
        VornCursor cursor;
        cursor.traverse(design);
        // Objects written inside earlier ones carry the mark by now, so the cursor yields just
        // those that nothing written so far has reached.
        while (VornObject* object = cursor.nextUnmarked(context.markSet)) {
            putByte(1);
            writeObjectValue(this, object, nullptr, nullptr, 0);
        }
        // Flushed inside the try, so that an error the stream buffer has held back still makes the
        // result false.
        if (std::fflush(file) != 0) vorn_io_abort();
    } catch (const VornIOAbort&) {
        ok = false;
    }
    vorn_mark_end(context.markSet);
    return ok;
}

VornDesign* IOStandard::read(std::FILE* file, const char* name)
{
    if (!file) return nullptr;
    VornIOState state;
    state.file = file;
    // Acts as the current design until the new one exists: strings read without an owner are
    // allocated in it, and an empty design name means it.
    state.design = vorn_find_design("divazizu3_0");
    Context context{&state, vorn_oid_index()};
    ContextScope current(&context);
    VornErrorFileTrace trace;
    trace.fileName.assign(name ? name : "");
    VornLocationScope scope(&trace);
    VornDesign* design = nullptr;
    try {
        int c;
        // Passes over the text line in front: the first byte with value 1 starts the design's
        // record.
        while ((c = std::getc(file)) != EOF && c != 1) {
        }
        if (c == EOF) return nullptr;
        if (getByte() != kTagDefinition) fail("Unknown object marker.");
        auto* domain = dynamic_cast<VornDomain*>(readObjectValue(this, nullptr, nullptr, nullptr, 0));
        if (!domain) fail("Could not find the design's domain.");
        design = dynamic_cast<VornDesign*>(domain->createDefault());
        if (!design) fail("Could not find the design's domain.");
        design->setName(name);
        // Must change before the attributes are read, as readBody creates objects in state.design
        // and kTagWritten is looked up there.
        state.design = design;
        design->beginRead();
        // The counterpart of the writeBody call for the design: the same list in the same order,
        // with the scratch slot for attributes that have none.
        for (VornAttribute* a : ioList(domain)) {
            void* slot = a->slotAddress(design);
            readValue(&state, slot ? slot : vorn_scratch_slot(), a, design, 0);
        }
        while ((c = std::getc(file)) == 1) readObjectValue(this, nullptr, nullptr, nullptr, 0);
        design->settleReadAttributes(name);
    } catch (const VornIOAbort&) {
        // The partly read design is not handed out.
        delete design;
        return nullptr;
    }
    design->endRead();
    return design;
}

IOStandard* vorn_io_standard()
{
    static IOStandard format;
    return &format;
}

VornDesign* vorn_vornbin_read(VornInputStream* stream)
{
    return vorn_io_read_stream(vorn_io_standard(), stream, "VORN binary format can only read from FILE stream");
}

int32_t vorn_vornbin_write(VornDesign* design, VornOutputStream* stream)
{
    return vorn_io_write_stream(vorn_io_standard(), design, stream, "VORN binary format can only write to FILE stream");
}

void vorn_native_binary_startup(VornTypeRegistry&)
{
    vorn_format_set_handlers("vornbin", &vorn_vornbin_read, &vorn_vornbin_write);
}
