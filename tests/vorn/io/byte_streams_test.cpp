// Tests of the byte streams: fills and flushes at buffer boundaries, write failures, gzip in and out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "io_test_files.h"
#include "support/message_capture.h"
#include "vorn/io/VornGzipStreams.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"

namespace {

// Output that keeps every flushed byte and counts the flushes.
class StringOutput : public VornOutputStream {
public:
    // Answers the stored error state in both cases. A flush with nothing buffered leaves before
    // the counter, so a final flush() on an empty buffer does not change flushes.
    int32_t flush() override {
        if (count() == 0) return error();
        ++flushes;
        bytes.append(reinterpret_cast<char*>(buffer()), count());
        // Without this the same bytes would be appended again by the next flush, and the buffer
        // would stay full.
        setCount(0);
        return error();
    }
    std::string bytes;
    int flushes = 0;
};

// Counts the refills, including the one that finds the end of the file, and leaves the reading
// itself to VornInputFile.
class CountingFile : public VornInputFile {
public:
    using VornInputFile::VornInputFile;
    uint64_t fill() override {
        ++fills;
        return VornInputFile::fill();
    }
    int fills = 0;
};

// Stops at a negative answer, which getChar gives for a read error as well as for the end. Callers
// check failed() to tell the two apart.
std::string drain(VornInputStream& in) {
    std::string text;
    for (int c; (c = in.getChar()) >= 0;) text += static_cast<char>(c);
    return text;
}

// Appends whole numbered records until there are at least n bytes, then cuts to exactly n, so the
// last record may be incomplete. The running number makes a lost, repeated or swapped block show
// up in a comparison.
std::string sampleText(size_t n) {
    std::string text;
    for (size_t i = 0; text.size() < n; ++i) text += "#" + std::to_string(i) + "=CARTESIAN_POINT('',(1.5,2.,3.));\n";
    text.resize(n);
    return text;
}

}  // namespace

TEST(VornInputFile, FillsAtFileSizeBoundaries) {
    TempDir dir;
    struct Case {
        size_t size;
        // The last fill is the one that finds nothing: 4096 bytes take one full fill and one
        // empty, 4097 take fills of 4096, 1 and 0 bytes.
        int fillsToEnd;  // fills until getChar answers -1
    } cases[] = {{0, 1}, {1, 2}, {4096, 2}, {4097, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string text = sampleText(c.size);
        write_file(dir.path("f"), text);
        FILE* file = fopen(dir.path("f").c_str(), "rb");
        CountingFile in(file, "f");
        EXPECT_EQ(drain(in), text);
        EXPECT_EQ(in.fills, c.fillsToEnd);
        EXPECT_EQ(in.getChar(), -1);
        EXPECT_FALSE(in.failed());
        fclose(file);
    }
}

// A read that fails is not the end of the file: the stream says why, once, and is stopped early.
TEST(VornInputFile, ReadErrorStopsTheStreamWithItsReason) {
    TempDir dir;
    FILE* file = fopen(dir.path("").c_str(), "rb");  // a directory opens, but reading it fails
    ASSERT_NE(file, nullptr);
    VornInputFile in(file, "d");
    // Both reads run inside the capture, so the exact comparison below would also catch a second
    // report.
    std::string lines = capture_messages([&] {
        EXPECT_EQ(in.getChar(), -1);
        EXPECT_EQ(in.getChar(), -1);
    });
    fclose(file);
    EXPECT_TRUE(in.failed());
    EXPECT_TRUE(in.stoppedEarly());
    EXPECT_STREQ(in.stopReason(), "read error: Is a directory");
    EXPECT_EQ(lines, "VORN: error: d: Error reading file: Is a directory\n");
}

TEST(VornInputStream, PutBackTwoBytesRightAfterRefill) {
    StringInput in("abcdef", 3);
    EXPECT_EQ(in.getChar(), 'a');
    EXPECT_EQ(in.getChar(), 'b');
    EXPECT_EQ(in.getChar(), 'c');
    EXPECT_EQ(in.getChar(), 'd');  // refilled: "def"
    in.putBack('d');
    // After the refill only 'd' has been read, so this second byte needs room in front of the
    // refilled data. It also differs from the 'c' read before it, so it must really be stored.
    in.putBack('X');
    EXPECT_EQ(drain(in), "Xdef");
}

TEST(VornOutputStream, PutStringFlushesWhenFull) {
    StringOutput out;
    std::string text = sampleText(10000);
    EXPECT_EQ(out.putString(text.c_str()), 10000);
    // 10000 bytes are two full buffers of 4096 and a rest of 1808, which stays buffered until the
    // explicit flush.
    EXPECT_EQ(out.flushes, 2);
    EXPECT_EQ(out.count(), 1808u);
    EXPECT_EQ(out.putString(nullptr), 0);
    out.flush();
    EXPECT_EQ(out.bytes, text);
}

TEST(VornOutputStream, WriteFailureSticksAndBufferIsNeverOverrun) {
    TempDir dir;
    write_file(dir.path("ro"), "");
    FILE* readOnly = fopen(dir.path("ro").c_str(), "rb");
    VornOutputFile failing(readOnly, "ro");
    VornOutputStream noTarget;
    for (VornOutputStream* out : {static_cast<VornOutputStream*>(&failing), &noTarget}) {
        // These 4096 bytes just fill the buffer; the next one needs a flush, which fails for both
        // streams.
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(out->putChar('x'), 1);
        EXPECT_EQ(out->putChar('y'), -1);
        EXPECT_EQ(out->error(), 1);
        // After the failure the file stream still answers the full length while the plain stream
        // answers -1, so error() is the result to rely on.
        EXPECT_EQ(out->putString("more"), out == &noTarget ? -1 : 4);
        EXPECT_EQ(out->error(), 1);
        EXPECT_LE(out->count(), out->capacity());
    }
    fclose(readOnly);
}

TEST(VornGzipStreams, OutputReadsBackThroughInput) {
    std::string text = sampleText(100000);
    StringOutput file;
    {
        VornOutputGzipStream gzip(&file);
        ASSERT_EQ(gzip.putString(text.c_str()), int64_t(text.size()));
        // finish() must come before file.flush(): it hands the end of the gzip data to file, whose
        // own buffer then still has to be moved into bytes.
        ASSERT_EQ(gzip.finish(), 0);
    }
    file.flush();
    // Chunks of 5 bytes split the 10-byte gzip header and the 8-byte trailer across several fills.
    for (uint64_t chunk : {uint64_t(5), uint64_t(4096)}) {
        StringInput raw(file.bytes, chunk);
        VornInputGzipStream in(&raw);
        EXPECT_EQ(drain(in), text);
        EXPECT_FALSE(in.failed());
    }
}

TEST(VornGzipStreams, MembersDamageAndTruncation) {
    std::string first = sampleText(9000);
    std::string second = "second member\n";
    std::string one = gzip_bytes(first);
    std::string damaged = one;
    // Starts past the fixed 10-byte header, so the header is still accepted and the damage is met
    // while decompressing.
    for (size_t i = 20; i < 60; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    // The trailer: CRC-32, then the size (ISIZE), each of 4 bytes.
    std::string wrongCrc = one, wrongSize = one;
    wrongCrc[one.size() - 8] ^= 1;
    // The size is stored low byte first, so this flips a bit in its highest byte: 9000 becomes
    // 9000 + 16777216.
    wrongSize[one.size() - 1] ^= 1;
    std::string secondDamaged = gzip_bytes(second);
    // Six bytes from the end is still inside the CRC-32, so the second member decompresses fully
    // before its check fails.
    secondDamaged[secondDamaged.size() - 6] ^= 1;
    struct Case {
        const char* caption;
        std::string bytes;
        std::string text;     // expected output; for failures a prefix of it
        const char* message;  // expected in the reported lines, empty when none
        bool failed;
    } cases[] = {
        {"one member", one, first, "", false},
        {"two members", one + gzip_bytes(second), first + second, "", false},
        {"trailing zeros", one + std::string(8, '\0'), first, "warning: mem: Trailing garbage", false},
        {"truncated", one.substr(0, one.size() / 2), "", "error: mem: Unexpected end of gzip data", true},
        {"lost trailer", one.substr(0, one.size() - 4), first, "error: mem: Unexpected end of gzip data", true},
        {"damaged", damaged, "", "error: mem: ", true},
        {"wrong CRC-32", wrongCrc, first, "error: mem: damaged gzip data: its CRC-32 does not match", true},
        {"wrong size", wrongSize, first, "error: mem: damaged gzip data: its size does not match", true},
        {"second member damaged", one + secondDamaged, first + second, "error: mem: damaged gzip data: its CRC-32", true},
        {"second member's header damaged", one + "\x1F\x8C" + gzip_bytes(second).substr(2), first,
         "error: mem: damaged gzip data: incorrect header check", true},
        {"empty", "", "", "error: mem: Unexpected end of gzip data", true},
    };
    for (const Case& c : cases) {
        for (uint64_t chunk : {uint64_t(7), uint64_t(4096)}) {
            SCOPED_TRACE(std::string(c.caption) + " chunk " + std::to_string(chunk));
            StringInput raw(c.bytes, chunk);
            VornInputGzipStream in(&raw);
            std::string text;
            std::string lines = capture_messages([&] { text = drain(in); });
            EXPECT_EQ(in.failed(), c.failed);
            if (c.failed) {
                // Requires the output to begin with c.text. An empty c.text accepts any output,
                // for cases where the amount delivered before the failure is not fixed.
                EXPECT_EQ(c.text.compare(0, std::string::npos, text, 0, c.text.size()), 0);
                // Limits what may follow that prefix: at most 9000 bytes, or 9014 when the second
                // member's 14 bytes are expected too.
                EXPECT_LE(text.size(), std::max(c.text.size(), first.size()));
            } else {
                EXPECT_EQ(text, c.text);
            }
            if (*c.message) EXPECT_NE(lines.find(c.message), std::string::npos) << lines;
            else EXPECT_EQ(lines, "");
        }
    }
}
