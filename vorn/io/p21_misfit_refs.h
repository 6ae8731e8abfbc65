// References the exchange-file reader could not store because their object has a type the attribute
// (or aggregate) does not allow. The slot stays empty, but the object is kept beside the holder, so
// that a caller that knows a common writer slip (an open_shell where a closed_shell belongs, a plain
// closed_shell among the voids of a solid) can follow it.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/VornManager.h"

class VornAttribute;
class VornObject;

class VornMisfitReferences : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind();

    struct Entry {
        VornAttribute* attribute = nullptr;
        VornObject* object = nullptr;
    };
    std::vector<Entry> entries;
};

// Keeps the object a reference of `holder` (an entity's attribute, or an aggregate's element) named,
// when the slot could not take it.
void vorn_misfit_reference_keep(VornObject* holder, VornAttribute* attribute, VornObject* object);

// The object that `holder`'s attribute `name` referred to when the reader left it out for its type;
// null when there is none.
VornObject* vorn_misfit_reference(const VornObject* holder, const char* name);

// True once any read of this process kept a misfit reference: callers skip their look-ups before.
bool vorn_misfit_references_seen();

// Every object left out of `holder` for its type, in reading order: for an aggregate, the elements
// that were left empty.
std::vector<VornObject*> vorn_misfit_objects(const VornObject* holder);
