// Arena of the pending uses of one read.
#include "vorn/io/vorn_udef.h"

namespace {
constexpr uint32_t kBlockUses = 1024;
}

vorn_udef* VornUdefArena::makeFresh()
{
    // `used_` counts only in the newest block; growing `blocks_` moves the block pointers, not the
    // uses.
    if (blocks_.empty() || used_ == kBlockUses) {
        blocks_.emplace_back(new (std::nothrow) vorn_udef[kBlockUses]);
        if (!blocks_.back()) {
            blocks_.pop_back();
            return nullptr;
        }
        used_ = 0;
    }
    return &blocks_.back()[used_++];
}

void VornUdefArena::clear()
{
    blocks_.clear();
    used_ = 0;
    // The free list links uses inside the blocks just destroyed.
    free_ = nullptr;
}
