// Value handlers shared by the native formats: per-kind read and write tables, conversions of the
// rarely used primitive kinds through a carrier kind, enumerations by name and mismatched slots.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "vorn/core/VornDomain.h"

class VornAttribute;
class VornDesign;
class VornInputStream;
class VornObject;
class VornOutputStream;

// A block number the file has not defined (base OIDs are multiples of the block size).
constexpr uint32_t kVornIONoBlock = 0xFFFFFFFFu;

// The state of one native read or write.
struct VornIOState {
    std::FILE* file = nullptr;
    VornDesign* design = nullptr;
    // Base OID of each block number of the file (reads); kVornIONoBlock for a number not defined.
    std::vector<uint32_t> prefixMap;
};

// Thrown by vorn_io_abort after the error is reported; only the formats' read and write entry
// points catch it, so it never leaves the format layer.
struct VornIOAbort {};
[[noreturn]] void vorn_io_abort();

class IORoot;
// One handler, read and write alike: the value's address (a slot, an element, a select's value or a
// scratch value), its attribute (null at the top level of a read), its owner and element index.
using VornIOHandler = void (*)(IORoot* format, VornIOState* state, void* address, VornAttribute* attribute,
                               VornObject* owner, uint32_t index);

constexpr uint32_t kVornIOHandlerCount = 32;

class IORoot {
public:
    // Every kind refused, then the conversion handlers installed.
    IORoot();
    virtual ~IORoot() = default;
    IORoot(const IORoot&) = delete;
    IORoot& operator=(const IORoot&) = delete;

    virtual bool write(VornDesign*, std::FILE*) { return false; }
    virtual VornDesign* read(std::FILE*, const char*) { return nullptr; }

    // Kinds 1 to 31 only; any other kind leaves the tables as they are.
    void setHandlers(VornNodeType kind, VornIOHandler read, VornIOHandler write);
    VornIOHandler readHandler(VornNodeType kind) const { return readHandlers[kind < kVornIOHandlerCount ? kind : 0]; }
    VornIOHandler writeHandler(VornNodeType kind) const { return writeHandlers[kind < kVornIOHandlerCount ? kind : 0]; }

    // Dispatch by the attribute's kind (kind 0 without attribute).
    void readValue(VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner, uint32_t index);
    void writeValue(VornIOState* state, void* address, VornAttribute* attribute, VornObject* owner, uint32_t index);

    // Reads a value of carrier type V and converts it into T at the address; null (message 2020) when
    // the conversion fails. Texts converted land in the owner's string pool.
    void* readAs(VornIOState* state, void* address, VornObject* owner, VornAttribute* attribute, VornTypePtr* target,
                 VornTypePtr* carrier);
    // Converts the value at the address from T into V and writes it as V; null (2020) when it cannot.
    void* writeAs(VornIOState* state, void* address, VornObject* owner, VornAttribute* attribute, VornTypePtr* source,
                  VornTypePtr* carrier);

    VornIOHandler writeHandlers[kVornIOHandlerCount];
    VornIOHandler readHandlers[kVornIOHandlerCount];
};

// The node kind a value of the attribute is read and written as.
VornNodeType vorn_io_kind(VornAttribute* attribute);

// The object an object-valued slot holds, and storing one there: entity fields hold it as the
// attribute's class, aggregate elements and select values as its VornObject part.
VornObject* vorn_io_object_in(void* slot, VornObject* owner, VornAttribute* attribute);
void vorn_io_store_object(void* slot, VornObject* owner, VornAttribute* attribute, VornObject* object);

// The format table's side of a native format, over a stream that must lie over a FILE (else the
// refusal as an error). Reading rewinds the FILE and skips its first line; writing flushes the
// stream first, answers 0 on success (also for a null design or stream) and 1 on failure.
VornDesign* vorn_io_read_stream(IORoot* format, VornInputStream* stream, const char* refusal);
int32_t vorn_io_write_stream(IORoot* format, VornDesign* design, VornOutputStream* stream, const char* refusal);

// The process-wide IORoot, made on first use.
IORoot* vorn_io_root();
// The 8-byte scratch value the conversions read into and convert into.
void* vorn_io_scratch();
