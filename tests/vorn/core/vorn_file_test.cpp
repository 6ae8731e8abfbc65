// Tests of the file functions on UTF-8 paths and of the platform queries.
#include "vorn/core/vorn_file.h"
#include "vorn/core/vorn_platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Runs the file functions on real files in a fresh directory under /tmp, then compares the process
// and clock queries with the system's own answers. The helpers write and read through plain stdio,
// so the checks do not rest on the functions under test. Each file test removes its files before
// the directory, since rmdir takes only an empty one.
std::string makeTempDir()
{
    // mkdtemp overwrites the X characters in place, so this must be a writable array. An empty
    // string reports failure.
    char dir[] = "/tmp/vornfileXXXXXX";
    return mkdtemp(dir) ? dir : "";
}

void writeFile(const std::string& path, const char* text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    // A fatal assertion leaves only this helper, which must return void for it; the calling test
    // goes on.
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
}

std::string readFileText(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    // A marker text tells a missing file from an empty one.
    if (!f) return "<missing>";
    std::string text;
    // The character is held as int so that EOF stays distinct from the byte 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

}  // namespace

TEST(VornFile, BackslashIsASeparatorAndUtf8NamesPassThrough)
{
    std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    std::string name = dir + "/t\xC3\xA9st.stp";
    writeFile(name, "x");
    // The same file as above, with just the last separator changed.
    std::string windowsStyle = dir + "\\t\xC3\xA9st.stp";
    EXPECT_TRUE(vorn_path_exists(windowsStyle.c_str()));
    FILE* f = vorn_fopen(windowsStyle.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    // A directory does not count as an existing path here; it has its own query.
    EXPECT_FALSE(vorn_path_exists(dir.c_str()));
    EXPECT_TRUE(vorn_path_is_directory(dir.c_str()));
    EXPECT_TRUE(vorn_path_is_directory((dir + "\\").c_str()));
    EXPECT_FALSE(vorn_path_is_directory(name.c_str()));
    // Null and empty paths are answered alike: removing reports 0, as for a file already gone,
    // while renaming reports 1 for failure.
    for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_FALSE(vorn_path_exists(bad));
        EXPECT_FALSE(vorn_path_is_directory(bad));
        EXPECT_EQ(vorn_fopen(bad, "rb"), nullptr);
        EXPECT_EQ(vorn_file_remove(bad), 0);
        EXPECT_EQ(vorn_file_rename(bad, name.c_str()), 1);
    }
    std::remove(name.c_str());
    rmdir(dir.c_str());
}

TEST(VornFile, RemoveAndRename)
{
    std::string dir = makeTempDir();
    std::string from = dir + "/a.stp";
    std::string to = dir + "/b.stp";
    writeFile(from, "new");
    writeFile(to, "old");
    // Renaming replaces an existing target: b.stp held "old" and now holds "new".
    EXPECT_EQ(vorn_file_rename(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(readFileText(to), "new");
    EXPECT_FALSE(vorn_path_exists(from.c_str()));
    EXPECT_EQ(vorn_file_rename(from.c_str(), to.c_str()), 1);  // no source
    EXPECT_EQ(readFileText(to), "new");

    EXPECT_EQ(vorn_file_remove(to.c_str()), 0);
    EXPECT_EQ(vorn_file_remove(to.c_str()), 0);  // already gone
    rmdir(dir.c_str());
}

TEST(VornPlatform, NoRegistryAndProcessQueries)
{
    // Starts with text, so that the null check below proves the output was cleared.
    VornString out("stale");
    EXPECT_EQ(vorn_registry_string(out, VornRegistryRoot::CurrentUser, "SOFTWARE\\Orvane, Inc.\\Corvex\\20", ""),
              nullptr);
    EXPECT_TRUE(out.isNull());
    EXPECT_EQ(vorn_process_id(), static_cast<uint32_t>(getpid()));
    // Read before the call to give the lower bound; two seconds of slack allow for a slow run.
    int64_t before = static_cast<int64_t>(std::time(nullptr));
    int64_t now = vorn_clock_seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
}
