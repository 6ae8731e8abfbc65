// Large buffers backed by huge pages where the system offers them.
#ifndef VORN_CORE_VORN_HUGE_PAGES_H
#define VORN_CORE_VORN_HUGE_PAGES_H

#include <cstddef>

// The system backs a fresh page on first touch, one small page at a time: filling a buffer of many
// megabytes costs a fault every few kilobytes, a large share of a mesh's time on a virtual machine.
// Asks for the whole pages of [from, from + bytes) to be backed by huge pages instead; smaller
// buffers, and systems without the advice, are left as they are. The memory stays the caller's.
void vorn_advise_huge_pages(void* from, size_t bytes);

// Buffers below this many bytes are not advised: the advice splits the mapping, and a small buffer
// would pin up to a huge page of memory it never touches.
constexpr size_t kVornHugePageMinBytes = size_t(4) << 20;

// Buffers of at least kVornHugePageMinBytes mapped on their own, on a huge-page boundary and
// advised before their first touch: advice given to a heap block misses the part of a huge page at
// each end, up to 4 MiB of small-page faults, and a heap block that grows is copied into fresh
// memory faulted again. Such a buffer grows by moving its pages (nothing copied, nothing faulted
// again), and is given back to the system when freed. Smaller sizes come from the heap. Each call
// must be given the size the buffer was made with; null when the memory could not be had (the
// buffer given to a failed resize stays as it was).
void* vorn_large_alloc(size_t bytes);
void* vorn_large_resize(void* buffer, size_t bytes, size_t newBytes);
void vorn_large_free(void* buffer, size_t bytes);

// Whether the program's operator new maps blocks of kVornHugePageMinBytes or more likewise
// (vorn_large_new.cpp), so that large std::vector buffers are on huge pages too; false in sanitizer
// builds, which keep their own operator new.
bool vorn_operator_new_maps_large_blocks();

// Room for n elements in a std::vector (or any vector with reserve, data, capacity, assign and
// swap), advised before anything is written there: a vector sized at once is filled, and its pages
// taken one by one, before advice given afterwards could help. A vector that holds elements and
// must grow moves them into a fresh buffer advised first, as the copy is that buffer's first touch.
template <class Vector>
void vorn_reserve_huge(Vector& vec, size_t n)
{
    if (vec.size() > 0 && n > vec.capacity()) {
        Vector grown;
        grown.reserve(n);
        vorn_advise_huge_pages(grown.data(), grown.capacity() * sizeof(*grown.data()));
        grown.assign(vec.begin(), vec.end());
        vec.swap(grown);
        return;
    }
    vec.reserve(n);
    vorn_advise_huge_pages(vec.data(), vec.capacity() * sizeof(*vec.data()));
}

#endif
