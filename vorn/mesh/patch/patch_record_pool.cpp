// Blocks of patch records: plain or huge-page memory.
#include "vorn/mesh/patch/patch_record_pool.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void* patch_pool_block(size_t bytes, size_t alignment) {
  if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
  void* p = std::aligned_alloc(alignment, bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: where it is not taken the block is ordinary memory.
  if (p && bytes % (size_t(2) << 20) == 0) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}
