// Huge-page advice for large buffers.
#include "vorn/core/vorn_huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void vorn_advise_huge_pages(void* from, size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    if (!from || bytes < kVornHugePageMinBytes) return;
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    // Only the whole pages inside the buffer: the advice must not reach memory of other owners.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(from) + bytes) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)from, (void)bytes;
#endif
}
