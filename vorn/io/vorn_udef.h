// Pending uses of instances not yet read: where the object must go and what type it must have.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class VornAttribute;
class VornDomain;
class VornObject;
class vorn_ioref;

// How a pending use reaches its slot when the instance arrives.
enum : uint8_t {
    kVornUdefSingle = 0,     // `address`: an attribute slot of an entity or a select's value word
    kVornUdefAggregate = 1,  // element `index` of the aggregate `holder`, found when filled
    kVornUdefSelect = 2,     // a select-typed slot of `holder` (attribute, index) still empty
};

// One pending use; the uses of one record form a list, newest first.
struct vorn_udef {
    VornDomain* domain;        // the domain the object must be or derive from; null for select uses
    VornObject* holder;        // object, aggregate or select value owning the slot
    VornAttribute* attribute;  // the slot's attribute
    void* address;             // kVornUdefSingle only
    vorn_udef* next;
    uint32_t index;
    int32_t line;              // line of the reference, for messages
    uint8_t kind;
};

// The records' pending lists live in one arena per read, freed at once with it.
class VornUdefArena {
public:
    vorn_udef* make();
    void clear();

private:
    std::vector<std::unique_ptr<vorn_udef[]>> blocks_;
    uint32_t used_ = 0;
};

