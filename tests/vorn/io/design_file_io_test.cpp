// Tests of reading designs by sniffed format (plain, gzip, zip) and saving through a temporary file.
#include "vorn/io/design_file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "io_test_files.h"
#include "support/zip_bytes.h"
#include "support/message_capture.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"

namespace {

// Stand-in for a design: the bytes it was read from and what the registry stores in it.
struct FakeDesign {
    // The bytes as the stream delivers them, so for a gzip or zip file the unpacked text and not
    // the bytes on disk.
    std::string content;
    // Empty stands for "no format stored": orNull hands it out as null, and the setter stores null
    // as an empty string.
    std::string format;
    std::string zipMember;
};

// The casts hold only while each pointer passed to the handlers and accessors here came from
// asDesign. A real VornDesign given to fake() would be read with the wrong layout.
FakeDesign* fake(VornDesign* design) { return reinterpret_cast<FakeDesign*>(design); }
VornDesign* asDesign(FakeDesign* design) { return reinterpret_cast<VornDesign*>(design); }

// The pointer leads into the string itself, so it goes stale once the field is assigned again or
// the design is deleted.
const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
// The entries are positional: name, format getter and setter, zip member getter and setter. The
// lambdas capture nothing, which is what lets them become plain function pointers. The table sits
// at namespace scope, so its address stays valid however long it is registered.
const VornDesignAccess kFakeAccess = {
    [](VornDesign*) -> const char* { return "fake"; },
    [](VornDesign* d) { return orNull(fake(d)->format); },
    [](VornDesign* d, const char* f) { fake(d)->format = f ? f : ""; },
    [](VornDesign* d) { return orNull(fake(d)->zipMember); },
    [](VornDesign* d, const char* m) { fake(d)->zipMember = m ? m : ""; },
};

// Drains the stream until getChar gives a negative value. The design comes from new, and the
// caller owns it; in these tests the fixture's read() takes it over.
VornDesign* fakeRead(VornInputStream* stream) {
    auto* design = new FakeDesign;
    // The value stays an int until the end test is done; narrowed to char first, a high byte could
    // look negative and end the loop early.
    for (int c; (c = stream->getChar()) >= 0;) design->content += static_cast<char>(c);
    return asDesign(design);
}

// Reads as a STEP reader does: up to the end marker, leaving whatever follows it unread.
VornDesign* readToEndMarker(VornInputStream* stream) {
    static const std::string kMarker = "END-ISO-10303-21;";
    auto* design = new FakeDesign;
    // The size test must come first: with fewer than the marker's 17 bytes the subtraction would
    // wrap round, and compare would throw. At exactly 17 bytes the comparison starts at offset 0.
    for (int c; design->content.size() < kMarker.size() ||
                design->content.compare(design->content.size() - kMarker.size(), kMarker.size(), kMarker) != 0;) {
        // Input that ends before the marker gives back what was read so far, so a cut file still
        // yields a partial design.
        if ((c = stream->getChar()) < 0) break;
        design->content += static_cast<char>(c);
    }
    return asDesign(design);
}

int32_t fakeWrite(VornDesign* design, VornOutputStream* stream) {
    // The text is passed as a C string, so content to be saved must hold no zero byte; anything
    // behind one would not be written.
    return stream->putString(fake(design)->content.c_str()) < 0 ? 1 : 0;
}

// Writes half of the design, then fails.
int32_t failingWrite(VornDesign* design, VornOutputStream* stream) {
    const std::string& text = fake(design)->content;
    stream->putString(text.substr(0, text.size() / 2).c_str());
    // A status unlike the 1 of fakeWrite, so that a test can tell that the writer's own result is
    // handed through by vorn_write_design.
    return 5;
}

// Registers the fake handlers and accessors before each test and clears them after it. A test may
// put other "step" handlers in place without restoring them, because the next SetUp registers the
// usual ones again.
class DesignFileIo : public ::testing::Test {
protected:
    void SetUp() override {
        vorn_format_set_handlers("step", fakeRead, fakeWrite);
        vorn_format_set_design_access(&kFakeAccess);
        step = read_file(std::string(PLYDRUM_TEST_DATA_DIR) + "/small.stp");
        // A fatal failure here keeps the test body from running. Without it a missing sample would
        // leave empty text, and comparisons between empty strings would pass.
        ASSERT_FALSE(step.empty());
    }
    void TearDown() override {
        vorn_format_set_handlers("step", nullptr, nullptr);
        vorn_format_set_design_access(nullptr);
    }

    // Reads a file, keeping the design (if any) and the reported lines.
    std::unique_ptr<FakeDesign> read(const std::string& path, std::string* lines) {
        // Stays null when the read gives no design, and the returned pointer is then empty.
        // Otherwise the caller owns the design, which is deleted as the FakeDesign it was created
        // as.
        VornDesign* design = nullptr;
        *lines = capture_messages([&] { design = vorn_read_design_file(path.c_str()); });
        return std::unique_ptr<FakeDesign>(fake(design));
    }

    TempDir dir;
    // The sample design, 424 bytes long. The messages expected for short.zip spell out that size
    // and its half, 212, so another sample needs new numbers there.
    std::string step;
};

}  // namespace

TEST_F(DesignFileIo, ReadsTheSameFilePlainGzippedAndZipped) {
    std::string half = step.substr(0, 100);
    write_file(dir.path("plain.stp"), step);
    write_file(dir.path("packed.stp.gz"), gzip_bytes(step));
    // Two gzip members back to back, split at byte 100. Gzip defines this as the joined text, so a
    // reader that stopped at the end of the first member would return only 100 bytes.
    write_file(dir.path("members.gz"), gzip_bytes(half) + gzip_bytes(step.substr(100)));
    write_zip(dir.path("packed.zip"), {{"ISO-10303-21.txt", step}});
    // The member with the standard name is chosen although it comes second and its name differs in
    // case. In first.zip no member has that name, so the first one is read.
    write_zip(dir.path("second.zip"), {{"readme.txt", "not this one"}, {"iso-10303-21.TXT", step}});
    write_zip(dir.path("first.zip"), {{"part.stp", step}, {"notes.txt", "not this one"}});
    struct Case {
        const char* file;
        const char* format;
        // The name stored in the design, spelled as in the archive; empty where the file is no
        // zip.
        const char* member;
    } cases[] = {
        {"plain.stp", "step", ""},
        {"packed.stp.gz", "step-gzip", ""},
        {"members.gz", "step-gzip", ""},
        {"packed.zip", "step-zip", "ISO-10303-21.txt"},
        {"second.zip", "step-zip", "iso-10303-21.TXT"},
        {"first.zip", "step-zip", "part.stp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string lines;
        auto design = read(dir.path(c.file), &lines);
        ASSERT_NE(design, nullptr) << lines;
        // A good read reports nothing at all, so even a stray warning fails the case.
        EXPECT_EQ(lines, "");
        EXPECT_EQ(design->content, step);
        EXPECT_EQ(design->format, c.format);
        EXPECT_EQ(design->zipMember, c.member);
        EXPECT_TRUE(vorn_last_read_complete());
    }
}

TEST_F(DesignFileIo, ReportsWhatCannotBeRead) {
    std::string gz = gzip_bytes(step);
    std::string zipped;
    write_zip(dir.path("z"), {{"ISO-10303-21.txt", step}});
    zipped = read_file(dir.path("z"));
    std::string damagedZip = zipped;
    // A zip local header has 30 fixed bytes, and the name adds 16, so offset 60 lies beyond both.
    // The changed bytes fall in the compressed data, and the headers stay readable, which leads to
    // the inflate message and not to a scan error.
    for (size_t i = 60; i < 90; ++i) damagedZip[i] = static_cast<char>(damagedZip[i] ^ 0x33);
    write_zip(dir.path("empty.zip"), {});
    write_file(dir.path("empty"), "");
    write_file(dir.path("garbage"), "\x01\x02 garbage");
    write_file(dir.path("doc.xml"), "  <?xml version=\"1.0\"?><x/>");
    // The gzip trailer takes the last 8 bytes, so cutting 20 also removes the end of the
    // compressed data. The text unpacked before the cut still comes back as a partial design.
    write_file(dir.path("cut.gz"), gz.substr(0, gz.size() - 20));
    write_file(dir.path("zip.gz"), gzip_bytes(zipped));
    // The first bytes of files packed by compressors no reader here unwraps, then bytes of no matter.
    write_file(dir.path("packed.bz2"), "BZh91AY&SY garbage");
    // The length is given because the zero bytes would otherwise end the string. The first byte
    // has a literal of its own, since the 7 after it would be taken as a further hex digit.
    write_file(dir.path("packed.xz"), std::string("\xFD" "7zXZ\0\0\x04 garbage", 15));
    write_file(dir.path("packed.zst"), "\x28\xB5\x2F\xFD garbage");
    // The format is found only after unpacking: the outer gzip is readable, and its content is
    // what gets refused.
    write_file(dir.path("xz.gz"), gzip_bytes(std::string("\xFD" "7zXZ\0\0\x04 garbage", 15)));
    write_zip(dir.path("bz2.zip"), {{"ISO-10303-21.txt", "BZh91AY&SY garbage"}});
    write_file(dir.path("damaged.zip"), damagedZip);
    // The end of central directory record is at least 22 bytes long and closes the archive, so
    // dropping 30 bytes removes its start, and the scan cannot find it.
    write_file(dir.path("cut.zip"), zipped.substr(0, zipped.size() - 30));
    // A member whose deflate data ends early but whose CRC is that of the bytes it does give.
    write_raw_zip_member(dir.path("short.zip"), "ISO-10303-21.txt", step.substr(0, step.size() / 2), step.size());
    // Unlike missing.stp, a directory passes the open and fails at the first read, hence the
    // different message.
    std::filesystem::create_directory(dir.path("folder.stp"));
    struct Case {
        const char* file;
        bool design;          // a (partial) design still comes back
        // Compared as a part of the output, so an entry may stop where the text varies: before the
        // temporary path for missing.stp, and before the detail in brackets for damaged.zip.
        const char* message;  // the line reported; empty: nothing at all
    } cases[] = {
        {"empty", false, ""},
        {"missing.stp", false, "error: Unable to open file: "},
        {"folder.stp", false, "error: folder: Error reading file: Is a directory\n"},
        {"garbage", false, "error: Could not determine format of file\n"},
        {"doc.xml", false, "error: No reader for format 'xml'\n"},
        {"empty.zip", false, "error: Could not determine format of file\n"},
        {"cut.zip", false, "error: cut: Could not scan zip file: no end of central directory record\n"},
        {"zip.gz", false, "error: zip: a zip archive compressed with gzip, which is not read: unpack the gzip first\n"},
        {"packed.bz2", false, "error: The file is compressed with bzip2, which is not read (gzip and zip are)\n"},
        {"packed.xz", false, "error: The file is compressed with xz, which is not read (gzip and zip are)\n"},
        {"packed.zst", false, "error: The file is compressed with zstd, which is not read (gzip and zip are)\n"},
        {"xz.gz", false, "error: The file is compressed with xz, which is not read (gzip and zip are)\n"},
        {"bz2.zip", false, "error: bz2: zip member 'ISO-10303-21.txt' is compressed with bzip2, which is not read\n"},
        {"cut.gz", true, "error: cut: Unexpected end of gzip data, file truncated\n"},
        {"damaged.zip", false,
         "error: damaged: zip member 'ISO-10303-21.txt' is damaged: its compressed data cannot be inflated ("},
        {"short.zip", true, "error: short: zip member 'ISO-10303-21.txt' is damaged: it holds 212 bytes, the archive records 424\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string lines;
        auto design = read(dir.path(c.file), &lines);
        EXPECT_EQ(design != nullptr, c.design);
        // None of these files was read whole, also where a partial design came back.
        EXPECT_FALSE(vorn_last_read_complete());
        // An empty expectation needs its own branch, because find("") succeeds in any text and
        // would let unwanted messages pass.
        if (*c.message) EXPECT_NE(lines.find(c.message), std::string::npos) << lines;
        else EXPECT_EQ(lines, "");
    }
}

// A member's checksum and sizes are checked at its end, also where the reader stops at the end marker
// before it: a damaged byte before the marker would otherwise read as good data (a flipped unit
// scales the part), and one after it would go unseen.
TEST_F(DesignFileIo, ChecksEachMemberToItsEndPastTheEndMarker) {
    vorn_format_set_handlers("step", readToEndMarker, fakeWrite);
    // readToEndMarker leaves these blanks unread, so the checksum can be confirmed only if the
    // file reader itself goes on through them to the end.
    const std::string padded = step + std::string(5000, ' ');  // blanks after the marker, as some writers leave
    // Offset 8 is the last letter of "CARTESIAN", which becomes "CARTESIAM". The length stays the
    // same, so the checksum alone can show the change.
    const size_t flipAt = step.find("CARTESIAN") + 8;         // a byte before the marker
    std::string flipped = step;
    flipped[flipAt] = 'M';
    const auto crcOf = [](const std::string& text) {
        return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    };
    // Level 0 stores the text uncompressed, so the word can be found and altered inside the gzip
    // bytes while the trailer keeps the CRC-32 of the unaltered text.
    std::string storedGzip = gzip_bytes_at(padded, 0);
    storedGzip[storedGzip.find("CARTESIAN") + 8] = 'M';
    std::string wrongSize = gzip_bytes(padded);
    // Gzip ends with the CRC-32 and then the size, 4 bytes each, lowest byte first. Flipping the
    // lowest bit here changes the recorded size by one and leaves the CRC-32 right.
    wrongSize[wrongSize.size() - 4] ^= 1;
    std::string secondCrc = gzip_bytes("/* notes after the file */\n");
    // Eight bytes from the end is the start of the CRC-32. The damage lies in the second gzip
    // member, which begins only after the end marker.
    secondCrc[secondCrc.size() - 8] ^= 1;
    const std::string second = gzip_bytes(std::string(3000, ' '));
    const std::string member = "zip member 'ISO-10303-21.txt' is damaged: ";
    const std::string packed = std::to_string(deflate_raw(step).size());
    const std::string bytes = std::to_string(step.size());
    // Takes the spec by value, so setting the name leaves the caller's copy as it was. The specs
    // can therefore be declared with an empty name.
    auto zipOf = [](ZipEntrySpec spec) {
        spec.name = "ISO-10303-21.txt";
        return zip_bytes({spec});
    };
    ZipEntrySpec storedFlip{"", flipped, false};
    // The text is damaged and the checksum is that of the good text; wrongCrc below is the
    // reverse, good text under a checksum with one bit changed. Both must give the same message.
    storedFlip.crc = crcOf(step);
    ZipEntrySpec wrongCrc{"", step};
    wrongCrc.crc = crcOf(step) ^ 0x100;
    ZipEntrySpec larger{"", step}, smaller{"", step}, morePacked{"", step}, lessPacked{"", step};
    // Each of these four has good data and one wrong number. With the 424 bytes of the sample,
    // larger records 524 and smaller 414, while the other two misstate only the compressed length.
    larger.size = step.size() + 100;
    smaller.size = step.size() - 10;
    morePacked.packedSize = deflate_raw(step).size() + 7;
    lessPacked.packedSize = deflate_raw(step).size() - 5;
    // The changed letter stands in a comment behind the end marker, so the design read is
    // unharmed, and only a check that runs on to the member's end can notice it.
    ZipEntrySpec tailFlip{"", step + "/* x */", false};
    tailFlip.crc = crcOf(step + "/* y */");
    // Three sound ways to record or hold a member. They must pass, which shows that the checks do
    // not mistake an unusual layout for damage.
    ZipEntrySpec zip64{"", padded}, descriptor{"", padded}, stored{"", padded, false};
    zip64.zip64 = true;
    descriptor.descriptor = true;
    struct Case {
        const char* file;
        std::string bytes;
        std::string message;  // the fault named, first in the read's stop reason; empty for a good file
    } cases[] = {
        {"stored.gz", gzip_bytes_at(padded, 0), ""},
        {"members.gz", gzip_bytes(step) + second, ""},
        {"stored.zip", zipOf(stored), ""},
        {"zip64.zip", zipOf(zip64), ""},
        {"descriptor.zip", zipOf(descriptor), ""},
        {"flipped.gz", storedGzip, "damaged gzip data: its CRC-32 does not match the one recorded"},
        {"size.gz", wrongSize, "damaged gzip data: its size does not match the one recorded"},
        {"second-crc.gz", gzip_bytes(step) + secondCrc, "damaged gzip data: its CRC-32 does not match the one recorded"},
        {"second-cut.gz", gzip_bytes(step) + second.substr(0, second.size() / 2), "Unexpected end of gzip data, file truncated"},
        {"flipped.zip", zipOf(storedFlip), member + "its CRC-32 is "},
        {"crc.zip", zipOf(wrongCrc), member + "its CRC-32 is "},
        {"tail.zip", zipOf(tailFlip), member + "its CRC-32 is "},
        {"larger.zip", zipOf(larger), member + "it holds " + bytes + " bytes, the archive records " + std::to_string(step.size() + 100)},
        {"smaller.zip", zipOf(smaller), member + "it holds more than the " + std::to_string(step.size() - 10) + " bytes recorded for it"},
        {"more-packed.zip", zipOf(morePacked),
         member + "its compressed data takes " + packed + " bytes, the archive records " + std::to_string(deflate_raw(step).size() + 7)},
        {"less-packed.zip", zipOf(lessPacked),
         member + "its deflate data does not end within the " + std::to_string(deflate_raw(step).size() - 5) + " compressed bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(dir.path(c.file), c.bytes);
        std::string lines;
        auto design = read(dir.path(c.file), &lines);
        // Damage must clear the flag even though the reader stopped at its marker, content with
        // what it had.
        EXPECT_EQ(vorn_last_read_complete(), c.message.empty());
        if (c.message.empty()) {
            ASSERT_NE(design, nullptr) << lines;
            EXPECT_EQ(lines, "");
            // The last semicolon of the sample closes the end marker. Whatever follows it, line
            // ends included, is checked but does not reach the design.
            EXPECT_EQ(design->content, step.substr(0, step.rfind(';') + 1));
            continue;
        }
        // Messages name the file without its extension: "second-crc.gz" is reported as
        // "second-crc".
        const std::string label = std::string(c.file).substr(0, std::string(c.file).find('.'));
        EXPECT_NE(lines.find("error: " + label + ": " + c.message), std::string::npos) << lines;
        // rfind with position 0 looks at the start only, so this asks whether the stop reason
        // begins with the message.
        EXPECT_EQ(std::string(vorn_last_read_stop_reason()).rfind(c.message, 0), 0u) << vorn_last_read_stop_reason();
    }
}

// A member that gives no design is named, with what it is, in the message and the read's stop reason.
TEST_F(DesignFileIo, NamesTheMemberItCannotRead) {
    const std::string first = "zip member 'readme.txt' (the first; none is named ISO-10303-21.txt)";
    // The first folder is known by the slash that ends its name. The second has no slash, so only
    // its attributes can mark it as a directory.
    ZipEntrySpec folder{"part/", "", false}, folderByAttributes{"part", "", false};
    folderByAttributes.externalAttributes = 0x10;
    ZipEntrySpec encrypted{"ISO-10303-21.txt", step}, deflate64{"ISO-10303-21.txt", step};
    // Only what the headers claim is altered here and in the next line; the data is packed as
    // usual. The refusal must thus come from the header fields and not from a failed inflate.
    encrypted.flags = 1;
    deflate64.method = 9;
    std::string mismatched = zip_bytes({{"ISO-10303-21.txt", step}});
    mismatched[14] ^= 1;  // the local header's CRC-32
    struct Case {
        const char* caption;
        std::string bytes;
        // Quoted text is bounded and cleaned. The beginning of a member is cut to 24 characters,
        // "Hello, this archive hold". The name of 204 bytes is cut to 80, with the newline and the
        // quote shown as '?', so a name cannot break the line or end its own quotes.
        std::string reason;
    } cases[] = {
        {"text first", zip_bytes({{"readme.txt", "Hello, this archive holds a part.\n"}, {"part.stp", step}}),
         first + " is not a STEP file: it begins \"Hello, this archive hold\""},
        {"folder first", zip_bytes({folder, {"part/part.stp", step}}),
         "zip member 'part/' (the first; none is named ISO-10303-21.txt) is a directory, not a STEP file"},
        {"folder by its attributes", zip_bytes({folderByAttributes}),
         "zip member 'part' (the first; none is named ISO-10303-21.txt) is a directory, not a STEP file"},
        {"empty member", zip_bytes({{"ISO-10303-21.txt", ""}}), "zip member 'ISO-10303-21.txt' is empty"},
        {"zip inside", zip_bytes({{"ISO-10303-21.txt", zip_bytes({{"ISO-10303-21.txt", step}})}}),
         "zip member 'ISO-10303-21.txt' is a zip archive, not a STEP file"},
        {"XML member", zip_bytes({{"iso-10303-28.XML", "<?xml version=\"1.0\"?><x/>"}, {"a.txt", "a"}}),
         "zip member 'iso-10303-28.XML' is an XML file, not a STEP file"},
        {"encrypted", zip_bytes({encrypted}), "zip member 'ISO-10303-21.txt' is encrypted"},
        {"other method", zip_bytes({deflate64}),
         "zip member 'ISO-10303-21.txt' is compressed by method 9; only stored and deflated members can be read"},
        {"name of control bytes", zip_bytes({{"a\nb'" + std::string(200, 'c'), "\x01\x02"}}),
         "zip member 'a?b?" + std::string(76, 'c') + "... (204 bytes)' (the first; none is named ISO-10303-21.txt) "
         "is not a STEP file: it begins \"??\""},
        {"local header of another member", mismatched,
         "Could open zip member: zip member 'ISO-10303-21.txt': its local header does not match the central directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        write_file(dir.path("part.zip"), c.bytes);
        std::string lines;
        auto design = read(dir.path("part.zip"), &lines);
        EXPECT_EQ(design, nullptr);
        // An exact comparison: one line and nothing more, holding the same reason that the stop
        // reason gives without its prefix.
        EXPECT_EQ(lines, "VORN: error: part: " + c.reason + "\n");
        EXPECT_EQ(vorn_last_read_stop_reason(), c.reason);
    }
}

// The member read lies past 4 GiB of another one (a hole of a sparse file), so every offset on the
// way needs its 64 bits: the zip64 end record, the central directory entry, the local header.
TEST_F(DesignFileIo, ReadsAMemberPastFourGibibytesOfArchive) {
    ZipEntrySpec pad{"pad.bin"};
    // 9 << 29 is 4,831,838,208 bytes, or 4.5 GiB, just past the 4,294,967,296 that 32 bits can
    // count. The ull suffix is needed, as the value does not fit an int.
    pad.hole = 9ull << 29;
    // Where the sparse file cannot be written, the test is skipped, since that says nothing about
    // the reader.
    if (!write_zip_pieces(dir.path("far.zip"), zip_pieces({pad, {"ISO-10303-21.txt", step}})))
        GTEST_SKIP() << "no sparse files here";
    std::string lines;
    auto design = read(dir.path("far.zip"), &lines);
    ASSERT_NE(design, nullptr) << lines;
    EXPECT_EQ(lines, "");
    EXPECT_EQ(design->content, step);
    EXPECT_EQ(design->zipMember, "ISO-10303-21.txt");
    EXPECT_TRUE(vorn_last_read_complete());
}

TEST_F(DesignFileIo, SavesThroughTemporaryFileAndReadsBack) {
    struct Case {
        // Given in other case or by an alias on purpose: "p21-zip" must save the same kind of file
        // as "step-zip", and reading back must report the canonical name.
        const char* format;
        const char* file;
        const char* memberKept;  // zip member name stored in the design before the save
        const char* formatRead;
    } cases[] = {
        {"step", "out.stp", "", "step"},
        {"STEP-GZIP", "out.stp.gz", "", "step-gzip"},
        {"p21-zip", "out.zip", "", "step-zip"},
        {"step-zip", "kept.zip", "Part.STP", "step-zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        FakeDesign design{step, "", c.memberKept};
        std::string lines = capture_messages(
            [&] { EXPECT_EQ(vorn_write_design(asDesign(&design), dir.path(c.file).c_str(), c.format), 0); });
        EXPECT_EQ(lines.find("error"), std::string::npos) << lines;
        // The temporary name replaces only the last extension, so "out.stp.gz" is written by way
        // of "out.stp.%%%". After a good save nothing may be left under that name.
        EXPECT_FALSE(std::filesystem::exists(dir.path(c.file).substr(0, dir.path(c.file).rfind('.')) + ".%%%"));
        auto back = read(dir.path(c.file), &lines);
        ASSERT_NE(back, nullptr) << lines;
        EXPECT_EQ(back->content, step);
        EXPECT_EQ(back->format, c.formatRead);
        // A member name kept in the design is used again, so "Part.STP" survives the save. Without
        // one a zip gets the standard name, and the other formats store none.
        EXPECT_EQ(back->zipMember, *c.memberKept ? c.memberKept : (back->format == "step-zip" ? "ISO-10303-21.txt" : ""));
    }
}

TEST_F(DesignFileIo, FailedSaveLeavesTargetUntouched) {
    const std::string target = dir.path("part.stp");
    const std::string old = "old contents\n";
    FakeDesign design{step, "step", ""};

    // The target must exist beforehand; only then can the test tell an untouched file from one
    // that was emptied or replaced.
    write_file(target, old);
    vorn_format_set_handlers("step", fakeRead, failingWrite);
    std::string lines = capture_messages([&] { EXPECT_EQ(vorn_write_design(asDesign(&design), target.c_str(), nullptr), 5); });
    EXPECT_NE(lines.find("error: Unable to save file: " + target), std::string::npos) << lines;
    EXPECT_EQ(read_file(target), old);
    EXPECT_FALSE(std::filesystem::exists(dir.path("part.%%%")));

    // The writer succeeds but the last bytes cannot reach the disk (a file-size limit stands in
    // for a full disk); the content is noise, so that compression cannot squeeze it under the limit.
    vorn_format_set_handlers("step", fakeRead, fakeWrite);
    design.content.clear();
    for (unsigned seed = 1; design.content.size() < 3000;) {
        // Unsigned arithmetic wraps round by definition, so the noise is the same in each run. The
        // upper bits are used because the low ones of such a generator repeat quickly. The
        // characters run from '!' to 'z', so none is zero and fakeWrite passes them all.
        seed = seed * 1103515245u + 12345u;
        design.content += static_cast<char>('!' + (seed >> 16) % 90);
    }
    for (const char* format : {"step", "step-gzip", "step-zip"}) {
        SCOPED_TRACE(format);
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        // Only the soft limit is lowered, since a process may raise that again up to the hard
        // limit. 3000 characters out of 90 carry about 2400 bytes of information, well above 1000
        // even when compressed.
        small.rlim_cur = 1000;
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the save can report.
        sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int32_t status = 0;
        lines = capture_messages([&] { status = vorn_write_design(asDesign(&design), target.c_str(), format); });
        // Put back before the checks, because the limit holds for the whole process and would also
        // hit the test's own output to a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        EXPECT_NE(status, 0);
        EXPECT_NE(lines.find("error: Unable to save file: " + target), std::string::npos) << lines;
        EXPECT_EQ(read_file(target), old);
        EXPECT_FALSE(std::filesystem::exists(dir.path("part.%%%")));
    }

    lines = capture_messages([&] {
        // The message names the ".%%%" file, as that is the one opened first; the target is not
        // reached.
        EXPECT_EQ(vorn_write_design(asDesign(&design), dir.path("no/such/dir/x.stp").c_str(), nullptr), 1);
    });
    EXPECT_NE(lines.find("error: Unable to open file: " + dir.path("no/such/dir/x.%%%")), std::string::npos) << lines;
    lines = capture_messages([&] { EXPECT_EQ(vorn_write_design(asDesign(&design), target.c_str(), "xml"), 1); });
    EXPECT_NE(lines.find("error: No writer for format 'xml'"), std::string::npos) << lines;
}

TEST_F(DesignFileIo, EmptyPathWritesUnnamedFileWithBareExtension) {
    FakeDesign design{step, "", ""};
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // An empty path leads to a file in the current directory, so the test moves into its temporary
    // one. The directory belongs to the whole process and is restored before the results are
    // checked.
    ASSERT_EQ(chdir(dir.path("").c_str()), 0);
    std::string lines = capture_messages([&] { EXPECT_EQ(vorn_write_design(asDesign(&design), "", "step"), 0); });
    ASSERT_EQ(chdir(saved), 0);
    // The extension is joined to "unnamed" without a dot, which gives "unnamedstp".
    EXPECT_EQ(read_file(dir.path("unnamedstp")), step);
    EXPECT_NE(lines.find("Writing design \"fake\"\n  format - step\n  file --- unnamedstp\n"), std::string::npos)
        << lines;
}

// Schemas a design uses are saved before it when they changed; a schema that cannot be saved is
// counted, so the writer of the design can refuse rather than write a file that reads back differently.
TEST(VornSaveSchemas, ChangedSchemasAreSavedAndFailuresCounted) {
    struct Case {
        const char* what;
        bool modified;
        int writerResult;
        int32_t expected;
        bool announced;
    } cases[] = {
        {"unchanged schema", false, 0, 0, false},
        {"changed schema", true, 0, 0, true},
        {"changed schema that cannot be written", true, 1, 1, true},
    };
    // Static because the writer below is a plain function pointer, so its lambda can capture
    // nothing. Both are set afresh for each case.
    static std::vector<std::string> saved;
    static int writerResult = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VornDesign schema("saved_schema");
        VornDomain* part = VornDomain::make(&schema, "part", vorn_type_domain(&VornStructure::s_type));
        // Captured only to keep activation messages out of the test output; the result is dropped.
        capture_messages([&] { schema.activate(); });
        VornDesign data("data_of_saved_schema");
        data.includeSchema(&schema);
        // Gives the data design an object of the schema's domain, so that the schema is really in
        // use and not merely included.
        ASSERT_NE(part->create(&data, 0), nullptr);
        // Set after the building calls, so the case's value stands whatever they did to the flag.
        // The data design is marked as changed too, yet only the schema may appear in the saved
        // list.
        schema.setModified(c.modified);
        data.setModified(true);
        saved.clear();
        writerResult = c.writerResult;
        vorn_set_design_writer([](VornDesign* d, const char*, const char*) {
            saved.push_back(d->name());
            return writerResult;
        });
        // Starts at -1, which no case expects, so a result that was never assigned cannot pass.
        int32_t result = -1;
        const std::string messages = capture_messages([&] { result = vorn_save_schemas(&data); });
        vorn_set_design_writer(nullptr);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(saved, c.announced ? std::vector<std::string>{"saved_schema"} : std::vector<std::string>{});
        EXPECT_EQ(messages.find("Saving schema 'saved_schema'.") != std::string::npos, c.announced) << messages;
    }
    // No design means no schemas and so no failures. No writer is registered at this point either.
    EXPECT_EQ(vorn_save_schemas(nullptr), 0);
}

TEST(VornFormat, NamesAliasesAndExtensions) {
    struct Find {
        const char* name;
        // The lookup ignores case and resolves aliases, so "P21-ZIP" and "default" lead to entries
        // with other names.
        const char* canonical;  // null: unknown
    } finds[] = {{"P21-ZIP", "step-zip"}, {"default", "step"}, {"Standard_3.0", "vornbin"},
                 {"vorn", "vorntxt"},    {"xml", "xml"},       {"iges", nullptr}};
    for (const Find& f : finds) {
        SCOPED_TRACE(f.name);
        const VornFormat* format = vorn_format_find(f.name);
        if (f.canonical) {
            ASSERT_NE(format, nullptr);
            EXPECT_STREQ(format->name, f.canonical);
        } else {
            EXPECT_EQ(format, nullptr);
        }
    }
    // The extension is matched without regard to case, and the order within the list is part of
    // what is checked.
    EXPECT_STREQ(vorn_format_extension_formats("STP"), "step;step-zip;step-gzip");
    EXPECT_STREQ(vorn_format_extension_formats("gz"), "step-gzip;gzip");
    EXPECT_STREQ(vorn_format_extension_formats("stpz"), "step-zip;step-gzip");
    EXPECT_STREQ(vorn_format_extension_formats("vrn"), "vorntxt;vornbin");

    struct Extension {
        const char* ext;
        const char* format;
        // "p21" suits step and is kept, as is the unknown "xyz", while "vorn" belongs to another
        // format and gives way to "stp". An empty or null extension gets the format's own; an
        // unknown format changes nothing.
        const char* expected;  // null: keep the current extension
    } extensions[] = {
        {"p21", "step", nullptr}, {"vorn", "step", "stp"},   {"xyz", "step", nullptr},
        {"", "vornbin", "vorn"},  {nullptr, "step", "stp"}, {"STPZ", "step-gzip", nullptr},
        {"stp", "nosuch", nullptr},
    };
    for (const Extension& e : extensions) {
        SCOPED_TRACE(std::string(e.ext ? e.ext : "(null)") + " for " + e.format);
        const char* got = vorn_format_extension(e.ext, e.format);
        if (e.expected) EXPECT_STREQ(got, e.expected);
        else EXPECT_EQ(got, nullptr) << got;
    }
    const char* const* list = vorn_design_extensions();
    std::string joined;
    // The list ends with a null pointer, and the loop relies on it. Joining the entries checks
    // their order and number in one comparison.
    for (; *list; ++list) joined += std::string(*list) + ";";
    EXPECT_EQ(joined, "vorn;vrn;exg;stp;step;p21;pdes;ifc;");
}
