// References to instances the exchange file does not hold (never declared, or dropped as unreadable).
// Their slots stay empty like an unset optional attribute; the holder keeps the ids beside it, so that a
// caller following the holder can tell a part lost from the file from one left out by intent.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/VornManager.h"

class VornObject;

// The id kept for a reference whose token could not be read (an id beyond 32 bits, a damaged
// token): the instance it named is unknown, and the holder holds a value that could not be read.
// An instance keeps it too for any other value the reader left unset or guessed (an unknown
// enumeration, a number out of range, a value of the wrong kind, a missing attribute).
constexpr uint32_t kVornUnreadableReference = UINT32_MAX;

class VornMissingReferences : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind();

    std::vector<uint32_t> ids;  // the missing instances, in the order their uses were met
};

// Keeps the id of a missing instance beside `holder` (an entity, an aggregate or a select value that
// referred to it).
void vorn_missing_reference_keep(VornObject* holder, uint32_t id);

// The first missing instance `holder` referred to; 0 when none.
uint32_t vorn_missing_reference(const VornObject* holder);

// True once any read of this process kept a missing reference: callers skip their look-ups before.
bool vorn_missing_references_seen();
