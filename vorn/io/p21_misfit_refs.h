// References the exchange-file reader could not store because their object has a type the attribute
// does not allow. The attribute stays empty, but the object is kept beside the holder, so that a
// caller that knows a common writer slip (an open_shell where a closed_shell belongs) can follow it.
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

// Keeps the object a reference of `holder`'s attribute named, when the attribute could not take it.
void vorn_misfit_reference_keep(VornObject* holder, VornAttribute* attribute, VornObject* object);

// The object that `holder`'s attribute `name` referred to when the reader left it out for its type;
// null when there is none.
VornObject* vorn_misfit_reference(const VornObject* holder, const char* name);
