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
#include "support/message_capture.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"

namespace {

// Stand-in for a design: the bytes it was read from and what the registry stores in it.
struct FakeDesign {
    std::string content;
    std::string format;
    std::string zipMember;
};

FakeDesign* fake(VornDesign* design) { return reinterpret_cast<FakeDesign*>(design); }
VornDesign* asDesign(FakeDesign* design) { return reinterpret_cast<VornDesign*>(design); }

const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
const VornDesignAccess kFakeAccess = {
    [](VornDesign*) -> const char* { return "fake"; },
    [](VornDesign* d) { return orNull(fake(d)->format); },
    [](VornDesign* d, const char* f) { fake(d)->format = f ? f : ""; },
    [](VornDesign* d) { return orNull(fake(d)->zipMember); },
    [](VornDesign* d, const char* m) { fake(d)->zipMember = m ? m : ""; },
};

VornDesign* fakeRead(VornInputStream* stream) {
    auto* design = new FakeDesign;
    for (int c; (c = stream->getChar()) >= 0;) design->content += static_cast<char>(c);
    return asDesign(design);
}

int32_t fakeWrite(VornDesign* design, VornOutputStream* stream) {
    return stream->putString(fake(design)->content.c_str()) < 0 ? 1 : 0;
}

// Writes half of the design, then fails.
int32_t failingWrite(VornDesign* design, VornOutputStream* stream) {
    const std::string& text = fake(design)->content;
    stream->putString(text.substr(0, text.size() / 2).c_str());
    return 5;
}

class DesignFileIo : public ::testing::Test {
protected:
    void SetUp() override {
        vorn_format_set_handlers("step", fakeRead, fakeWrite);
        vorn_format_set_design_access(&kFakeAccess);
        step = read_file(std::string(PLYDRUM_TEST_DATA_DIR) + "/small.stp");
        ASSERT_FALSE(step.empty());
    }
    void TearDown() override {
        vorn_format_set_handlers("step", nullptr, nullptr);
        vorn_format_set_design_access(nullptr);
    }

    // Reads a file, keeping the design (if any) and the reported lines.
    std::unique_ptr<FakeDesign> read(const std::string& path, std::string* lines) {
        VornDesign* design = nullptr;
        *lines = capture_messages([&] { design = vorn_read_design_file(path.c_str()); });
        return std::unique_ptr<FakeDesign>(fake(design));
    }

    TempDir dir;
    std::string step;
};

}  // namespace

TEST_F(DesignFileIo, ReadsTheSameFilePlainGzippedAndZipped) {
    std::string half = step.substr(0, 100);
    write_file(dir.path("plain.stp"), step);
    write_file(dir.path("packed.stp.gz"), gzip_bytes(step));
    write_file(dir.path("members.gz"), gzip_bytes(half) + gzip_bytes(step.substr(100)));
    write_zip(dir.path("packed.zip"), {{"ISO-10303-21.txt", step}});
    write_zip(dir.path("second.zip"), {{"readme.txt", "not this one"}, {"iso-10303-21.TXT", step}});
    write_zip(dir.path("first.zip"), {{"part.stp", step}, {"notes.txt", "not this one"}});
    struct Case {
        const char* file;
        const char* format;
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
    for (size_t i = 60; i < 90; ++i) damagedZip[i] = static_cast<char>(damagedZip[i] ^ 0x33);
    write_zip(dir.path("empty.zip"), {});
    write_file(dir.path("empty"), "");
    write_file(dir.path("garbage"), "\x01\x02 garbage");
    write_file(dir.path("doc.xml"), "  <?xml version=\"1.0\"?><x/>");
    write_file(dir.path("cut.gz"), gz.substr(0, gz.size() - 20));
    write_file(dir.path("zip.gz"), gzip_bytes(zipped));
    write_file(dir.path("damaged.zip"), damagedZip);
    write_file(dir.path("cut.zip"), zipped.substr(0, zipped.size() - 30));
    // A member whose deflate data ends early but whose CRC is that of the bytes it does give.
    write_raw_zip_member(dir.path("short.zip"), "ISO-10303-21.txt", step.substr(0, step.size() / 2), step.size());
    std::filesystem::create_directory(dir.path("folder.stp"));
    struct Case {
        const char* file;
        bool design;          // a (partial) design still comes back
        const char* message;  // the line reported; empty: nothing at all
    } cases[] = {
        {"empty", false, ""},
        {"missing.stp", false, "error: Unable to open file: "},
        {"folder.stp", false, "error: folder: Error reading file: Is a directory\n"},
        {"garbage", false, "error: Could not determine format of file\n"},
        {"doc.xml", false, "error: No reader for format 'xml'\n"},
        {"empty.zip", false, "error: Could not determine format of file\n"},
        {"cut.zip", false, "error: cut: Could not scan zip file\n"},
        {"zip.gz", false, "error: zip: Can only read zip from FILE stream\n"},
        {"cut.gz", true, "error: cut: Unexpected end of gzip data, file truncated\n"},
        {"damaged.zip", false, "error: damaged: Damaged zip member data\n"},
        {"short.zip", true, "error: short: Damaged zip member data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string lines;
        auto design = read(dir.path(c.file), &lines);
        EXPECT_EQ(design != nullptr, c.design);
        // None of these files was read whole, also where a partial design came back.
        EXPECT_FALSE(vorn_last_read_complete());
        if (*c.message) EXPECT_NE(lines.find(c.message), std::string::npos) << lines;
        else EXPECT_EQ(lines, "");
    }
}

TEST_F(DesignFileIo, SavesThroughTemporaryFileAndReadsBack) {
    struct Case {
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
        EXPECT_FALSE(std::filesystem::exists(dir.path(c.file).substr(0, dir.path(c.file).rfind('.')) + ".%%%"));
        auto back = read(dir.path(c.file), &lines);
        ASSERT_NE(back, nullptr) << lines;
        EXPECT_EQ(back->content, step);
        EXPECT_EQ(back->format, c.formatRead);
        EXPECT_EQ(back->zipMember, *c.memberKept ? c.memberKept : (back->format == "step-zip" ? "ISO-10303-21.txt" : ""));
    }
}

TEST_F(DesignFileIo, FailedSaveLeavesTargetUntouched) {
    const std::string target = dir.path("part.stp");
    const std::string old = "old contents\n";
    FakeDesign design{step, "step", ""};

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
        seed = seed * 1103515245u + 12345u;
        design.content += static_cast<char>('!' + (seed >> 16) % 90);
    }
    for (const char* format : {"step", "step-gzip", "step-zip"}) {
        SCOPED_TRACE(format);
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit small = saved;
        small.rlim_cur = 1000;
        sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int32_t status = 0;
        lines = capture_messages([&] { status = vorn_write_design(asDesign(&design), target.c_str(), format); });
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        EXPECT_NE(status, 0);
        EXPECT_NE(lines.find("error: Unable to save file: " + target), std::string::npos) << lines;
        EXPECT_EQ(read_file(target), old);
        EXPECT_FALSE(std::filesystem::exists(dir.path("part.%%%")));
    }

    lines = capture_messages([&] {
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
    ASSERT_EQ(chdir(dir.path("").c_str()), 0);
    std::string lines = capture_messages([&] { EXPECT_EQ(vorn_write_design(asDesign(&design), "", "step"), 0); });
    ASSERT_EQ(chdir(saved), 0);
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
    static std::vector<std::string> saved;
    static int writerResult = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VornDesign schema("saved_schema");
        VornDomain* part = VornDomain::make(&schema, "part", vorn_type_domain(&VornStructure::s_type));
        capture_messages([&] { schema.activate(); });
        VornDesign data("data_of_saved_schema");
        data.includeSchema(&schema);
        ASSERT_NE(part->create(&data, 0), nullptr);
        schema.setModified(c.modified);
        data.setModified(true);
        saved.clear();
        writerResult = c.writerResult;
        vorn_set_design_writer([](VornDesign* d, const char*, const char*) {
            saved.push_back(d->name());
            return writerResult;
        });
        int32_t result = -1;
        const std::string messages = capture_messages([&] { result = vorn_save_schemas(&data); });
        vorn_set_design_writer(nullptr);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(saved, c.announced ? std::vector<std::string>{"saved_schema"} : std::vector<std::string>{});
        EXPECT_EQ(messages.find("Saving schema 'saved_schema'.") != std::string::npos, c.announced) << messages;
    }
    EXPECT_EQ(vorn_save_schemas(nullptr), 0);
}

TEST(VornFormat, NamesAliasesAndExtensions) {
    struct Find {
        const char* name;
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
    EXPECT_STREQ(vorn_format_extension_formats("STP"), "step;step-zip;step-gzip");
    EXPECT_STREQ(vorn_format_extension_formats("gz"), "step-gzip;gzip");
    EXPECT_STREQ(vorn_format_extension_formats("stpz"), "step-zip;step-gzip");
    EXPECT_STREQ(vorn_format_extension_formats("vrn"), "vorntxt;vornbin");

    struct Extension {
        const char* ext;
        const char* format;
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
    for (; *list; ++list) joined += std::string(*list) + ";";
    EXPECT_EQ(joined, "vorn;vrn;exg;stp;step;p21;pdes;ifc;");
}
