// Design catalog: search path from the environment, finding design files, and reading by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/message_capture.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignCatalog.h"
#include "vorn/core/VornEnvironment.h"

namespace {

// A scratch directory with empty files; removed with its files at the end.
struct Scratch {
    std::string dir;
    std::vector<std::string> files;
    Scratch()
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char buffer[] = "/tmp/catalogXXXXXX";
        dir = mkdtemp(buffer);
    }
    ~Scratch() { remove(); }
    // Can run before the destructor does: the lists are emptied at the end, so a second call has
    // no files or subdirectories left to delete, and its rmdir of the missing directory fails
    // without effect.
    void remove()
    {
        // Files go first because rmdir takes only empty directories. Subdirectories then go in
        // reverse order of creation, so "runtime/schemas" is gone before "runtime" is tried.
        for (const std::string& f : files) std::remove(f.c_str());
        for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) rmdir(it->c_str());
        rmdir(dir.c_str());
        files.clear();
        subdirs.clear();
    }
    std::string mkdir(const char* name)
    {
        // A nested name such as "runtime/schemas" works only after its parent was made, since the
        // system call creates a single level.
        std::string path = dir + "/" + name;
        ::mkdir(path.c_str(), 0700);
        subdirs.push_back(path);
        return path;
    }
    std::string touch(const std::string& path)
    {
        // An empty file is enough, as these tests look at names and paths and install readers that
        // never open the file.
        if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
        files.push_back(path);
        return path;
    }
    std::vector<std::string> subdirs;
};

// The search path the environment builds in a fresh process with the given variables. The fresh
// process runs the test again up to this check and ends without unwinding: what it made on the way
// (a scratch directory) it removes through cleanUp.
void expectSearchPath(const std::vector<std::pair<const char*, const char*>>& vars, const std::string& expected,
                      const std::function<void()>& cleanUp = {})
{
    // The threadsafe style starts the test binary anew for the child instead of just forking, so
    // the environment there is built from the variables set below and not inherited ready-made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (const char* name : {"VORN_DB", "VORN_SCHEMAS", "VORN_RUNTIME", "VORN"}) unsetenv(name);
            for (auto& [name, value] : vars) setenv(name, value, 1);
            std::string got;
            capture_messages([&] {
                // The bar closes every element, which makes the boundaries visible in the
                // comparison: two elements "/a" and "/b" read "/a|/b|". The capture keeps start-up
                // messages out of the child's output.
                for (const VornString& s : VornEnvironment::designCatalog()->searchPath()) got += std::string(s.text()) + "|";
            });
            std::fprintf(stderr, "path=%s\n", got.c_str());
            if (cleanUp) cleanUp();
            std::exit(got == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VornDesignCatalog, SearchPathFromEachEnvironmentVariable)
{
    // With no variable set the path falls back to the current directory and its schemas
    // subdirectory.
    expectSearchPath({}, ".|./schemas|");
    // VORN_DB is split at semicolons, its empty and repeated elements are dropped, and
    // VORN_SCHEMAS follows it.
    expectSearchPath({{"VORN_DB", "/a;;/b;/a"}, {"VORN_SCHEMAS", "/s"}}, "/a|/b|/s|");
    // Set but empty differs from unset: an empty VORN_DB adds nothing and does not bring the
    // default back. In the next check an empty VORN_SCHEMAS likewise keeps VORN_RUNTIME from being
    // used.
    expectSearchPath({{"VORN_DB", ""}, {"VORN_SCHEMAS", "/s"}}, "/s|");
    expectSearchPath({{"VORN_DB", "/d"}, {"VORN_SCHEMAS", ""}, {"VORN_RUNTIME", "/rt"}}, "/d|");
    // With VORN_SCHEMAS unset, the schemas directory below VORN_RUNTIME takes its place, and the
    // trailing slash of "/rt/" is not doubled.
    expectSearchPath({{"VORN_DB", "/d"}, {"VORN_RUNTIME", "/rt/"}}, "/d|/rt/schemas|");
    // Made after the checks that do not need it, because the child of every later check passes
    // through here and creates a scratch directory of its own. The variable and the expected text
    // are both built from that child's directory, so they agree.
    Scratch scratch;
    scratch.mkdir("runtime");
    std::string schemas = scratch.mkdir("runtime/schemas");
    const auto removeScratch = [&scratch] { scratch.remove(); };
    expectSearchPath({{"VORN_DB", "/d"}, {"VORN", scratch.dir.c_str()}}, "/d|" + schemas + "|", removeScratch);
    // VORN contributes runtime/schemas below it when that directory exists; an install path that
    // is not there adds nothing.
    expectSearchPath({{"VORN_DB", "/d"}, {"VORN", "/no/such/install"}}, "/d|", removeScratch);
}

TEST(VornDesignCatalog, SetSearchPathSkipsEmptyAndRepeatedElements)
{
    VornDesignCatalog catalog;
    // Elements are compared as written, blanks included, so " y" is kept as a third element beside
    // "y". A null path then empties the list.
    catalog.setSearchPath("x;;y;x; y");
    std::string got;
    for (const VornString& s : catalog.searchPath()) got += std::string(s.text()) + "|";
    EXPECT_EQ(got, "x|y| y|");
    catalog.setSearchPath(nullptr);
    EXPECT_TRUE(catalog.searchPath().empty());
}

std::vector<std::string> g_readPaths;
// Stands in for the file reader: it notes the path it was asked for and returns a design made from
// the path alone. The tests delete the design they get back.
VornDesign* recordingReader(const char* path)
{
    g_readPaths.push_back(path);
    return new VornDesign(path);
}

TEST(VornDesignCatalog, FindsDesignFilesOnTheSearchPath)
{
    Scratch scratch;
    std::string first = scratch.mkdir("first");
    std::string second = scratch.mkdir("second");
    scratch.touch(first + "/bare");
    // Both spellings lie in the same directory, so the answer for plain "part" shows which
    // extension is tried first. The part.txt in the earlier directory must not win, as its
    // extension is not among those tried.
    scratch.touch(second + "/part.step");
    scratch.touch(second + "/part.stp");
    scratch.touch(first + "/part.txt");
    VornDesignCatalog catalog;
    catalog.setSearchPath((first + ";" + second).c_str());
    VornString out;
    // Without extension each known extension is tried in order in each directory, then the bare name.
    EXPECT_STREQ(catalog.findFile(out, "part"), (second + "/part.stp").c_str());
    // The result comes back twice, as the return value and in the caller's string. A miss gives
    // null and also resets the string, so no earlier answer lingers in it.
    EXPECT_STREQ(out.text(), (second + "/part.stp").c_str());
    EXPECT_STREQ(catalog.findFile(out, "part.step"), (second + "/part.step").c_str());
    // An extension given by the caller is taken as it is, even one that would not be tried for a
    // bare name.
    EXPECT_STREQ(catalog.findFile(out, "part.txt"), (first + "/part.txt").c_str());
    EXPECT_STREQ(catalog.findFile(out, "bare"), (first + "/bare").c_str());
    EXPECT_EQ(catalog.findFile(out, "missing"), nullptr);
    EXPECT_EQ(out.text(), nullptr);
    EXPECT_STREQ(catalog.findFile(out, (second + "/part.stp").c_str()), (second + "/part.stp").c_str());
    // A path with a directory looks only there: "part.txt" is no design extension.
    EXPECT_EQ(catalog.findFile(out, (first + "/part").c_str()), nullptr);
    // Names that are all extension, or whose name part ends in a dot, are found as written, not as
    // the file without that dot beside them.
    scratch.touch(second + "/a.stp");
    for (const char* name : {".stp", "..stp", "a..stp", "b."}) {
        scratch.touch(second + "/" + name);
        EXPECT_STREQ(catalog.findFile(out, name), (second + "/" + name).c_str()) << name;
        EXPECT_STREQ(catalog.findFile(out, (second + "/" + name).c_str()), (second + "/" + name).c_str()) << name;
    }
}

TEST(VornDesignCatalog, FindDesignReadsOnceThenAnswersFromMemory)
{
    Scratch scratch;
    std::string dir = scratch.mkdir("designs");
    scratch.touch(dir + "/gear.stp");
    VornDesignCatalog* catalog = VornEnvironment::designCatalog();
    // The catalog belongs to the environment and is shared with other tests, so its path is copied
    // before being replaced and put back at the end.
    std::vector<VornString> saved = catalog->searchPath();
    catalog->setSearchPath(dir.c_str());
    vorn_set_design_file_reader(&recordingReader);
    g_readPaths.clear();

    VornDesign* byName = nullptr;
    std::string text = capture_messages([&] { byName = VornEnvironment::findDesign("gear"); });
    ASSERT_NE(byName, nullptr);
    EXPECT_STREQ(byName->name(), "gear");
    EXPECT_EQ(byName->state(), kVornDesignActive);
    // Bare name, name with extension and full path must all lead to the design already in memory;
    // the recorded list below shows a single read for the four lookups.
    EXPECT_EQ(VornEnvironment::findDesign("gear.stp"), byName);
    EXPECT_EQ(VornEnvironment::findDesign("gear"), byName);
    EXPECT_EQ(VornEnvironment::findDesign((dir + "/gear.stp").c_str()), byName);
    EXPECT_EQ(g_readPaths, std::vector<std::string>{dir + "/gear.stp"});
    // The design in memory came from gear.stp, so it does not answer for another extension, and no
    // gear.p21 exists on the path.
    EXPECT_EQ(VornEnvironment::findDesign("gear.p21"), nullptr);
    EXPECT_EQ(VornEnvironment::findDesign(""), nullptr);

    vorn_set_design_file_reader(nullptr);
    delete byName;
    std::string path;
    // Rejoining puts a semicolon after every element; the empty piece behind the last one is
    // dropped when the path is set.
    for (const VornString& s : saved) path += std::string(s.text()) + ";";
    catalog->setSearchPath(path.c_str());
}

TEST(VornDesignCatalog, FileNamedLikeAnInMemoryDesignIsReadFromDisk)
{
    Scratch scratch;
    std::string dir = scratch.mkdir("files");
    scratch.touch(dir + "/unnamed.stp");
    VornDesignCatalog* catalog = VornEnvironment::designCatalog();
    // The test rests on a design of this name being in memory already, so that is checked before
    // the file of the same name is asked for.
    VornDesign* unnamed = VornEnvironment::findDesignInMemory("unnamed");
    ASSERT_NE(unnamed, nullptr);
    std::vector<VornString> saved = catalog->searchPath();
    catalog->setSearchPath(dir.c_str());
    vorn_set_design_file_reader(&recordingReader);

    VornDesign* read = nullptr;
    capture_messages([&] { read = VornEnvironment::findDesign("unnamed.stp"); });
    ASSERT_NE(read, nullptr);
    // The extension makes the request one for a file, so the in-memory design of the same base
    // name must not answer it. Without the extension, that design is still the one found, even
    // after the read.
    EXPECT_NE(read, unnamed);
    EXPECT_STREQ(read->path(), (dir + "/unnamed.stp").c_str());
    EXPECT_EQ(VornEnvironment::findDesign("unnamed"), unnamed);

    vorn_set_design_file_reader(nullptr);
    delete read;
    std::string path;
    for (const VornString& s : saved) path += std::string(s.text()) + ";";
    catalog->setSearchPath(path.c_str());
}

// A reader whose file names itself as its schema asks for the design it is reading.
VornDesign* g_inner = reinterpret_cast<VornDesign*>(1);
// Looks up "loop" while "loop" is being read. The result variable starts as a non-null marker, so
// the null seen by the test proves that this lookup ran and was refused.
VornDesign* selfNamingReader(const char* path)
{
    g_inner = vorn_find_design("loop");
    return new VornDesign(path);
}

TEST(VornDesignCatalog, DesignNamingItselfIsReportedNotFollowed)
{
    Scratch scratch;
    std::string dir = scratch.mkdir("cycle");
    scratch.touch(dir + "/loop.stp");
    VornDesignCatalog* catalog = VornEnvironment::designCatalog();
    std::vector<VornString> saved = catalog->searchPath();
    catalog->setSearchPath(dir.c_str());
    vorn_set_design_file_reader(&selfNamingReader);

    VornDesign* outer = nullptr;
    std::string text = capture_messages([&] { outer = VornEnvironment::findDesign("loop"); });
    // The inner request gets null and the message, while the outer read still completes and
    // returns its design.
    EXPECT_EQ(g_inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(text.find("is part of cyclic dependency"), std::string::npos) << text;

    vorn_set_design_file_reader(nullptr);
    delete outer;
    std::string path;
    for (const VornString& s : saved) path += std::string(s.text()) + ";";
    catalog->setSearchPath(path.c_str());
}

TEST(VornDesignCatalog, NamesFromFilesOpenOnlyFilesOnTheSearchPath)
{
    Scratch scratch;
    std::string inside = scratch.mkdir("inside");
    std::string outside = scratch.mkdir("outside");
    scratch.touch(outside + "/secret.stp");
    scratch.touch(inside + "/shared.stp");
    VornDesignCatalog catalog;
    catalog.setSearchPath(inside.c_str());
    vorn_set_design_file_reader(&recordingReader);
    g_readPaths.clear();
    // outside/secret.stp does exist, so for the relative and the full path that lead to it null
    // means the name was refused, not that the file was absent. findFile, by contrast, accepts a
    // path with a directory.
    const std::string refused[] = {"../outside/secret", "/etc/passwd", "..\\outside\\secret.stp",
                                   outside + "/secret.stp", "..secret"};
    for (const std::string& name : refused) EXPECT_EQ(catalog.findDesignByName(name.c_str()), nullptr) << name;
    // No refused name may reach the reader at all. The lookup of "shared" afterwards shows that
    // the same catalog does answer a plain name on its path.
    EXPECT_TRUE(g_readPaths.empty());
    VornDesign* shared = nullptr;
    capture_messages([&] { shared = catalog.findDesignByName("shared"); });
    ASSERT_NE(shared, nullptr);
    vorn_set_design_file_reader(nullptr);
    delete shared;
}

}  // namespace
