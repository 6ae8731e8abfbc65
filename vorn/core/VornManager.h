// Per-object managers: small objects chained on an object and found by a kind number.
#ifndef VORN_CORE_VORNMANAGER_H
#define VORN_CORE_VORNMANAGER_H

#include <cstdint>

#include "vorn/core/VornString.h"

// Fixed kind numbers; manager classes of other layers take theirs from vorn_next_serial.
enum : uint32_t {
    kVornManagerDesign = 2,
    kVornManagerExternal = 4,
    kVornManagerComment = 7,
    kVornManagerOID = 9,
    kVornManagerMark = 10,
    kVornFirstSerialKind = 11,
};

class VornManager {
public:
    VornManager() = default;
    VornManager(const VornManager&) = delete;
    VornManager& operator=(const VornManager&) = delete;
    virtual ~VornManager() = default;
    virtual uint32_t managerType() const { return 0; }

    VornManager* next = nullptr;
};

// Marks an object without entry as a design.
class VornDesignManager : public VornManager {
public:
    uint32_t managerType() const override { return kVornManagerDesign; }
};

class VornCommentManager : public VornManager {
public:
    uint32_t managerType() const override { return kVornManagerComment; }
    VornString text;
};

class VornOIDManager : public VornManager {
public:
    explicit VornOIDManager(uint32_t value) : oid(value) {}
    uint32_t managerType() const override { return kVornManagerOID; }
    uint32_t oid;
};

// Process-wide counter of manager kinds: 11, 12, ... A class asks once and keeps its number.
uint32_t vorn_next_serial();

#endif
