// VornString: handle to a shared, reference-counted text buffer, copied only when a shared buffer is written.
#ifndef VORN_CORE_VORNSTRING_H
#define VORN_CORE_VORNSTRING_H

#include <cstdarg>
#include <cstdint>

// The null string (no record) and the empty text are different values: text() of the null string is null.
// The share count is plain arithmetic: handles sharing one record must stay on one thread.
class VornString {
public:
    // One shared text buffer; shares counts the handles besides the first (0: exactly one owner).
    struct Record {
        char* text;
        uint64_t capacity;  // bytes of text, terminating NUL included
        int32_t shares;
    };

    VornString() = default;
    VornString(const char* text);  // NOLINT: implicit like a C text
    VornString(const VornString& other);
    VornString(VornString&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
    ~VornString() { release(); }

    VornString& operator=(const VornString& other)
    {
        assign(other);
        return *this;
    }
    VornString& operator=(VornString&& other) noexcept;
    VornString& operator=(const char* text)
    {
        assign(text);
        return *this;
    }

    // Shares the other's record (the null string for a null other).
    void assign(const VornString& other);
    // Copies a C text in; a null text gives the null string.
    void assign(const char* text);
    // Copies at most n bytes (fewer when the text ends earlier) and stores a NUL at position n.
    void assign(const char* text, uint64_t n);
    // Appends a C text; a null text changes nothing.
    void append(const char* text);
    // Writable buffer of at least n bytes holding the text; n = 0 gives the null string and null.
    char* reserve(uint64_t n);
    // Writable buffer of a non-null string (the record is unshared first); null for the null string.
    char* detach();
    // Formats into the string, replacing its text; answers the characters produced, or -1.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    const char* text() const { return record_ ? record_->text : nullptr; }
    const char* c_str() const { return text(); }
    bool isNull() const { return record_ == nullptr; }
    // True for the null string and the empty text.
    bool isEmpty() const { return !record_ || record_->text[0] == '\0'; }
    uint64_t length() const;
    uint64_t capacity() const { return record_ ? record_->capacity : 0; }
    // Handles sharing the record besides the first; -1 for the null string.
    int32_t shares() const { return record_ ? record_->shares : -1; }

    // Drops the record (the null string).
    void release();

private:
    static Record* newRecord(uint64_t capacity);

    Record* record_ = nullptr;
};

#endif
