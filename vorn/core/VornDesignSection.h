// A section of a design: the object entries of its objects and the storage of their texts.
#ifndef VORN_CORE_VORNDESIGNSECTION_H
#define VORN_CORE_VORNDESIGNSECTION_H

#include <cstdint>

#include "vorn/core/VornPool.h"

class VornDesign;
class VornObjectEntry;

// Section kinds.
enum : int32_t {
    kVornSectionData = 1,
    kVornSectionHeader = 2,
    kVornSectionInternal = 3,
    kVornSectionReference = 4,
};

// Holds what objects need of their section; designs build on it.
class VornDesignSection {
public:
    explicit VornDesignSection(VornDesign* design = nullptr, int32_t kind = kVornSectionData)
        : design(design), kind(kind)
    {
    }
    VornDesignSection(const VornDesignSection&) = delete;
    VornDesignSection& operator=(const VornDesignSection&) = delete;
    // Deletes every entry with its objects.
    ~VornDesignSection();

    void markModified() { modified = true; }

    VornDesign* design;
    int32_t kind;
    VornObjectEntry* entries = nullptr;  // newest first
    bool modified = false;
    // Texts and overflow areas of the section's objects; a design points it at its own pool.
    VornPool* pool = &ownPool;

private:
    VornPool ownPool{512, 1024};
};

#endif
