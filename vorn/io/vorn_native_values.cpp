// Value handlers shared by the native formats: the refusing defaults and the conversion handlers.
#include "vorn/io/vorn_native_values.h"

#include <cstring>

#include "vorn/core/VornMessage.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_enum.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/design_file_io.h"
#include "vorn/io/VornOutputStream.h"

// Leaves by exception, so code after a call to this is not reached; the checks below rely on that.
void vorn_io_abort() { throw VornIOAbort{}; }

// One 8-byte buffer serves all conversions, so its content holds only until the next one starts.
void* vorn_io_scratch()
{
    alignas(8) static unsigned char scratch[8];
    return scratch;
}

// A missing attribute gives kind 0. setHandlers refuses that kind, so it keeps the refusing
// handler set by the constructor.
VornNodeType vorn_io_kind(VornAttribute* attribute) { return attribute ? attribute->nodeType() : 0; }

namespace {

// Entity fields hold an object as the attribute's class, aggregate elements and select values as
// its VornObject part.
bool holdsClassPointer(VornObject* owner)
{
    VornDomain* d = owner ? vorn_object_domain(owner) : nullptr;
    const VornNodeType k = d ? d->nodeType() : 0;
    // An owner without a domain has k = 0 and so counts as an entity; a null owner does not.
    return owner && k != kVornNodeAggregate && k != kVornNodeSelect;
}

}  // namespace

// Reads the slot as a raw pointer first, because its real static type depends on the owner. Only
// an entity's field needs the way back from the class pointer to the VornObject part.
VornObject* vorn_io_object_in(void* slot, VornObject* owner, VornAttribute* attribute)
{
    void* value = *static_cast<void**>(slot);
    // Null and the unresolved marker pass through unchanged: neither points to an object that a
    // cast could work on.
    if (!value || value == static_cast<void*>(kVornUnresolved) || !attribute || !holdsClassPointer(owner))
        return static_cast<VornObject*>(value);
    VornTypePtr* type = attribute->valueType();
    VornType* t = type ? vorn_type_get(type) : nullptr;
    return t && t->castFunction() ? t->castToObject(value) : static_cast<VornObject*>(value);
}

// Mirror of vorn_io_object_in. Both must decide by holdsClassPointer, or a pointer stored as one
// type would be read back as the other.
void vorn_io_store_object(void* slot, VornObject* owner, VornAttribute* attribute, VornObject* object)
{
    if (attribute && object && holdsClassPointer(owner)) {
        VornTypePtr* type = attribute->valueType();
        *static_cast<void**>(slot) = type ? vorn_cast(object, type) : object;
    } else {
        *static_cast<VornObject**>(slot) = object;
    }
}

namespace {

const char* orText(const char* text, const char* fallback) { return text ? text : fallback; }

const char* typeName(VornTypePtr* handle, const char* fallback)
{
    VornType* t = handle ? vorn_type_get(handle) : nullptr;
    return t ? t->name() : fallback;
}

// The fallback covers a null owner, an owner without a domain and a domain without a name, so a
// message always has text to print.
const char* ownerName(VornObject* owner, const char* fallback)
{
    VornDomain* d = owner ? vorn_object_domain(owner) : nullptr;
    return d && d->name() ? d->name() : fallback;
}

const char* domainTypeName(VornAttribute* attribute, const char* fallback)
{
    VornDomain* d = attribute ? attribute->domain() : nullptr;
    return d && d->type() ? d->type()->name() : fallback;
}

// Reports the refusal as message 2060 and then throws, so a handler never returns as if the value
// had been passed on. The three fallback texts differ between reading and writing.
void unsupported(VornAttribute* attribute, VornObject* owner, const char* noType, const char* noObject,
                 const char* noName)
{
    VornDomain* declared = attribute ? attribute->declaring()->domain() : nullptr;
    vorn_report_code(vorn_p21_errors(), 2060, domainTypeName(attribute, noType), ownerName(owner, noObject),
                     attribute ? orText(attribute->name(), noName) : noName,
                     declared ? static_cast<int>(declared->nodeType()) : 0);
    vorn_io_abort();
}

void readUnsupported(IORoot*, VornIOState*, void*, VornAttribute* attribute, VornObject* owner, uint32_t)
{
    unsupported(attribute, owner, "<Null-Type>", "<Null-Object>", "Null-Name");
}

void writeUnsupported(IORoot*, VornIOState*, void*, VornAttribute* attribute, VornObject* owner, uint32_t)
{
    unsupported(attribute, owner, "<no-type>", "<no-object>", "<no-name>");
}

// One handler pair per (target, carrier) conversion of the table.
template <VornTypePtr* Target, VornTypePtr* Carrier>
void readConverted(IORoot* format, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner,
                   uint32_t)
{
    // The index is not passed on: readAs calls the carrier's handler with 0. The types are
    // template arguments, so each conversion is a plain function that fits the handler table.
    format->readAs(state, address, owner, attribute, Target, Carrier);
}

template <VornTypePtr* Source, VornTypePtr* Carrier>
void writeConverted(IORoot* format, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner,
                    uint32_t)
{
    // Here the first type is that of the slot in memory, and the carrier is what the file
    // receives.
    format->writeAs(state, address, owner, attribute, Source, Carrier);
}

// The enumeration handlers find their type only through the attribute, so they stop here before
// using a null one.
void needAttribute(VornAttribute* attribute)
{
    if (attribute) return;
    vorn_report_code(vorn_p21_errors(), 2042);
    vorn_io_abort();
}

// An enumeration travels as its name: the format's string handler reads the text, and the
// attribute's type turns it into an ordinal.
void readEnum(IORoot* format, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner,
              uint32_t index)
{
    needAttribute(attribute);
    const char* name = nullptr;
    format->readHandler(kVornNodeString)(format, state, &name, attribute, owner, index);
    // The type is looked up at first use. If it is still unknown afterwards, the text has been
    // read from the input but the slot is left as it was.
    if (!attribute->typeRef) attribute->resolveType();
    // A null name, as from an unset value, is stored as ordinal -1.
    const int32_t ordinal = name ? attribute->enumValue(name) : -1;
    if (attribute->typeRef) vorn_enum_put(address, attribute->typeRef, ordinal);
}

// Reverse of readEnum: the ordinal in the slot becomes a name, written by the string handler.
// Without a type the name is null, and the handler is still called with it.
void writeEnum(IORoot* format, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner,
               uint32_t index)
{
    needAttribute(attribute);
    if (!attribute->typeRef) attribute->resolveType();
    VornTypePtr* type = attribute->typeRef;
    const char* name = type ? vorn_enum_name(vorn_enum_get(address, type), type) : nullptr;
    format->writeHandler(kVornNodeString)(format, state, &name, attribute, owner, index);
}

// The compiled slot's type and the domain's: the slot is converted, the file holds the domain's kind.
struct Mismatch {
    // Type of the compiled field, taken from typeAttr; null when the attribute has none.
    VornTypePtr* slotType;
    // Type the attribute's domain declares, which is the one the file holds.
    VornTypePtr* domainType;
};

// Reports the two types and hands them back for the conversion. Unlike unsupported it does not
// throw, so the value is still converted. A type left null makes readAs or writeAs report a failed
// cast.
Mismatch reportMismatch(uint32_t code, VornAttribute* attribute, VornObject* owner)
{
    Mismatch m{nullptr, nullptr};
    if (attribute && attribute->typeAttr) m.slotType = attribute->typeAttr->type;
    VornDomain* d = attribute ? attribute->domain() : nullptr;
    if (d && d->type()) m.domainType = d->type()->handle();
    VornType* ownerType = owner ? vorn_type_get(owner->classType()) : nullptr;
    vorn_report_code(vorn_p21_errors(), code, domainTypeName(attribute, "<no-type>"), ownerName(owner, "<no-object>"),
                     attribute ? orText(attribute->name(), "<no-att>") : "<no-att>", typeName(m.slotType, "<no-type>"),
                     ownerType ? ownerType->name() : "<no-object>",
                     attribute && attribute->typeAttr ? orText(attribute->typeAttr->name, "<no-att>") : "<no-att>");
    return m;
}

void readMismatched(IORoot* format, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner,
                    uint32_t)
{
    Mismatch m = reportMismatch(2057, attribute, owner);
    // The domain's type is read from the file and converted to the slot's type.
    format->readAs(state, address, owner, attribute, m.slotType, m.domainType);
}

void writeMismatched(IORoot* format, VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner,
                     uint32_t)
{
    Mismatch m = reportMismatch(2061, attribute, owner);
    // The same pair in the other direction: the slot's type is the source, the domain's type goes
    // to the file.
    format->writeAs(state, address, owner, attribute, m.slotType, m.domainType);
}

// Values of these two kinds are pointers to text, so readAs has to copy the text and not just the
// pointer. An unknown type counts as no text.
bool isText(VornTypePtr* handle)
{
    VornType* t = handle ? vorn_type_get(handle) : nullptr;
    return t && (t->nodeType() == kVornNodeString || t->nodeType() == kVornNodeBinary);
}

// Reports only. The caller returns null afterwards, and the read or write goes on with the next
// value.
void castFailed(VornObject* owner, VornTypePtr* from, VornTypePtr* to)
{
    vorn_report_code(vorn_p21_errors(), 2020, ownerName(owner, "<no-object>"), typeName(from, "<no-type>"),
                     typeName(to, "<no-type>"));
}

}  // namespace

// Every kind first gets the refusing pair, then the kinds that can travel as another one get
// conversions. No string handler is set here, though enumerations, object ids and binaries rely on
// it: a format has to supply its own.
IORoot::IORoot()
{
    for (uint32_t k = 0; k < kVornIOHandlerCount; ++k) {
        writeHandlers[k] = &writeUnsupported;
        readHandlers[k] = &readUnsupported;
    }
    setHandlers(kVornNodeOid, &readConverted<&vorn_type_VornOID, &vorn_type_VornSTR>,
                &writeConverted<&vorn_type_VornOID, &vorn_type_VornSTR>);
    // Small and unsigned integers travel as int. For a byte, readConverted calls readAs, the int
    // handler fills the scratch buffer, and the cast result is copied to the slot in the byte
    // type's size.
    setHandlers(kVornNodeByte, &readConverted<&vorn_type_byte, &vorn_type_int>,
                &writeConverted<&vorn_type_byte, &vorn_type_int>);
    setHandlers(kVornNodeShort, &readConverted<&vorn_type_short, &vorn_type_int>,
                &writeConverted<&vorn_type_short, &vorn_type_int>);
    setHandlers(kVornNodeLong, &readConverted<&vorn_type_long, &vorn_type_int>,
                &writeConverted<&vorn_type_long, &vorn_type_int>);
    setHandlers(kVornNodeUshort, &readConverted<&vorn_type_ushort, &vorn_type_int>,
                &writeConverted<&vorn_type_ushort, &vorn_type_int>);
    setHandlers(kVornNodeUint, &readConverted<&vorn_type_uint, &vorn_type_int>,
                &writeConverted<&vorn_type_uint, &vorn_type_int>);
    setHandlers(kVornNodeUlong, &readConverted<&vorn_type_ulong, &vorn_type_int>,
                &writeConverted<&vorn_type_ulong, &vorn_type_int>);
    setHandlers(kVornNodeChar, &readConverted<&vorn_type_char, &vorn_type_int>,
                &writeConverted<&vorn_type_char, &vorn_type_int>);
    setHandlers(kVornNodeBinary, &readConverted<&vorn_type_VornBinarySTR, &vorn_type_VornSTR>,
                &writeConverted<&vorn_type_VornBinarySTR, &vorn_type_VornSTR>);
    // Enumerations have their own pair, because their type comes from the attribute and cannot be
    // a template argument.
    setHandlers(kVornNodeEnum, &readEnum, &writeEnum);
    setHandlers(kVornNodeMismatched, &readMismatched, &writeMismatched);
}

void IORoot::setHandlers(VornNodeType kind, VornIOHandler read, VornIOHandler write)
{
    // Kind 0 and kinds beyond the tables are ignored, so kind 0 keeps refusing.
    if (kind < 1 || kind >= kVornIOHandlerCount) return;
    readHandlers[kind] = read;
    writeHandlers[kind] = write;
}

// Dispatches by the attribute's kind. A conversion handler comes back through readAs, which
// dispatches by the carrier's kind instead; that is what keeps the two from calling each other
// without end.
void IORoot::readValue(VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner, uint32_t index)
{
    readHandler(vorn_io_kind(attribute))(this, state, address, attribute, owner, index);
}

void IORoot::writeValue(VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner, uint32_t index)
{
    writeHandler(vorn_io_kind(attribute))(this, state, address, attribute, owner, index);
}

// Reads a value of the carrier type into the scratch buffer, casts it to the target and stores it
// at the address. Returns the address, or null after a reported failure, with the slot unchanged.
void* IORoot::readAs(VornIOState* state, void* address, VornObject* owner, VornAttribute* attribute, VornTypePtr* target,
                     VornTypePtr* carrier)
{
    VornType* v = carrier ? vorn_type_get(carrier) : nullptr;
    VornType* t = target ? vorn_type_get(target) : nullptr;
    // Checked before the handler runs, so in this case nothing has been taken from the input.
    if (!v || !t) {
        castFailed(owner, carrier, target);
        return nullptr;
    }
    void* scratch = vorn_io_scratch();
    // Cleared so that a handler filling fewer than 8 bytes leaves no rest of an earlier value
    // behind.
    std::memset(scratch, 0, 8);
    readHandler(v->nodeType())(this, state, scratch, attribute, owner, 0);
    alignas(8) unsigned char converted[8] = {};
    void* result = v->typecast(scratch, target, converted, owner);
    // The value has already been read from the input here, so the reader stands behind it even
    // though the slot was not set.
    if (!result) {
        castFailed(owner, carrier, target);
        return nullptr;
    }
    // Only the target's own size is copied: a 2-byte type changes 2 bytes and spares the fields
    // beside it. A size of 0 or above 8 counts as 8, the size of the buffer.
    const size_t size = t->size() && t->size() <= 8 ? t->size() : 8;
    if (isText(target)) {
        // A converted text may lie in a shared buffer: the slot keeps its own copy.
        const char* text = *static_cast<const char**>(result);
        *static_cast<const char**>(address) = text ? vorn_design_strdup(owner, text) : nullptr;
    } else {
        // The source is the pointer typecast returned, which need not be the local buffer.
        std::memmove(address, result, size);
    }
    return address;
}

// Casts the slot's value to the carrier type and passes it to that type's write handler. Returns
// the scratch buffer, or null after a reported failure.
void* IORoot::writeAs(VornIOState* state, void* address, VornObject* owner, VornAttribute* attribute,
                      VornTypePtr* source, VornTypePtr* carrier)
{
    VornType* t = source ? vorn_type_get(source) : nullptr;
    VornType* v = carrier ? vorn_type_get(carrier) : nullptr;
    void* scratch = vorn_io_scratch();
    // An unknown type ends in the same null as a failed cast, so both are reported below and the
    // handler writes nothing.
    void* result = t && v ? t->typecast(address, carrier, scratch, owner) : nullptr;
    if (!result) {
        castFailed(owner, source, carrier);
        return nullptr;
    }
    // The cast may answer with an address other than the scratch buffer; the value is brought
    // there, as the handler reads it from the buffer.
    if (result != scratch) std::memmove(scratch, result, v->size() && v->size() <= 8 ? v->size() : 8);
    writeHandler(v->nodeType())(this, state, scratch, attribute, owner, 0);
    return scratch;
}

// Built on the first call and shared by all callers, who must not delete it. A handler set on it
// applies to everyone who uses this root.
IORoot* vorn_io_root()
{
    static IORoot root;
    return &root;
}

VornDesign* vorn_io_read_stream(IORoot* format, VornInputStream* stream, const char* refusal)
{
    std::FILE* file = stream ? stream->file() : nullptr;
    if (!file) {
        // The text goes through "%s", so a percent sign in it is not taken as a format.
        vorn_error(vorn_p21_errors(), "%s", refusal);
        return nullptr;
    }
    // Reading restarts at the beginning of the file whatever was consumed before, and the first
    // line is skipped up to and including its newline. The format's read therefore starts at the
    // second line, or at the end of a file without a newline.
    std::rewind(file);
    for (int c; (c = std::getc(file)) != EOF && c != '\n';) {
    }
    return format->read(file, stream->name());
}

int32_t vorn_io_write_stream(IORoot* format, VornDesign* design, VornOutputStream* stream, const char* refusal)
{
    // A null design or stream counts as nothing to write and gives 0, the same as success.
    if (!design || !stream) return 0;
    std::FILE* file = stream->file();
    if (!file) {
        vorn_error(vorn_p21_errors(), "%s", refusal);
        return 1;
    }
    // Schemas are saved before anything goes to the file; if that fails, the design is not
    // written.
    if (vorn_save_schemas(design) != 0) return 1;
    // Bytes the stream still buffers go before the direct writes.
    if (stream->flush() < 0) return 1;
    // The format answers true on success, which becomes 0 here, as in the other results of this
    // function.
    return format->write(design, file) ? 0 : 1;
}
