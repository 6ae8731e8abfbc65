// Buffers a thread keeps from one piece of work for the next of its kind.
#ifndef VORN_CORE_VORN_THREAD_SPARE_H
#define VORN_CORE_VORN_THREAD_SPARE_H

#include <cstddef>
#include <exception>
#include <utility>

#include "vorn/core/vorn_huge_pages.h"
#include "vorn/core/vorn_thread_own.h"

// A fresh buffer costs a page fault every few kilobytes on its first touch, on a virtual machine as
// much time as the work done in a face of some ten thousand triangles. A thread that facets faces
// one after another keeps the buffers of the last one and fills them again. Only buffers below the
// size advised to huge pages are kept (vorn_huge_pages.h): larger ones fault a huge page at a time,
// far cheaper per byte, and kept they would hold memory the rest of a large face needs.
constexpr size_t kVornThreadSpareBytes = kVornHugePageMinBytes;

// The thread's kept buffer for Tag (any type naming one use), of the vector type given.
template <class Tag, class Vector>
Vector& vorn_thread_spare()
{
    return vorn_thread_own<Tag, Vector>();
}

// Gives vec (its elements dropped) the thread's kept buffer for Tag when that one is larger.
template <class Tag, class Vector>
void vorn_take_thread_spare(Vector* vec)
{
    Vector& spare = vorn_thread_spare<Tag, Vector>();
    vec->clear();
    if (spare.capacity() > vec->capacity()) std::swap(*vec, spare);
}

// Keeps vec's buffer (its elements dropped) for the thread's next use of Tag, when it is smaller
// than kVornThreadSpareBytes and larger than the one kept; vec is left with the smaller. Nothing is
// kept while an exception unwinds (memory ran out): the work ends there.
template <class Tag, class Vector>
void vorn_keep_thread_spare(Vector* vec)
{
    if (std::uncaught_exceptions() > 0) return;
    Vector& spare = vorn_thread_spare<Tag, Vector>();
    if (static_cast<size_t>(vec->capacity()) * sizeof(*vec->begin()) >= kVornThreadSpareBytes) return;
    if (vec->capacity() <= spare.capacity()) return;
    vec->clear();
    std::swap(*vec, spare);
}

// The two for one vector in a scope: vec takes the thread's buffer for Tag when the use begins and
// leaves its own when the use ends.
template <class Tag, class Vector>
class VornThreadSpareUse {
public:
    explicit VornThreadSpareUse(Vector* vec) : vec_(vec) { vorn_take_thread_spare<Tag>(vec_); }
    ~VornThreadSpareUse() { vorn_keep_thread_spare<Tag>(vec_); }
    VornThreadSpareUse(const VornThreadSpareUse&) = delete;
    VornThreadSpareUse& operator=(const VornThreadSpareUse&) = delete;

private:
    Vector* vec_;
};

#endif
