// A section of a design: the object entries of its objects and the storage of their texts.
#ifndef VORN_CORE_VORNDESIGNSECTION_H
#define VORN_CORE_VORNDESIGNSECTION_H

#include <cstdint>

#include "vorn/core/VornPool.h"
#include "vorn/core/VornString.h"

class VornDesign;
class VornObjectArena;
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
    // Attached to the design (appended to its section list) when one is given.
    explicit VornDesignSection(VornDesign* owner = nullptr, int32_t sectionKind = kVornSectionData);
    VornDesignSection(const VornDesignSection&) = delete;
    VornDesignSection& operator=(const VornDesignSection&) = delete;
    // Deletes every entry with its objects.
    ~VornDesignSection();

    void markModified();
    // Moves the section (with its objects) to the end of another design's list; null detaches it.
    void setDesign(VornDesign* owner);
    const char* name() const { return sectionName.text(); }

    VornString sectionName;
    VornDesign* design = nullptr;
    VornDesignSection* previous = nullptr;
    VornDesignSection* next = nullptr;
    int32_t kind;
    VornObjectEntry* entries = nullptr;  // newest first
    bool modified = false;
    void* schemaSet = nullptr;  // null: the design's default
    // Texts and overflow areas of the section's objects; a design points it at its own pool.
    VornPool* pool = &ownPool;
    // Memory of the objects made in the section; made with the first one.
    VornObjectArena* objectArena = nullptr;

private:
    VornPool ownPool{512, 1024};
};

#endif
