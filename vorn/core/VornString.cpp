// VornString: reference-counted text records, detached on write.
#include "vorn/core/VornString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// True when p points into the record's buffer (a text taken from the string itself).
bool inside(const VornString::Record* record, const char* p)
{
    if (!record || !p) return false;
    std::less_equal<const char*> le;
    return le(record->text, p) && !le(record->text + record->capacity, p);
}

}  // namespace

VornString::Record* VornString::newRecord(uint64_t capacity)
{
    Record* record = static_cast<Record*>(std::malloc(sizeof(Record)));
    if (!record) return nullptr;
    record->text = static_cast<char*>(std::malloc(capacity));
    if (!record->text) {
        std::free(record);
        return nullptr;
    }
    record->capacity = capacity;
    record->shares = 0;
    record->text[0] = '\0';
    return record;
}

VornString::VornString(const char* text)
{
    if (!text) return;
    uint64_t need = std::strlen(text) + 1;
    record_ = newRecord(need);
    if (record_) std::memcpy(record_->text, text, need);
}

VornString::VornString(const VornString& other) : record_(other.record_)
{
    if (record_) ++record_->shares;
}

VornString& VornString::operator=(VornString&& other) noexcept
{
    if (this != &other) {
        release();
        record_ = other.record_;
        other.record_ = nullptr;
    }
    return *this;
}

void VornString::release()
{
    if (!record_) return;
    if (record_->shares == 0) {
        std::free(record_->text);
        std::free(record_);
    } else {
        --record_->shares;
    }
    record_ = nullptr;
}

uint64_t VornString::length() const
{
    return record_ ? std::strlen(record_->text) : 0;
}

void VornString::assign(const VornString& other)
{
    if (this == &other || record_ == other.record_) return;
    release();
    record_ = other.record_;
    if (record_) ++record_->shares;
}

void VornString::assign(const char* text)
{
    if (!text) {
        release();
        return;
    }
    assign(text, std::strlen(text));
}

void VornString::assign(const char* text, uint64_t n)
{
    if (!text) {
        release();
        return;
    }
    // A text from our own buffer would be freed or overwritten below: copy it out first.
    if (inside(record_, text)) {
        VornString copy;
        copy.assign(text, n);
        *this = static_cast<VornString&&>(copy);
        return;
    }
    uint64_t need = n + 1;
    if (record_ && record_->shares == 0) {
        if (record_->capacity < need) {
            char* buffer = static_cast<char*>(std::malloc(need));
            if (!buffer) return;
            std::free(record_->text);
            record_->text = buffer;
            record_->capacity = need;
        }
    } else {
        Record* record = newRecord(need);
        if (!record) return;
        release();
        record_ = record;
    }
    uint64_t copied = strnlen(text, n);
    std::memcpy(record_->text, text, copied);
    record_->text[copied] = '\0';
    record_->text[n] = '\0';
}

void VornString::append(const char* text)
{
    if (!text) return;
    if (!record_) {
        assign(text);
        return;
    }
    if (inside(record_, text)) {
        VornString copy(text);
        append(copy.text());
        return;
    }
    uint64_t have = std::strlen(record_->text);
    uint64_t add = std::strlen(text);
    char* buffer = reserve(have + add + 1);
    if (!buffer) return;
    std::memcpy(buffer + have, text, add + 1);
}

char* VornString::reserve(uint64_t n)
{
    if (n == 0) {
        release();
        return nullptr;
    }
    if (!record_) {
        record_ = newRecord(n);
        return record_ ? record_->text : nullptr;
    }
    if (record_->shares > 0) {
        uint64_t capacity = n > record_->capacity ? n : record_->capacity;
        Record* record = newRecord(capacity);
        if (!record) return nullptr;
        std::memcpy(record->text, record_->text, std::strlen(record_->text) + 1);
        --record_->shares;
        record_ = record;
        return record_->text;
    }
    if (record_->capacity >= n) return record_->text;
    char* buffer = static_cast<char*>(std::malloc(n));
    if (!buffer) return nullptr;
    std::memcpy(buffer, record_->text, std::strlen(record_->text) + 1);
    std::free(record_->text);
    record_->text = buffer;
    record_->capacity = n;
    return buffer;
}

char* VornString::detach()
{
    if (!record_) return nullptr;
    return reserve(record_->capacity);
}

int VornString::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vprintf(format, args);
    va_end(args);
    return result;
}

int VornString::vprintf(const char* format, va_list args)
{
    if (!format) return -1;
    va_list pass;
    va_copy(pass, args);
    int length = std::vsnprintf(nullptr, 0, format, pass);
    va_end(pass);
    if (length < 0) return -1;

    // Formatted into a fresh record, so arguments that point into our own text stay intact.
    uint64_t need = static_cast<uint64_t>(length) + 1;
    uint64_t capacity = record_ && record_->capacity > need ? record_->capacity : need;
    Record* record = newRecord(capacity);
    if (!record) return -1;
    va_copy(pass, args);
    std::vsnprintf(record->text, capacity, format, pass);
    va_end(pass);
    release();
    record_ = record;
    return length;
}
