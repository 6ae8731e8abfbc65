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
    // The node type of the holder's domain (0 without a holder), known when the use was made: the
    // holder, read long before, need not be asked again when the use is filled.
    uint8_t holderKind;
};

// The records' pending lists live in one arena per read, freed at once with it. Filled uses come
// back to it, so a file's memory for them follows the references waiting at once, not all made.
class VornUdefArena {
public:
    vorn_udef* make()
    {
        if (vorn_udef* use = free_) {
            free_ = use->next;
            return use;
        }
        return makeFresh();
    }
    // Takes back a list of uses linked by `next`.
    void recycle(vorn_udef* first, vorn_udef* last)
    {
        last->next = free_;
        free_ = first;
    }
    void clear();

private:
    vorn_udef* makeFresh();

    std::vector<std::unique_ptr<vorn_udef[]>> blocks_;
    uint32_t used_ = 0;
    vorn_udef* free_ = nullptr;
};

