// The scanner's index of per-entity-id records: a dense table by id with an ordered map for outliers.
#include "vorn/io/vorn_ioref.h"

namespace {
// Ids below this bound, or below twice the record count, go to the dense table.
constexpr uint64_t kDenseSlack = 65536;
}

vorn_ioref* VornIorefIndex::create(uint32_t id) {
    records_.emplace_back(id);
    return &records_.back();
}

void VornIorefIndex::growDense(uint32_t id) {
    uint64_t size = dense_.size() * 2;
    if (size < uint64_t(id) + 1) size = uint64_t(id) + 1;
    if (size < 1024) size = 1024;
    dense_.resize(size, nullptr);
    // Keep every sparse id at or above the table's size, so that the walk stays in id order.
    while (!sparse_.empty() && sparse_.begin()->first < dense_.size()) {
        dense_[sparse_.begin()->first] = sparse_.begin()->second;
        sparse_.erase(sparse_.begin());
    }
}

vorn_ioref* VornIorefIndex::findOrCreate(uint32_t id) {
    if (id < dense_.size()) {
        vorn_ioref*& slot = dense_[id];
        if (!slot) slot = create(id);
        return slot;
    }
    if (uint64_t(id) < kDenseSlack || uint64_t(id) < 2 * uint64_t(records_.size()) + kDenseSlack) {
        growDense(id);
        vorn_ioref*& slot = dense_[id];
        if (!slot) slot = create(id);
        return slot;
    }
    auto it = sparse_.find(id);
    if (it != sparse_.end()) return it->second;
    vorn_ioref* record = create(id);
    sparse_.emplace(id, record);
    return record;
}

vorn_ioref* VornIorefIndex::find(uint32_t id) const {
    if (id < dense_.size()) return dense_[id];
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : it->second;
}

void VornIorefIndex::clear() {
    dense_.clear();
    dense_.shrink_to_fit();
    sparse_.clear();
    records_.clear();
}
