// Per-entity-id records of one read (vorn_ioref) and the index the scanner keeps them in.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "vorn/core/VornType.h"

struct vorn_pending_group;

// One record per entity id met in a file, made at the first mention of the id, whether in a
// declaration or a reference. Unresolved (object == kVornUnresolved) until the instance is read.
class vorn_ioref {
public:
    explicit vorn_ioref(uint32_t number) : number(number) {}

    bool isUnresolved() const { return object == kVornUnresolved; }
    bool hasPending() const { return pending != nullptr; }

    uint32_t number;
    VornObject* object = kVornUnresolved;
    vorn_pending_group* pending = nullptr;  // uses waiting for the object, newest group first
};

// The records of one read, by id, walked in id order. Ids of real files are mostly dense, so they
// sit in a table indexed by id; ids far beyond the record count go to an ordered map, which keeps
// memory proportional to the number of records whatever ids a file uses.
class VornIorefIndex {
public:
    // The record of an id, made when missing.
    vorn_ioref* findOrCreate(uint32_t id);
    // The record of an id, or null.
    vorn_ioref* find(uint32_t id) const;
    uint64_t count() const { return records_.size(); }
    void clear();

    // Calls f(record) for every record in increasing id order.
    template <class F>
    void forEach(F f) const {
        for (vorn_ioref* record : dense_) {
            if (record) f(record);
        }
        for (const auto& entry : sparse_) f(entry.second);
    }

private:
    vorn_ioref* create(uint32_t id);
    void growDense(uint32_t id);

    std::deque<vorn_ioref> records_;         // stable addresses
    std::vector<vorn_ioref*> dense_;         // by id; every sparse id is at or above its size
    std::map<uint32_t, vorn_ioref*> sparse_;
};
