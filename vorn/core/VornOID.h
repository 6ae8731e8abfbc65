// Object identifiers: 160-bit prefixes in blocks of 4096, the process-wide index and per-design tables.
#ifndef VORN_CORE_VORNOID_H
#define VORN_CORE_VORNOID_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class VornDesign;
class VornObject;
class VornOIDTable;

constexpr uint32_t kVornOIDBlockSize = 4096;
constexpr uint32_t kVornOIDSite = 1234;
// "0x" + 40 hexadecimal digits, with its terminating zero.
constexpr size_t kVornOIDTextSize = 43;

using VornOIDPrefix = std::array<uint8_t, 20>;

struct VornOIDBlockUse;

struct VornOIDBlock {
    VornOIDPrefix prefix{};
    uint32_t bits = 0;        // block number x 4096
    uint32_t passNumber = 0;  // pass-local block number x 4096
    uint32_t passStamp = 0;
    uint8_t kind = 0;         // prefix byte 16 when below 3
    VornOIDBlockUse* uses = nullptr;
};

// The objects of one block held by one table: a three-level map over the 12-bit local number.
struct VornOIDBlockUse {
    VornOIDBlockUse(VornOIDTable* owner, VornOIDBlock* of);
    ~VornOIDBlockUse();
    VornOIDBlockUse(const VornOIDBlockUse&) = delete;
    VornOIDBlockUse& operator=(const VornOIDBlockUse&) = delete;

    VornObject* get(uint32_t local) const;
    bool set(uint32_t local, VornObject* object);

    VornOIDTable* table;
    VornOIDBlockUse* nextInTable = nullptr;
    VornOIDBlockUse* prevInTable = nullptr;
    VornOIDBlock* block;
    VornOIDBlockUse* nextInBlock = nullptr;
    VornOIDBlockUse* prevInBlock = nullptr;
    VornObject** objects[16][16] = {};
    int32_t filled = 0;
};

// Table kinds, which are also prefix byte 16 of the blocks made for them.
enum : int32_t {
    kVornOIDTableData = 0,
    kVornOIDTableHeader = 1,
    kVornOIDTableOwn = 2,
};

class VornOIDTable {
public:
    VornOIDTable(VornDesign* owner, int32_t tableKind) : design(owner), kind(tableKind) {}
    // Unlinks every use from its block and frees it.
    ~VornOIDTable();
    VornOIDTable(const VornOIDTable&) = delete;
    VornOIDTable& operator=(const VornOIDTable&) = delete;

    // The next composite identifier of this table; 0 (message 1060) when no block can be made.
    uint32_t next();
    VornOIDBlockUse* use(VornOIDBlock* block, bool make);

    VornDesign* design;
    VornOIDBlockUse* uses = nullptr;
    int32_t kind;
    uint32_t currentBits = 0;
    uint32_t used = 0;
};

class VornOIDIndex {
public:
    explicit VornOIDIndex(uint32_t capacity);
    ~VornOIDIndex();
    VornOIDIndex(const VornOIDIndex&) = delete;
    VornOIDIndex& operator=(const VornOIDIndex&) = delete;

    VornOIDBlock* block(const VornOIDPrefix& prefix);
    VornOIDBlock* findBlock(const VornOIDPrefix& prefix) const;
    VornOIDBlock* newBlock(int32_t tableKind);
    VornOIDBlock* blockOf(uint32_t oid) const { return oid / kVornOIDBlockSize < count ? blocks[oid / kVornOIDBlockSize] : nullptr; }

    uint32_t newOID(VornDesign* design);
    uint32_t assignOID(VornObject* object);
    void assignDesignOIDs(VornDesign* design);
    void setObject(uint32_t oid, VornDesign* design, VornObject* object);
    void clearObject(uint32_t oid, VornDesign* design) { setObject(oid, design, nullptr); }
    VornObject* findObject(uint32_t oid, VornDesign* design) const;

    bool oidText(uint32_t oid, char* out) const;
    bool prefixText(const VornOIDBlock* b, char* out) const;
    bool fromText(const char* text, uint32_t* oid);
    bool blockOfText(const char* text, VornOIDBlock** out);

    void beginPass();
    void markBlock(VornOIDBlock* b);
    bool isBlockMarked(const VornOIDBlock* b) const { return b && b->passStamp == passStamp; }
    // Marks every block the design's objects use or refer to (other designs' objects get identifiers).
    void markDesignBlocks(VornDesign* design);

    std::vector<VornOIDBlock*> blocks;
    uint32_t capacity;
    uint32_t count = 0;
    float growth = 1.5f;
    uint32_t passNumber = 0;
    uint32_t passStamp = 0;

private:
    struct PrefixHash {
        size_t operator()(const VornOIDPrefix& p) const;
    };
    std::unordered_map<VornOIDPrefix, VornOIDBlock*, PrefixHash> hash_;
};

VornOIDIndex* vorn_oid_index_new(uint32_t capacity);
// The process-wide index, made on first use.
VornOIDIndex* vorn_oid_index();
// The table of a design for a section kind (header 2, own objects 3, data otherwise).
VornOIDTable* vorn_design_oid_table(VornDesign* design, int32_t sectionKind);
VornObject* vorn_find_by_oid(VornDesign* design, uint32_t oid);
// Parses the prefix and local number of a text form; false when it does not parse.
bool vorn_oid_parse(const char* text, VornOIDPrefix* prefix, uint32_t* local);

#endif
