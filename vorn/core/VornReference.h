// VornReference: an entry of a file's reference section (an instance outside the file), with its uses.
#ifndef VORN_CORE_VORNREFERENCE_H
#define VORN_CORE_VORNREFERENCE_H

#include <cstdint>

#include "vorn/core/VornManager.h"
#include "vorn/core/VornObject.h"

class VornReference;

// One slot of one object that refers to a reference; in the reference's list and in the object's list.
struct VornRefUse {
    VornReference* reference = nullptr;  // null when detached
    VornObject* object = nullptr;        // null when detached
    VornAttribute* attribute = nullptr;  // null for a select value object
    int32_t index = 0;
    VornRefUse* previousInReference = nullptr;
    VornRefUse* nextInReference = nullptr;
    VornRefUse* previousInObject = nullptr;
    VornRefUse* nextInObject = nullptr;
};

// The object's list of uses, newest first; freeing it unlinks each use from its reference.
class VornRefUsageManager : public VornManager {
public:
    ~VornRefUsageManager() override;
    uint32_t managerType() const override { return kind(); }
    // One serial kind shared by every usage manager, drawn on first request.
    static uint32_t kind();
    VornRefUse* first = nullptr;
};

class VornReference : public VornStructure {
public:
    VornReference() = default;
    // Unlinks and frees every use.
    ~VornReference() override;
    VornTypePtr* classType() const override { return &s_type; }

    // A new reference in the design's reference section; null for a null design.
    static VornReference* create(VornDesign* design, const char* uri);
    // Records that the reference stands in that slot of the object (re-pointing an existing record).
    VornRefUse* addUse(VornObject* object, VornAttribute* attribute, int32_t index);
    VornRefUse* firstUse() const { return firstUse_; }

    const char* uri = nullptr;
    VornObject* resolved = nullptr;

    static inline VornTypePtr s_type = nullptr;

private:
    friend class VornRefUsageManager;
    friend void vorn_ref_use_unlink_reference(VornRefUse* use);
    VornRefUse* firstUse_ = nullptr;
};

// The object's record for a slot: for a select value object its first record whatever the slot.
VornRefUse* vorn_find_ref_use(VornObject* object, VornAttribute* attribute, int32_t index);
// The reference recorded for a slot of the object, or null.
VornReference* vorn_object_reference_at(VornObject* object, VornAttribute* attribute, int32_t index);
// The reference recorded for element `index` of the object (any attribute; index < 0: any slot), or null.
VornReference* vorn_object_reference_in(VornObject* object, int32_t index);
// For a select value object, the reference it stands for, or null.
VornReference* vorn_object_select_reference(VornObject* object);
// Start-up step: registers VornReference.
void vorn_register_reference_type(VornTypeRegistry& registry);

#endif
