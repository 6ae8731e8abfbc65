// Records made one after another in blocks and released together. A fine tolerance makes millions
// of tree nodes and patches: a heap block each cost the allocator's time and header, and scattered
// them among the build's other blocks, so a descent of the tree missed the cache at every level.
// Past the first block, blocks are 2 MiB on a 2 MiB boundary and offered to the system as huge
// pages: the first write to each 4 KiB page of them cost a page fault, which took longer than
// filling the records.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// Memory for one block of records (bytes a multiple of the alignment, which is a power of two), or
// null; released with std::free. Blocks of whole huge pages are advised as such where the system
// takes the advice.
void* patch_pool_block(size_t bytes, size_t alignment);

template <class T>
class PatchRecordPool {
  static_assert(std::is_trivially_destructible<T>::value, "records are released without their destructors");

public:
  // Records are given their defaults as they are made: the last block is mostly left unused, and
  // filling all of it at once cost more than the records used.
  T* make() {
    if (used_ == capacity_) grow();
    return new (&blocks_.back().get()[used_++]) T();
  }
  // Releases every record made.
  void clear() {
    blocks_.clear();
    used_ = capacity_ = 0;
  }

private:
  static constexpr size_t kFirstRecords = 1024;
  static constexpr size_t kLargeBlock = size_t(2) << 20;
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };

  void grow() {
    // A small face stays in one small block.
    const size_t bytes = blocks_.empty() ? kFirstRecords * sizeof(T) : kLargeBlock;
    void* raw = patch_pool_block(bytes, blocks_.empty() ? alignof(T) : kLargeBlock);
    if (!raw) throw std::bad_alloc();
    blocks_.emplace_back(static_cast<T*>(raw));
    used_ = 0;
    capacity_ = bytes / sizeof(T);
  }

  std::vector<std::unique_ptr<T, Free>> blocks_;
  size_t used_ = 0, capacity_ = 0;
};
