// Attribute slot access by attribute with type conversion, and references to objects of other designs.
#ifndef VORN_CORE_VORN_SLOT_H
#define VORN_CORE_VORN_SLOT_H

#include <cstdint>

#include "vorn/core/VornManager.h"
#include "vorn/core/VornType.h"

class VornAttribute;
class VornObject;

// Names an object of another design that a slot of an object refers to.
class VornExternal {
public:
    // Stores the value; a slot the record has filled gets the unresolved marker back.
    void setAttribute(VornAttribute* value);
    void setIndex(int32_t value);

    VornExternal* next = nullptr;
    const char* designName = nullptr;  // not owned
    int32_t oid = 0;                   // 0: the design object itself
    VornAttribute* attribute = nullptr;
    int32_t index = 0;
    void** filledSlot = nullptr;
};

// The external records of one object, newest first.
class VornExternalManager : public VornManager {
public:
    ~VornExternalManager() override;
    uint32_t managerType() const override { return kVornManagerExternal; }
    VornExternal* first = nullptr;
};

// Reads a slot: `out` addresses the value as the requested type (a conversion result for another type).
bool vorn_get_slot_value(VornObject* object, VornAttribute* attribute, uint32_t index, void** out,
                         VornTypePtr* requested);
// Writes a slot from a value of the given type (an object value: the address of the object pointer;
// a VornExternal value: the address of the record).
bool vorn_put_slot_value(VornObject* object, VornAttribute* attribute, uint32_t index, const void* value,
                         VornTypePtr* valueType);

void vorn_add_external_ref(VornObject* object, VornExternal* record);
VornExternal* vorn_find_external_ref(VornObject* object, VornAttribute* attribute, int32_t index);
VornObject* vorn_resolve_external_ref(VornExternal* first, void** slot, VornAttribute* attribute, int32_t index);
// Resolves the marker in a slot of an object; the object now in the slot, or null.
VornObject* vorn_resolve_external(VornObject* object, void* slot);
// Installs vorn_resolve_external as the aggregates' and dictionaries' resolver.
void vorn_install_slot_resolver();

#endif
