// Path texts: splitting, joining and comparing, as tables of cases.
#include <gtest/gtest.h>

#include "vorn/core/vorn_path.h"

namespace {

const char* orNull(const char* text) { return text ? text : "(null)"; }

TEST(VornPath, SplitsAtTheLastBackslashElseSlashElseColon)
{
    struct Row {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    const Row rows[] = {
        {"C:\\x\\part.tar.stp", "C:\\x\\", "part.tar", ".stp"},
        {"C:\\x\\.stp", "C:\\x\\", nullptr, ".stp"},
        {"C:\\x.y\\part", "C:\\x.y\\", "part", nullptr},
        {"a/b\\c/d.stp", "a/b\\", "c/d", ".stp"},
        {"dir/name", "dir/", "name", nullptr},
        {"C:name.p21", "C:", "name", ".p21"},
        {"plain", nullptr, "plain", nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const Row& r : rows) {
        VornString dir, name, ext;
        EXPECT_STREQ(orNull(vorn_path_dir(dir, r.path)), orNull(r.dir)) << r.path;
        EXPECT_STREQ(orNull(vorn_path_name(name, r.path)), orNull(r.name)) << r.path;
        EXPECT_STREQ(orNull(vorn_path_ext(ext, r.path)), orNull(r.ext)) << r.path;
    }
}

TEST(VornPath, JoinsWithOneSeparatorAndOneDot)
{
    struct Row {
        const char* dir;
        const char* name;
        const char* ext;
        const char* joined;
    };
    const Row rows[] = {
        {"dir", "name", "stp", "dir/name.stp"},
        {"dir\\", "\\name", ".stp", "dir\\name.stp"},
        {"dir/", "/name", "stp", "dir/name.stp"},
        {nullptr, "name.", ".stp", "name.stp"},
        {nullptr, nullptr, "stp", ".stp"},
        {"C:", "name", nullptr, "C:name"},
        {"dir", nullptr, nullptr, "dir"},
    };
    for (const Row& r : rows) {
        VornString out;
        EXPECT_STREQ(vorn_path_join(out, r.dir, r.name, r.ext), r.joined) << orNull(r.dir) << " " << orNull(r.name);
    }
    VornString out;
    EXPECT_STREQ(vorn_path_set_ext(out, "a\\b\\part.stp", "p21"), "a\\b\\part.p21");
}

TEST(VornPath, ComparesIgnoringCaseSeparatorsAndLeadingDot)
{
    EXPECT_EQ(vorn_path_compare("./Schemas/AP.exp", "schemas\\ap.EXP"), 0);
    EXPECT_EQ(vorn_path_compare(".\\a\\b", "a/B"), 0);
    EXPECT_NE(vorn_path_compare("a/b", "a/c"), 0);
    EXPECT_LT(vorn_path_compare(nullptr, "a"), 0);
    EXPECT_GT(vorn_path_compare("a", nullptr), 0);
    EXPECT_EQ(vorn_path_compare(nullptr, nullptr), 0);
}

}  // namespace
