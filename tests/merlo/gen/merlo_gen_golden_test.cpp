// Generator output on tiny data files, compared with golden files (PLYDRUM_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "merlo/gen/merlo_emit.h"
#include "merlo/gen/merlo_schema_reader.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so line endings survive and the golden comparison is exact to the byte. A file
// that can't be opened yields an empty string, not a failure, which is why the golden test asserts
// that the file exists first.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every emitted file under a "==== path" line; for a fail_ case, the generator's message.
std::string generate(const fs::path& data, bool& ok)
{
    // The two inputs sit side by side and differ only in extension: s.exp is read together with
    // s.units.
    fs::path units = data;
    units.replace_extension(".units");
    MerloSchema schema;
    MerloFiles files;
    std::string error;
    // The && stops at the first failing step, so emission only runs on a schema that was read, and
    // error holds the message of the step that failed.
    ok = merlo_read_schema_files(data.string(), units.string(), schema, error) &&
         merlo_emit_all(schema, files, error);
    // A failure is turned into text as well, so a fail_ case is compared with its golden file just
    // like a normal one.
    if (!ok) return "error: " + error + "\n";
    std::string all;
    for (const auto& [path, text] : files) all += "==== " + path + "\n" + text;
    return all;
}

std::vector<fs::path> cases()
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(PLYDRUM_TEST_DATA_DIR))
        if (e.path().extension() == ".exp") out.push_back(e.path());
    // Directory iteration has no defined order; sorting makes the cases run in the same order on
    // each machine.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(MerloGen, EmittedTextMatchesGoldenFiles)
{
    bool update = std::getenv("PLYDRUM_UPDATE_GOLDEN") != nullptr;
    // Without this, a wrong or empty data directory would let the loop below pass with nothing
    // compared.
    ASSERT_FALSE(cases().empty());
    for (const fs::path& data : cases()) {
        SCOPED_TRACE(data.filename().string());
        bool ok = false;
        std::string text = generate(data, ok);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test: fail_x.exp counts, x_fail_.exp does not.
        bool expectFailure = data.filename().string().rfind("fail_", 0) == 0;
        EXPECT_EQ(ok, !expectFailure) << text.substr(0, 400);
        fs::path golden = data;
        golden.replace_extension(".golden");
        if (update) {
            // Update mode writes the new text and skips the comparison, but the success check
            // above has already run for the case, so an unexpected generator error is still
            // reported.
            std::ofstream(golden, std::ios::binary) << text;
            continue;
        }
        // Stops the whole test at the first missing golden file; later cases are not compared in
        // that run.
        ASSERT_TRUE(fs::exists(golden)) << "no golden file; run with PLYDRUM_UPDATE_GOLDEN=1";
        EXPECT_EQ(text, readText(golden));
    }
}

TEST(MerloGen, OnlyChangedFilesAreRewritten)
{
    // The process id in the name keeps parallel test runs out of each other's directory.
    fs::path root = fs::temp_directory_path() / ("merlo_gen_write_" + std::to_string(::getpid()));
    // Files left from an earlier run with the same id would already match and lower the first
    // count.
    fs::remove_all(root);
    MerloFiles files{{"merlo/classes/g/a.h", "one\n"}, {"merlo/classes/g/b.cpp", "two\n"}};
    std::string error;
    // The result is the number of files written: 2 into the empty directory, 0 when the text is
    // unchanged, then 1 after only b.cpp gets new text.
    EXPECT_EQ(merlo_write_changed(root.string(), files, error), 2);
    EXPECT_EQ(merlo_write_changed(root.string(), files, error), 0);
    files["merlo/classes/g/b.cpp"] = "three\n";
    EXPECT_EQ(merlo_write_changed(root.string(), files, error), 1);
    EXPECT_EQ(readText(root / "merlo/classes/g/b.cpp"), "three\n");
    fs::remove_all(root);
}

// A new attribute of b changes b's header, the shard that defines b and the step table's fingerprint;
// nothing else, so a rebuild recompiles little.
TEST(MerloGen, ChangingOneEntityChangesOnlyItsFiles)
{
    fs::path dir = fs::temp_directory_path() / ("merlo_gen_change_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path data = dir / "s.exp", units = dir / "s.units";
    // The units file is copied once and stays the same for both emissions, so the edited schema
    // text is the only difference between them.
    fs::copy_file(fs::path(PLYDRUM_TEST_DATA_DIR) / "diamond_virtual_inheritance.units", units);
    std::string text = readText(fs::path(PLYDRUM_TEST_DATA_DIR) / "diamond_virtual_inheritance.exp");
    auto emit = [&](const std::string& exp) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reader opens it.
        std::ofstream(data, std::ios::binary | std::ios::trunc) << exp;
        MerloSchema schema;
        MerloFiles files;
        std::string error;
        EXPECT_TRUE(merlo_read_schema_files(data.string(), units.string(), schema, error) &&
                    merlo_emit_all(schema, files, error))
            << error;
        return files;
    };
    MerloFiles before = emit(text);
    std::string changed = text;
    // Puts the new attribute just before weight. The data file must contain that exact line: with
    // no match, find returns npos and insert throws.
    changed.insert(changed.find("  weight : REAL;"), "  height : REAL;\n");
    MerloFiles after = emit(changed);
    std::set<std::string> differ;
    for (const auto& [path, body] : after)
        if (before[path] != body) differ.insert(path);
    // The schema tables hold every attribute of the merged schema, so they change with it.
    EXPECT_EQ(differ, (std::set<std::string>{"merlo/classes/core/core_02.cpp", "merlo/classes/core/stp_b.h",
                                             "merlo/classes/merlo_schema_steps.cpp",
                                             "merlo/classes/merlo_schema_tables.cpp"}));
    fs::remove_all(dir);
}

TEST(MerloGen, MissingDataFileIsReported)
{
    MerloSchema schema;
    std::string error;
    EXPECT_FALSE(merlo_read_schema_files("/nonexistent/x.exp", "/nonexistent/x.units", schema, error));
    // Both paths are absent, and the message names the .exp file, so that one has to be tried
    // first.
    EXPECT_EQ(error, "/nonexistent/x.exp: cannot open");
}
