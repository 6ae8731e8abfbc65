// Object identifiers: prefixes and blocks, the global index, per-design tables, text form and marking pass.
#include "vorn/core/VornOID.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "vorn/core/VornCursor.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornManager.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/vorn_slot.h"

namespace {

// Process-wide state of new prefixes.
struct PrefixState {
    bool start = true;
    uint32_t time = 0;
    uint32_t pid = 0;
    // Runs from 0 to 255 within one time value, because it fills a single prefix byte.
    uint32_t counter = 0;
};
PrefixState g_prefix;

// Stores the highest byte first, so the hexadecimal text shows the digits in their usual order:
// 1234 becomes 00 00 04 D2.
void putBig(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

const char kHex[] = "0123456789ABCDEF";

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---- Block uses ----

VornOIDBlockUse::VornOIDBlockUse(VornOIDTable* owner, VornOIDBlock* of) : table(owner), block(of)
{
    // Pushed at the front of two lists: the table's, which is walked for a design's objects, and
    // the block's, which is searched for a table.
    nextInTable = table->uses;
    if (nextInTable) nextInTable->prevInTable = this;
    table->uses = this;
    nextInBlock = block->uses;
    if (nextInBlock) nextInBlock->prevInBlock = this;
    block->uses = this;
}

VornOIDBlockUse::~VornOIDBlockUse()
{
    // Moves the list heads on when this use is the first; ~VornOIDTable() deletes the head until
    // none is left and relies on that. The pages are freed, not the objects in them.
    if (prevInBlock)
        prevInBlock->nextInBlock = nextInBlock;
    else if (block->uses == this)
        block->uses = nextInBlock;
    if (nextInBlock) nextInBlock->prevInBlock = prevInBlock;
    if (prevInTable)
        prevInTable->nextInTable = nextInTable;
    else if (table->uses == this)
        table->uses = nextInTable;
    if (nextInTable) nextInTable->prevInTable = prevInTable;
    for (auto& array : objects)
        for (VornObject**& page : array) delete[] page;
}

VornObject* VornOIDBlockUse::get(uint32_t local) const
{
    // The local number is read as three hexadecimal digits: 0xABC is page [10][11], slot 12. A
    // missing page means that none of its 16 numbers holds an object.
    VornObject** page = objects[(local >> 8) & 15][(local >> 4) & 15];
    return page ? page[local & 15] : nullptr;
}

bool VornOIDBlockUse::set(uint32_t local, VornObject* object)
{
    VornObject**& page = objects[(local >> 8) & 15][(local >> 4) & 15];
    if (!page) {
        // Clearing a number whose page was never made needs no page.
        if (!object) return true;
        page = new (std::nothrow) VornObject* [16] {};
        if (!page) {
            vorn_report_code(vorn_errors(), 2);
            return false;
        }
    }
    VornObject*& slot = page[local & 15];
    if (!slot && object) ++filled;
    if (slot && !object) --filled;
    slot = object;
    return true;
}

// ---- Tables ----

VornOIDTable::~VornOIDTable()
{
    while (uses) delete uses;
}

// A block has at most one use per table, because its list is searched before a use is made. With
// make false an absent use gives null.
VornOIDBlockUse* VornOIDTable::use(VornOIDBlock* block, bool make)
{
    for (VornOIDBlockUse* u = block->uses; u; u = u->nextInBlock) {
        if (u->table != this) continue;
        if (u != block->uses) {
            // Most recently used first.
            u->prevInBlock->nextInBlock = u->nextInBlock;
            if (u->nextInBlock) u->nextInBlock->prevInBlock = u->prevInBlock;
            u->prevInBlock = nullptr;
            u->nextInBlock = block->uses;
            block->uses->prevInBlock = u;
            block->uses = u;
        }
        return u;
    }
    return make ? new VornOIDBlockUse(this, block) : nullptr;
}

uint32_t VornOIDTable::next()
{
    // Zero bits mean that no block was taken yet, which works because vorn_oid_index_new() takes
    // block 0 for itself. A block serves local numbers 0 to 4095; after that a new one is made.
    if (!currentBits || used >= kVornOIDBlockSize) {
        VornOIDBlock* block = vorn_oid_index()->newBlock(kind);
        if (!block) {
            vorn_report_code(vorn_errors(), 1060);
            return 0;
        }
        used = 0;
        currentBits = block->bits;
        use(block, true);
    }
    return currentBits + used++;
}

// ---- Index ----

size_t VornOIDIndex::PrefixHash::operator()(const VornOIDPrefix& p) const
{
    // Sums the bytes in four groups of five and mixes each sum in. Byte order within a group does
    // not count, so different prefixes can share a hash; the map still compares whole prefixes.
    uint32_t h = 0;
    for (int g = 0; g < 4; ++g) {
        uint32_t sum = 0;
        for (int i = 0; i < 5; ++i) sum += p[static_cast<size_t>(g * 5 + i)];
        h += sum * 12345u + 5u;
    }
    return h ? h : 1;
}

VornOIDIndex::VornOIDIndex(uint32_t initial) : capacity(initial ? initial : 1)
{
    blocks.reserve(capacity);
    hash_.reserve(capacity);
}

VornOIDIndex::~VornOIDIndex()
{
    for (VornOIDBlock* b : blocks) delete b;
}

VornOIDIndex* vorn_oid_index_new(uint32_t capacity)
{
    auto* index = new VornOIDIndex(capacity);
    // Must be the first block registered: it takes number 0, so later blocks start at 4096 or
    // above and no identifier made from them is 0, the value for none.
    VornOIDBlock* null = index->block(VornOIDPrefix{});
    if (!null || null->bits != 0) vorn_report_code(vorn_errors(), 1058);
    return index;
}

VornOIDIndex* vorn_oid_index()
{
    static VornOIDIndex* index = vorn_oid_index_new(200);  // lives until the process ends
    return index;
}

VornOIDBlock* VornOIDIndex::findBlock(const VornOIDPrefix& prefix) const
{
    auto it = hash_.find(prefix);
    return it == hash_.end() ? nullptr : it->second;
}

VornOIDBlock* VornOIDIndex::block(const VornOIDPrefix& prefix)
{
    if (VornOIDBlock* known = findBlock(prefix)) return known;
    // Stops at 1048575 blocks, so that bits plus a local number still fits in 32 bits.
    if (count >= UINT32_MAX / kVornOIDBlockSize) return nullptr;
    if (count == capacity) capacity = static_cast<uint32_t>(static_cast<float>(capacity) + capacity * growth);
    auto* b = new VornOIDBlock();
    b->prefix = prefix;
    // The block number is the position in blocks, which blockOf() relies on: the third block gets
    // 8192, and 8192 / 4096 leads back to index 2. Blocks must not be removed or reordered.
    b->bits = count * kVornOIDBlockSize;
    b->kind = prefix[16] < 3 ? prefix[16] : 0;
    blocks.push_back(b);
    ++count;
    hash_.emplace(prefix, b);
    return b;
}

VornOIDBlock* VornOIDIndex::newBlock(int32_t tableKind)
{
    auto pid = static_cast<uint32_t>(getpid());
    // Time, process and counter tell new prefixes apart. A new time is needed at the start, when
    // the process id has changed, as after a fork, and when the counter byte is used up.
    if (g_prefix.start || g_prefix.pid != pid || g_prefix.counter == 255) {
        g_prefix.start = false;
        g_prefix.counter = 0;
        g_prefix.pid = pid;
        uint32_t last = g_prefix.time;
        uint32_t now = static_cast<uint32_t>(std::time(nullptr));
        // Waits until the clock shows another second; with the same time, restarting the counter
        // at 0 would repeat earlier prefixes.
        while (now == last) {
            usleep(50000);
            now = static_cast<uint32_t>(std::time(nullptr));
        }
        g_prefix.time = now;
    } else {
        ++g_prefix.counter;
    }
    for (int tries = 0; tries < 1 << 20; ++tries) {
        // Bytes 17 to 19 stay zero; the text form puts the local number in the last 12 bits. Byte
        // 16 carries the table kind, which block() reads back.
        VornOIDPrefix p{};
        p[0] = 1;
        putBig(&p[1], kVornOIDSite);
        putBig(&p[7], g_prefix.time);
        putBig(&p[11], g_prefix.pid);
        p[15] = static_cast<uint8_t>(g_prefix.counter);
        p[16] = static_cast<uint8_t>(tableKind);
        if (!findBlock(p)) return block(p);
        ++g_prefix.time;  // known from a file read earlier: take the next second
    }
    return nullptr;
}

// Uses up a number of the default section's table without tying it to an object.
uint32_t VornOIDIndex::newOID(VornDesign* design)
{
    if (!design) return 0;
    VornOIDTable* table = vorn_design_oid_table(design, design->dflt_section()->kind);
    return table ? table->next() : 0;
}

VornOIDTable* vorn_design_oid_table(VornDesign* design, int32_t sectionKind)
{
    if (!design) return nullptr;
    int32_t kind = sectionKind == kVornSectionHeader     ? kVornOIDTableHeader
                   : sectionKind == kVornSectionInternal ? kVornOIDTableOwn
                                                          : kVornOIDTableData;
    return design->oidTable(kind);
}

uint32_t VornOIDIndex::assignOID(VornObject* object)
{
    if (!object) return 0;
    // An identifier once given is kept. An object outside a design's sections gets 0.
    if (uint32_t oid = object->oid()) return oid;
    VornDesignSection* section = vorn_object_section(object);
    VornOIDTable* table = section ? vorn_design_oid_table(section->design, section->kind) : nullptr;
    uint32_t oid = table ? table->next() : 0;
    if (oid) object->setOID(oid);  // enters the design's identifier table too
    return oid;
}

void VornOIDIndex::assignDesignOIDs(VornDesign* design)
{
    if (!design) return;
    VornCursor cursor;
    cursor.traverse(design);
    cursor.sectionKind(0);
    while (VornObject* o = cursor.next())
        if (!o->oid()) assignOID(o);
}

// The block's kind chooses the table, not the object's section. Clearing passes make as false, so
// it never creates a use.
void VornOIDIndex::setObject(uint32_t oid, VornDesign* design, VornObject* object)
{
    VornOIDBlock* b = oid ? blockOf(oid) : nullptr;
    if (!b || !design) return;
    VornOIDTable* table = design->oidTable(b->kind);
    if (!table) return;
    VornOIDBlockUse* u = table->use(b, object != nullptr);
    if (u) u->set(oid % kVornOIDBlockSize, object);
}

VornObject* VornOIDIndex::findObject(uint32_t oid, VornDesign* design) const
{
    VornOIDBlock* b = blockOf(oid);
    if (!b || !design) return nullptr;
    // Identifier 8197 is local number 5 of block 2; the same block can have a use in several
    // designs, so the design decides which one answers.
    for (VornOIDBlockUse* u = b->uses; u; u = u->nextInBlock)
        if (u->table->design == design) return u->get(oid % kVornOIDBlockSize);
    return nullptr;
}

VornObject* vorn_find_by_oid(VornDesign* design, uint32_t oid) { return vorn_oid_index()->findObject(oid, design); }

// The caller's buffer must hold kVornOIDTextSize characters: digits fill positions 2 to 41 and the
// zero is at 42.
bool VornOIDIndex::prefixText(const VornOIDBlock* b, char* out) const
{
    if (!b || !out) return false;
    out[0] = '0';
    out[1] = 'x';
    for (size_t i = 0; i < 20; ++i) {
        out[2 + 2 * i] = kHex[b->prefix[i] >> 4];
        out[3 + 2 * i] = kHex[b->prefix[i] & 15];
    }
    out[42] = '\0';
    return true;
}

bool VornOIDIndex::oidText(uint32_t oid, char* out) const
{
    VornOIDBlock* b = blockOf(oid);
    if (!prefixText(b, out)) return false;
    uint32_t local = oid % kVornOIDBlockSize;
    // Overwrites the last three digits of the prefix: local number 2748 is written as ABC.
    out[39] = kHex[(local >> 8) & 15];
    out[40] = kHex[(local >> 4) & 15];
    out[41] = kHex[local & 15];
    return true;
}

bool vorn_oid_parse(const char* text, VornOIDPrefix* prefix, uint32_t* local)
{
    if (!text) return false;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (text[0] != '0' || text[1] != 'x') return false;
    text += 2;
    // The first 40 characters must be digits of either letter case; whatever follows them is
    // ignored.
    if (std::strlen(text) < 40) return false;
    VornOIDPrefix p{};
    for (size_t i = 0; i < 20; ++i) {
        int hi = hexValue(text[2 * i]);
        int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        p[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    *local = static_cast<uint32_t>((p[18] & 15) << 8 | p[19]);
    // The last three digits are the local number and are cleared so that all identifiers of a
    // block give one prefix: bytes 3A BC yield 0xABC and leave 30 00.
    p[18] &= 0xF0;
    p[19] = 0;
    *prefix = p;
    return true;
}

bool VornOIDIndex::blockOfText(const char* text, VornOIDBlock** out)
{
    VornOIDPrefix p;
    uint32_t local = 0;
    if (!vorn_oid_parse(text, &p, &local)) return false;
    // A prefix not met before is registered here, so reading a text can add a block.
    VornOIDBlock* b = block(p);
    if (!b) return false;
    if (out) *out = b;
    return true;
}

bool VornOIDIndex::fromText(const char* text, uint32_t* oid)
{
    VornOIDPrefix p;
    uint32_t local = 0;
    if (!vorn_oid_parse(text, &p, &local)) return false;
    VornOIDBlock* b = block(p);
    if (!b) return false;
    if (oid) *oid = b->bits + local;
    return true;
}

void VornOIDIndex::beginPass()
{
    // When the stamp would wrap, the blocks are reset to 0 and the new pass gets 1, so no stamp of
    // an old pass can match. Start a pass before marking: until then both stamps are 0 and a new
    // block counts as marked.
    if (passStamp == UINT32_MAX) {
        for (VornOIDBlock* b : blocks) b->passStamp = 0;
        passStamp = 0;
    }
    ++passStamp;
    passNumber = 0;
}

void VornOIDIndex::markBlock(VornOIDBlock* b)
{
    if (!b || b->passStamp == passStamp) return;
    b->passStamp = passStamp;
    // The first block marked in a pass gets 0, the second 4096; marking one again here keeps its
    // number.
    b->passNumber = passNumber++ * kVornOIDBlockSize;
}

namespace {

// Marks the blocks one slot refers to: an OID value's, or another design's object's. An entity's
// reference field holds its class's pointer; aggregate elements and select values hold the object part.
void markSlot(VornOIDIndex* index, VornDesign* design, VornAttribute* attribute, void* slot,
              bool holdsObjectPart = false)
{
    if (!slot) return;
    uint32_t kind = attribute->nodeType();
    if (kind == kVornNodeOid) {
        uint32_t oid = 0;
        std::memcpy(&oid, slot, sizeof oid);
        index->markBlock(index->blockOf(oid));
        return;
    }
    // Depends on the order of the node constants: kinds below the entity one are passed over as
    // holding no reference.
    if (kind < kVornNodeEntity) return;
    void* value = *static_cast<void**>(slot);
    if (!value || value == static_cast<void*>(kVornUnresolved)) return;
    VornObject* target = static_cast<VornObject*>(value);
    if (!holdsObjectPart) {
        VornTypePtr* type = attribute->valueType();
        VornType* t = type ? vorn_type_get(type) : nullptr;
        // A class pointer can differ in address from its VornObject part, so the type converts it
        // first.
        if (t && t->castFunction()) target = t->castToObject(value);
    }
    // Targets in the same design are left to the table walk of markDesignBlocks().
    if (!target || vorn_object_design(target) == design) return;
    uint32_t oid = index->assignOID(target);
    index->markBlock(index->blockOf(oid));
}

}  // namespace

void VornOIDIndex::markDesignBlocks(VornDesign* design)
{
    if (!design) return;
    for (int32_t k = kVornOIDTableData; k <= kVornOIDTableOwn; ++k) {
        // Only objects entered in the tables are met, so those without an identifier must get one
        // beforehand, as assignDesignOIDs() does.
        VornOIDTable* table = design->oidTable(k);
        for (VornOIDBlockUse* use = table ? table->uses : nullptr; use; use = use->nextInTable) {
            // Stays false for a block that next() reserved but that holds no object; such a block
            // is not marked here.
            bool held = false;
            for (uint32_t local = 0; local < kVornOIDBlockSize; ++local) {
                VornObject* object = use->get(local);
                if (!object) continue;
                held = true;
                if (auto* externals = static_cast<VornExternalManager*>(object->findManager(kVornManagerExternal)))
                    for (VornExternal* r = externals->first; r; r = r->next)
                        markBlock(blockOf(static_cast<uint32_t>(r->oid)));
                VornDomain* domain = vorn_object_domain(object);
                if (!domain || !domain->isActive()) continue;
                const std::vector<VornAttribute*>* attributes = domain->attributes();
                switch (domain->nodeType()) {
                    case kVornNodeEntity:
                        for (VornAttribute* a : *attributes) markSlot(this, design, a, a->slotAddress(object));
                        break;
                    case kVornNodeSelect:
                        if (auto* u = dynamic_cast<VornUnion*>(object))
                            if (u->attribute) markSlot(this, design, u->attribute, object->slotAddress(u->attribute, 0), true);
                        break;
                    case kVornNodeAggregate:
                        // The first attribute describes every element, so only the index changes.
                        if (!attributes->empty())
                            for (uint32_t i = 0, n = object->valueCount(); i < n; ++i)
                                markSlot(this, design, attributes->front(), object->slotAddress(attributes->front(), i),
                                         true);
                        break;
                    default:
                        break;
                }
            }
            if (held) {
                // The block takes the next pass-local number, also when another object marked it before.
                use->block->passStamp = passStamp;
                // Numbers can have gaps: a block first marked as 0 and renumbered to 4096 leaves 0
                // unused.
                use->block->passNumber = passNumber++ * kVornOIDBlockSize;
            }
        }
    }
}
