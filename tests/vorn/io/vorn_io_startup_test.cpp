// Tests of the format layer's start-up step: real designs read through the registry and save through it.
#include "vorn/io/vorn_io_startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "io_test_files.h"
#include "support/message_capture.h"
#include "vorn/core/VornDesign.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"
#include "vorn/io/design_file_io.h"

namespace {

std::string g_lastRead;

// Stand-in for the exchange-file reader and writer: a design keeps no text, so the test keeps it.
VornDesign* readKeepingText(VornInputStream* stream) {
    g_lastRead.clear();
    for (int c; (c = stream->getChar()) >= 0;) g_lastRead += static_cast<char>(c);
    return new VornDesign("read");
}

int32_t writeKeptText(VornDesign*, VornOutputStream* stream) {
    return stream->putString(g_lastRead.c_str()) < 0 ? 1 : 0;
}

}  // namespace

TEST(VornIoStartup, DesignsKeepTheirContainerFormatAndSaveThroughIt) {
    vorn_io_startup(vorn_type_registry());
    vorn_format_set_handlers("step", readKeepingText, writeKeptText);
    TempDir dir;
    const std::string step = read_file(std::string(PLYDRUM_TEST_DATA_DIR) + "/small.stp");
    write_file(dir.path("part.stp.gz"), gzip_bytes(step));
    write_zip(dir.path("part.zip"), {{"notes.txt", "x"}, {"Iso-10303-21.TXT", step}});

    std::unique_ptr<VornDesign> gzipped(vorn_read_design_file(dir.path("part.stp.gz").c_str()));
    ASSERT_NE(gzipped, nullptr);
    EXPECT_STREQ(gzipped->format(), "step-gzip");
    EXPECT_EQ(g_lastRead, step);

    std::unique_ptr<VornDesign> zipped(vorn_read_design_file(dir.path("part.zip").c_str()));
    ASSERT_NE(zipped, nullptr);
    EXPECT_STREQ(zipped->format(), "step-zip");
    EXPECT_STREQ(zipped->zipMember(), "Iso-10303-21.TXT");

    // Saved in its own format and member name, then read back the same.
    zipped->setPath(dir.path("saved.zip").c_str());
    std::string lines = capture_messages([&] { EXPECT_EQ(zipped->save(), 0); });
    EXPECT_NE(lines.find("Writing design \"saved\""), std::string::npos) << lines;
    g_lastRead.clear();
    std::unique_ptr<VornDesign> back(vorn_read_design_file(dir.path("saved.zip").c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->zipMember(), "Iso-10303-21.TXT");
    EXPECT_EQ(g_lastRead, step);

    vorn_format_set_handlers("step", nullptr, nullptr);
    vorn_format_set_design_access(nullptr);
    vorn_set_design_writer(nullptr);
}
