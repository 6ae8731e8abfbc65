// Tests of the zip directory reader: zip64 values, the choice of member, damaged end records and
// directories, and sizes and offsets past 4 GiB (a sparse file).
#include "vorn/io/zip_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io_test_files.h"
#include "support/zip_bytes.h"

namespace {

// Little-endian field of `bytes` at `at`, overwritten.
void put_field(std::string& bytes, size_t at, uint64_t value, int width) {
    // Shifting gives the same bytes on a host of either byte order: value 3 with width 2 writes 03
    // 00. The index is unchecked, so the whole field must already lie inside the string.
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Keeps the results of two steps apart: choosing a member (ok, choice, why) and finding its data
// (dataOffset, dataWhy). A member can be chosen although its data cannot be found.
struct ChoiceOutcome {
    bool ok = false;
    VornZipChoice choice;
    std::string why;
    uint64_t dataOffset = 0;
    std::string dataWhy;
};

// The choice made in the archive of `path`, or in `bytes` read from memory when given.
ChoiceOutcome choose_in(const std::string& path, const std::string* bytes = nullptr) {
    ChoiceOutcome out;
    // The memory stream is opened for reading, so the const_cast leads to no write into the
    // caller's string.
    FILE* file = bytes ? fmemopen(const_cast<char*>(bytes->data()), bytes->size(), "rb") : std::fopen(path.c_str(), "rb");
    if (!file) return out;
    out.ok = vorn_zip_choose_member(file, &out.choice, &out.why);
    // The data is looked up only for a member that was found. A failure puts the offset back to 0,
    // so no half-made value is left in the outcome.
    if (out.ok && out.choice.found && !vorn_zip_data_offset(file, out.choice.entry, &out.dataOffset, &out.dataWhy))
        out.dataOffset = 0;
    std::fclose(file);
    return out;
}

}  // namespace

TEST(ZipDirectory, Zip64ValuesReplaceOnlySaturatedFields) {
    constexpr uint64_t kFull = 0xFFFFFFFFu;
    // Builds one extra field: two bytes of id, two of length, then eight per value, so field(1,
    // {big}) starts 01 00 08 00. Passing `declared` makes the length disagree with the bytes that
    // follow.
    auto field = [](uint16_t id, const std::vector<uint64_t>& values, int declared = -1) {
        std::string f;
        for (int i = 0; i < 2; ++i) f += static_cast<char>((id >> (8 * i)) & 0xFF);
        const uint64_t bytes = declared >= 0 ? static_cast<uint64_t>(declared) : 8 * values.size();
        for (int i = 0; i < 2; ++i) f += static_cast<char>((bytes >> (8 * i)) & 0xFF);
        for (uint64_t v : values)
            for (int i = 0; i < 8; ++i) f += static_cast<char>((v >> (8 * i)) & 0xFF);
        return f;
    };
    // 5 GiB does not fit in 32 bits; cut to that width it would read as 1 GiB and the comparisons
    // would fail.
    const uint64_t big = 5ull << 30;
    // The zip64 field holds values just for the saturated 32-bit fields, in the order size, packed
    // size, offset. With "offset alone" its first value therefore belongs to the offset, while 100
    // and 90 stay as they are.
    struct Case {
        const char* caption;
        std::string extra;
        uint64_t size, packed, offset;  // in: the 32-bit fields
        bool ok;
        uint64_t wantSize, wantPacked, wantOffset;
    } cases[] = {
        {"all three", field(1, {big, big - 1, big + 1}), kFull, kFull, kFull, true, big, big - 1, big + 1},
        {"offset alone", field(1, {big}), 100, 90, kFull, true, 100, 90, big},
        {"after another field", field(0x5455, {7}) + field(1, {big, 3}), kFull, kFull, 12, true, big, 3, 12},
        {"no zip64 field", field(0x5455, {7}), kFull, 4, 5, true, kFull, 4, 5},
        {"nothing saturated", field(1, {big}), 1, 2, 3, true, 1, 2, 3},
        {"too short", field(1, {big}), kFull, kFull, 0, false, 0, 0, 0},
        {"length beyond the extra data", field(1, {big}, 24), kFull, kFull, 0, false, 0, 0, 0},
        {"empty", "", kFull, kFull, kFull, true, kFull, kFull, kFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Copies, because the call replaces the values in place.
        uint64_t size = c.size, packed = c.packed, offset = c.offset;
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.extra.data());
        ASSERT_EQ(vorn_zip64_values(bytes, c.extra.size(), &size, &packed, &offset), c.ok);
        // After a refusal the three values are not compared, so the zeros in those rows are
        // fillers.
        if (!c.ok) continue;
        EXPECT_EQ(size, c.wantSize);
        EXPECT_EQ(packed, c.wantPacked);
        EXPECT_EQ(offset, c.wantOffset);
    }
    // A local header records no offset: its fields take the values in order.
    uint64_t size = kFull, packed = kFull;
    const std::string local = field(1, {big, 10});
    EXPECT_TRUE(vorn_zip64_values(reinterpret_cast<const unsigned char*>(local.data()), local.size(), &size, &packed,
                                  nullptr));
    EXPECT_EQ(size, big);
    EXPECT_EQ(packed, 10u);
}

// Most damaged archives here are a good one with a single field overwritten, so each refusal can
// be traced to that field. Every case is read from disk and from memory.
TEST(ZipDirectory, ChoosesTheMemberAndNamesWhatIsWrong) {
    TempDir dir;
    const std::string step = "ISO-10303-21;\nEND-ISO-10303-21;\n";
    const std::string plain = zip_bytes({{"a.txt", "a"}, {"ISO-10303-21.txt", step}});
    const std::string prefix = "#!/bin/sh\nexit 0\n";
    // Without an archive comment the end record is exactly the last 22 bytes.
    const size_t endRecord = plain.size() - 22;
    std::string outside = plain, multiPart = plain, damagedEntry = plain;
    std::string moreEntries = zip_bytes({{"a.txt", "a"}, {"b.txt", "b"}});
    // Offset 10 of the end record is the total entry count: it now claims 3 where the directory
    // holds 2.
    put_field(moreEntries, moreEntries.size() - 22 + 10, 3, 2);
    // Offset 16 is where the directory starts; the file's own size is the first position outside
    // it.
    put_field(outside, endRecord + 16, plain.size(), 4);
    // Offset 4 is the number of this disk, which is 0 in an archive of one part.
    put_field(multiPart, endRecord + 4, 1, 2);
    // The signature PK 01 02 is 0x02014b50 in little-endian order, so this changes just its first
    // byte.
    put_field(damagedEntry, plain.find("PK\x01\x02"), 0x02014b51, 4);
    ZipEntrySpec big64{"ISO-10303-21.txt", step};
    big64.zip64 = true;
    const std::string zip64 = zip_bytes({big64});
    std::string lostRecord = zip64, shortExtra = zip64;
    std::string pastEnd = zip64, headerPastEnd = plain, otherHeader = plain;
    // The search resumes one byte after the first match, giving the entry of the STEP member, the
    // one that will be chosen.
    const size_t secondEntry = plain.find("PK\x01\x02", plain.find("PK\x01\x02") + 1);
    // Offset 42 of a central entry holds the position of its local header. The directory itself
    // stays readable, so the member is still chosen and the failure shows up when its data is
    // looked for.
    put_field(headerPastEnd, secondEntry + 42, plain.size(), 4);
    put_field(otherHeader, secondEntry + 42, 0, 4);  // the first member's header
    // The 20-byte zip64 locator stands right before the end record, and its offset 8 holds the
    // position of the zip64 end record. Position 3 is inside the file but no such record starts
    // there, unlike the next case, which points past the end.
    put_field(lostRecord, zip64.size() - 22 - 20 + 8, 3, 8);  // the locator points elsewhere
    put_field(pastEnd, zip64.size() - 22 - 20 + 8, zip64.size() + 100, 8);
    // A central entry has 46 fixed bytes, then the 16-byte name, then the extra field, whose
    // length follows its two-byte id. A length of 8 leaves room for one value, fewer than the
    // entry needs.
    put_field(shortExtra, zip64.find("PK\x01\x02") + 46 + 16 + 2, 8, 2);
    struct Case {
        const char* caption;
        std::string bytes;
        const char* why;     // empty: read, choosing `member`
        const char* member;
        bool byName;
        const char* dataWhy = "";  // why the member's data cannot be found
    } cases[] = {
        {"named member second", plain, "", "ISO-10303-21.txt", true},
        {"names in order of preference",
         zip_bytes({{"a.txt", "a"}, {"iso_10303_28.xml", "<x/>"}, {"ISO-10303-28.XML", "<x/>"}, {"b.txt", "b"}}), "",
         "ISO-10303-28.XML", true},
        {"first member", zip_bytes({{"a.txt", "a"}, {"b.txt", "b"}}), "", "a.txt", false},
        {"no members", zip_bytes({}), "", "", false},
        {"program in front", prefix + plain, "", "ISO-10303-21.txt", true},
        {"zip64 records", zip64, "", "ISO-10303-21.txt", true},
        {"no end record", step, "no end of central directory record", "", false},
        {"more entries than the directory holds", moreEntries, "the central directory ends before its last entry", "",
         false},
        {"directory outside the file", outside, "the central directory lies outside the file", "", false},
        {"multi-part", multiPart, "a multi-part archive", "", false},
        {"damaged entry", damagedEntry, "a damaged central directory entry", "", false},
        {"zip64 record lost", lostRecord, "no zip64 end of central directory record where its locator points", "",
         false},
        {"local header past the end", headerPastEnd, "", "ISO-10303-21.txt", true,
         "the file ends before the member's local header"},
        {"local header of a folder", otherHeader, "", "ISO-10303-21.txt", true,
         "its local header does not match the central directory"},
        {"zip64 record past the end", pastEnd, "the file ends before its zip64 end record", "", false},
        {"zip64 extra too short", shortExtra,
         "member 'ISO-10303-21.txt' has a zip64 extra field too short for its values", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        write_file(dir.path("a.zip"), c.bytes);
        const ChoiceOutcome out = choose_in(dir.path("a.zip"));
        // A memory file refuses a seek past its end where a disk file only reads nothing there: the
        // same bytes must give the same answer.
        const ChoiceOutcome inMemory = choose_in("", &c.bytes);
        EXPECT_EQ(inMemory.why, out.why);
        EXPECT_EQ(inMemory.dataWhy, out.dataWhy);
        // An empty `why` in the table means that the archive must be accepted.
        ASSERT_EQ(out.ok, !*c.why) << out.why;
        if (*c.why) {
            EXPECT_EQ(out.why, c.why);
            continue;
        }
        // An archive without members is read successfully and yields no choice, which differs from
        // a refusal.
        EXPECT_EQ(out.choice.found, *c.member != '\0');
        if (!out.choice.found) continue;
        EXPECT_EQ(out.choice.entry.name, c.member);
        // False means that no preferred name was present and the first member was taken instead.
        EXPECT_EQ(out.choice.byName, c.byName);
        // The data offset found through the local header points at the member's bytes.
        EXPECT_EQ(out.dataWhy, c.dataWhy);
        if (*c.dataWhy) continue;
        if (std::string(c.member) == "ISO-10303-21.txt") {
            // Comparing the bytes also covers the archive with a program in front: its recorded
            // offsets are 17 too small, the length of the prefix, and the reader has to make up
            // for that.
            EXPECT_EQ(c.bytes.substr(out.dataOffset, out.choice.entry.packedSize), deflate_raw(step));
        }
    }
}

// Sizes and offsets past 4 GiB: a stored member of 4.5 GiB left as a hole, the STEP member after it.
TEST(ZipDirectory, TakesSizesAndOffsetsPastFourGibibytes) {
    TempDir dir;
    // 4831838208 bytes, above the 32-bit limit of 4294967296; a size cut to 32 bits would come out
    // as 512 MiB.
    const uint64_t hole = 9ull << 29;
    const std::string step = "ISO-10303-21;\nEND-ISO-10303-21;\n";
    // The first spec pushes the STEP member's header past 4 GiB, testing offsets; the second is
    // itself the chosen member, testing sizes.
    ZipEntrySpec pad{"pad.bin"}, padNamed{"ISO-10303-21.txt"};
    pad.hole = padNamed.hole = hole;
    if (!write_zip_pieces(dir.path("after.zip"), zip_pieces({pad, {"ISO-10303-21.txt", step}})) ||
        !write_zip_pieces(dir.path("large.zip"), zip_pieces({padNamed})))
        GTEST_SKIP() << "no sparse files here";

    const ChoiceOutcome after = choose_in(dir.path("after.zip"));
    ASSERT_TRUE(after.ok) << after.why;
    EXPECT_EQ(after.choice.entry.name, "ISO-10303-21.txt");
    // The hole's local header: 30 bytes, its name and a zip64 extra field of two sizes.
    EXPECT_EQ(after.choice.entry.headerOffset, 30 + 7 + 20 + hole);
    EXPECT_EQ(after.choice.entry.size, step.size());
    EXPECT_EQ(after.dataWhy, "");
    // The fixed header, the 16-byte name and a zip64 field of 20 bytes, which is 4 of id and
    // length plus two 8-byte sizes.
    EXPECT_EQ(after.dataOffset, after.choice.entry.headerOffset + 30 + 16 + 20);

    const ChoiceOutcome large = choose_in(dir.path("large.zip"));
    ASSERT_TRUE(large.ok) << large.why;
    EXPECT_EQ(large.choice.entry.size, hole);
    EXPECT_EQ(large.choice.entry.packedSize, hole);
    // Method 0 is stored data, which is why size and packed size are equal.
    EXPECT_EQ(large.choice.entry.method, 0);
    // The sole member's header is at offset 0, so its data starts at 66 although its size needs 64
    // bits.
    EXPECT_EQ(large.dataOffset, 30u + 16 + 20);
}
