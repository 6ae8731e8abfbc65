// Buffered text sink of the CLI and gnuplot writers.
#include "app/CliOutput.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {
// Large enough that the file sees few writes, small enough to stay in cache.
constexpr size_t kFlushSize = 1 << 16;
}  // namespace

CliOutput::CliOutput(std::FILE* file) : file_(file)
{
    // Any single number still fits an emptied buffer, so in file mode writing numbers flushes but
    // does not grow it.
    capacity_ = kFlushSize + 2 * kCliNumberMaxChars;
    buffer_.reset(new char[capacity_]);
}

void CliOutput::put(const char* text)
{
    put(text, std::strlen(text));
}

void CliOutput::put(const char* text, size_t length)
{
    room(length);
    std::memcpy(buffer_.get() + used_, text, length);
    used_ += length;
}

void CliOutput::format(const char* fmt, ...)
{
    char line[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // vsnprintf returns the full length even when it cut the text: for 600, the 511 characters
    // that fit are put. A negative result adds nothing.
    if (n > 0)
        put(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

void CliOutput::putLarge(const char* text, size_t length)
{
    if (!file_ || length < kFlushSize) {
        put(text, length);
        return;
    }
    // Text already buffered must reach the file before this one to keep the order.
    flush();
    write(text, length);
}

bool CliOutput::flush()
{
    if (!file_)
        return true;
    if (used_)
        write(buffer_.get(), used_);
    used_ = 0;
    return !failed_;
}

void CliOutput::write(const char* text, size_t length)
{
    // Counted even after a refusal, so total() covers all text, not just what the file took.
    handed_ += length;
    if (failed_)
        return;
    // Cleared so that a failure which sets no errno reports EIO, not a stale code.
    errno = 0;
    if (std::fwrite(text, 1, length, file_) != length) {
        failed_ = true;
        error_ = errno ? errno : EIO;
    }
}

void CliOutput::makeRoom(size_t n)
{
    if (file_) {
        flush();
        if (capacity_ - used_ >= n)
            return;
    }
    size_t capacity = capacity_ * 2;
    while (capacity - used_ < n)
        capacity *= 2;
    // Pointers from claim() or data() are invalid once the buffer is replaced.
    std::unique_ptr<char[]> bigger(new char[capacity]);
    std::memcpy(bigger.get(), buffer_.get(), used_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
}

void CliOutput::clearAndShrink(size_t keep)
{
    used_ = 0;
    const size_t least = kFlushSize + 2 * kCliNumberMaxChars;
    if (file_ || capacity_ <= keep || capacity_ <= least)
        return;
    // Never below the starting capacity, even for a keep of 0.
    capacity_ = keep > least ? keep : least;
    buffer_.reset(new char[capacity_]);
}
