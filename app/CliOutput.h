// Buffered text sink of the CLI and gnuplot writers: a file, or memory when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli_format.h"

class CliOutput {
public:
    // file null: the text stays in memory (see text()). The file is not owned.
    explicit CliOutput(std::FILE* file = nullptr);
    ~CliOutput() = default;
    CliOutput(const CliOutput&) = delete;
    CliOutput& operator=(const CliOutput&) = delete;

    void put(const char* text);
    void put(const char* text, size_t length);
    void put(char c)
    {
        room(1);
        buffer_[used_++] = c;
    }
    void fixed4(double value) { room(kCliNumberMaxChars); used_ = cli_put_fixed4(buffer_.get() + used_, value) - buffer_.get(); }
    void fixed(double value, int decimals)
    {
        room(kCliNumberMaxChars);
        used_ = cli_put_fixed(buffer_.get() + used_, value, decimals) - buffer_.get();
    }
    void whole(int64_t value) { room(kCliNumberMaxChars); used_ = cli_put_int(buffer_.get() + used_, value) - buffer_.get(); }
    void general(double value) { room(kCliNumberMaxChars); used_ = cli_put_general(buffer_.get() + used_, value) - buffer_.get(); }
    // Room for n bytes written straight at the answer, kept by commit(end): records of several numbers
    // check their room once.
    char* claim(size_t n)
    {
        room(n);
        return buffer_.get() + used_;
    }
    void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
    // printf-style, for the rare lines (header); the format is always our own literal.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Text made elsewhere (a layer built in memory): goes to the file in one write, not through the buffer.
    void putLarge(const char* text, size_t length);
    // Memory mode: the text so far, and forgetting it while keeping the room for the next.
    const char* data() const { return buffer_.get(); }
    size_t size() const { return used_; }
    void clear() { used_ = 0; }
    // Memory mode: forgets the text and gives back room beyond `keep` bytes, so that a buffer that
    // once held a huge layer does not hold that much for the rest of the run.
    void clearAndShrink(size_t keep);

    // Hands the buffered text to the file; false when the file refused some of it (then and later).
    bool flush();
    bool failed() const { return failed_; }
    // The errno of the first write the file refused (0: none).
    int error() const { return error_; }
    // Bytes of text so far: handed to the file and still buffered.
    uint64_t total() const { return handed_ + used_; }
    std::FILE* file() const { return file_; }
    // Memory mode: everything written so far.
    std::string text() const { return std::string(buffer_.get(), used_); }

private:
    void room(size_t n)
    {
        if (capacity_ - used_ < n)
            makeRoom(n);
    }
    void makeRoom(size_t n);
    // Writes to the file, noting the first refusal and its errno; nothing more once one was refused.
    void write(const char* text, size_t length);

    std::FILE* file_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    uint64_t handed_ = 0;  // bytes handed to the file
    bool failed_ = false;
    int error_ = 0;
};
