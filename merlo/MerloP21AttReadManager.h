// MerloP21AttReadManager: the attributes read for an entity written under an older keyword without "name".
#ifndef MERLO_MERLOP21ATTREADMANAGER_H
#define MERLO_MERLOP21ATTREADMANAGER_H

#include <cstdint>
#include <vector>

#include "vorn/core/VornManager.h"

class VornAttribute;
class VornDomain;
class VornObject;

// Hangs on the domain; keeps its attributes less "name", in order. The attributes belong to the domain.
class MerloP21AttReadManager : public VornManager {
public:
    MerloP21AttReadManager() = default;
    uint32_t managerType() const override { return kind(); }
    // The class's manager kind, drawn once from the serial counter.
    static uint32_t kind();

    std::vector<VornAttribute*> attributes;
};

// The reader's attribute-list hook: the domain's own list for its own name or short name; for any
// other keyword the list without "name", and the object's name set to the empty text.
std::vector<VornAttribute*>* merlo_p21_att_read(VornDomain* domain, VornObject* object, const char* keyword);

#endif
