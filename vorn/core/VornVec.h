// VornVec: growable array of trivially copyable elements (doubles, 32-bit integers, pointers ...).
#ifndef VORN_CORE_VORNVEC_H
#define VORN_CORE_VORNVEC_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "vorn/core/vorn_huge_pages.h"

// Elements are moved as raw bytes, so only trivially copyable types are allowed.
// The array never owns what pointer elements point to.
// Growth on append: max(capacity + 1, 10, 2 * capacity) elements, so appends are amortised constant time.
// Memory the system does not give throws std::bad_alloc and leaves the array as it was: callers that
// write through the buffer they were given would otherwise write through null, and an append that
// was dropped would lose an element unseen. A count beyond the 32-bit range is refused instead
// (null or false), as the request of a caller that can say what it was.
// Buffers of many megabytes are mapped on huge pages and grow without a copy (vorn_large_alloc).
template <typename T>
class VornVec {
    static_assert(std::is_trivially_copyable<T>::value, "VornVec holds trivially copyable elements only");

public:
    VornVec() = default;

    // Copy takes the source's capacity, then its count and elements.
    VornVec(const VornVec& other) { copy(other); }

    VornVec(VornVec&& other) noexcept
        : items_(other.items_), capacity_(other.capacity_), count_(other.count_)
    {
        other.items_ = nullptr;
        other.capacity_ = 0;
        other.count_ = 0;
    }

    // A target smaller than the source's capacity gets a fresh buffer of that capacity
    // (old contents dropped, not copied); then count and elements are copied.
    VornVec& operator=(const VornVec& other)
    {
        if (this == &other) return *this;
        if (capacity_ < other.capacity_) {
            T* buffer = static_cast<T*>(allocate(other.capacity_));
            vorn_large_free(items_, bytes(capacity_));
            items_ = buffer;
            capacity_ = other.capacity_;
        }
        count_ = other.count_ <= capacity_ ? other.count_ : capacity_;
        if (count_) std::memcpy(static_cast<void*>(items_), other.items_, bytes(count_));
        return *this;
    }

    VornVec& operator=(VornVec&& other) noexcept
    {
        if (this != &other) {
            vorn_large_free(items_, bytes(capacity_));
            items_ = other.items_;
            capacity_ = other.capacity_;
            count_ = other.count_;
            other.items_ = nullptr;
            other.capacity_ = 0;
            other.count_ = 0;
        }
        return *this;
    }

    ~VornVec() { free(); }

    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    bool empty() const { return count_ == 0; }
    T* items() { return items_; }
    const T* items() const { return items_; }

    T& operator[](uint32_t i) { return items_[i]; }
    const T& operator[](uint32_t i) const { return items_[i]; }

    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    // Stores x at index count; answers the element buffer (null when the array holds UINT32_MAX elements).
    T* append(T x)
    {
        if (count_ == capacity_ && (count_ == UINT32_MAX || !reserve(nextCapacity(capacity_, 1)))) return nullptr;
        items_[count_++] = x;
        return items_;
    }

    // n = 0 frees everything; n above capacity moves the elements into a buffer of n; otherwise nothing.
    // Answers the element buffer, null when n = 0.
    T* reserve(uint32_t n)
    {
        if (n == 0) {
            free();
            return nullptr;
        }
        if (n > capacity_) {
            T* buffer = static_cast<T*>(vorn_large_resize(items_, bytes(capacity_), bytes(n)));
            if (!buffer) throw std::bad_alloc();
            items_ = buffer;
            capacity_ = n;
        }
        return items_;
    }

    // Room for at least n more elements with the append growth rule.
    T* grow(uint32_t n) { return reserve(nextCapacity(capacity_, n)); }

    // Room for `more` elements beyond the count at once, by the append growth rule (at least
    // doubling, so many such calls still cost amortised constant time per element); nothing when
    // the room is there. False when the count would pass the 32-bit range.
    bool reserveMore(uint64_t more)
    {
        const uint64_t need = count_ + more;
        if (need <= capacity_) return true;
        return need <= UINT32_MAX && grow(static_cast<uint32_t>(need - capacity_));
    }

    // Adds more elements at the end for the caller to fill (a block written in one go rather than
    // one append each), growing by the append rule; answers the first of them, null when the count
    // would pass the 32-bit range (the array is then as it was).
    T* extend(uint64_t more)
    {
        if (!reserveMore(more)) return nullptr;
        T* first = items_ + count_;
        count_ += static_cast<uint32_t>(more);
        return first;
    }

    // Removes and answers the last element; T() when empty.
    T pop() { return count_ ? items_[--count_] : T(); }

    // The last element; T() when empty.
    T last() const { return count_ ? items_[count_ - 1] : T(); }

    // Removes every element equal to x, keeping the order of the rest.
    void removeAll(T x)
    {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count_; ++i) {
            if (!(items_[i] == x)) items_[kept++] = items_[i];
        }
        count_ = kept;
    }

    // Forgets the elements, keeps the buffer.
    void clear() { count_ = 0; }

    // Shortens the array to n elements (n above count does nothing).
    void truncate(uint32_t n)
    {
        if (n < count_) count_ = n;
    }

    void free()
    {
        vorn_large_free(items_, bytes(capacity_));
        items_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

private:
    static size_t bytes(uint32_t n) { return static_cast<size_t>(n) * sizeof(T); }

    // A fresh buffer of n elements (n > 0).
    static void* allocate(uint32_t n)
    {
        void* buffer = vorn_large_alloc(bytes(n));
        if (!buffer) throw std::bad_alloc();
        return buffer;
    }

    // max(capacity + extra, 10, 2 * capacity), clamped to the 32-bit range.
    static uint32_t nextCapacity(uint32_t capacity, uint32_t extra)
    {
        uint64_t want = static_cast<uint64_t>(capacity) + extra;
        if (want < 10) want = 10;
        if (want < 2 * static_cast<uint64_t>(capacity)) want = 2 * static_cast<uint64_t>(capacity);
        return want > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(want);
    }

    void copy(const VornVec& other)
    {
        if (other.capacity_) {
            items_ = static_cast<T*>(allocate(other.capacity_));
            capacity_ = other.capacity_;
            count_ = other.count_;
            if (count_) std::memcpy(static_cast<void*>(items_), other.items_, bytes(count_));
        }
    }

    T* items_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
};

#endif
