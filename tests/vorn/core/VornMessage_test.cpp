// Tests of message reporting: exact lines and prefixes, report and exit levels, debug mode, the log file.
#include "vorn/core/VornMessage.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Restores the levels of both contexts after a test changed them.
struct LevelGuard {
    // The members read the current levels when the guard is made, so it has to be declared before
    // a test changes them.
    uint32_t general = vorn_errors()->reportLevel;
    uint32_t p21 = vorn_p21_errors()->reportLevel;
    ~LevelGuard()
    {
        // The fields are written directly, which puts back the stored value as it was;
        // setReportLevel may store another number than the one it is given.
        vorn_errors()->reportLevel = general;
        vorn_p21_errors()->reportLevel = p21;
    }
};

// Lets a test report through a reporter of its own instead of the shared one. The variable
// arguments are packed into a va_list, the form in which report takes them.
void reportThrough(VornErrorReporter* reporter, VornErrorContext* context, const VornErrorMessage* message, ...)
{
    va_list args;
    va_start(args, message);
    reporter->report(context, message, args);
    va_end(args);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    // A file that cannot be opened contributes no characters, so the result is then an empty
    // string and the caller's comparison fails.
    all << in.rdbuf();
    return all.str();
}

}  // namespace

TEST(VornMessage, TablesHoldEveryCode)
{
    for (uint32_t code = 1001; code <= 1074; ++code) {
        bool unused = code == 1053 || code == 1071;
        // The comparison works both ways: a used code without a message fails, and so does an
        // unused code that has one.
        EXPECT_EQ(vorn_errors()->findMessage(code) == nullptr, unused) << code;
    }
    for (uint32_t code = 2001; code <= 2063; ++code) {
        EXPECT_EQ(vorn_p21_errors()->findMessage(code) == nullptr, code == 2049) << code;
    }
    // A context does not answer for the codes of the other: 2001 is known to the P21 context
    // alone.
    EXPECT_EQ(vorn_errors()->findMessage(2001), nullptr);
    EXPECT_STREQ(vorn_p21_errors()->findMessage(2)->text, "Memory allocation failed");
}

TEST(VornMessage, LinesHaveExactTextAndPrefix)
{
    LevelGuard guard;
    // Level 0 lets even plain messages through, so that every line below can be compared.
    vorn_errors()->setReportLevel(0);
    VornErrorFileTrace frame;
    frame.fileName = "part.stp";
    frame.line = 12;
    frame.entityId = 34;

    std::string out = capture_messages([&] {
        vorn_report_code(vorn_errors(), 1010, "foo");
        vorn_report_code(vorn_errors(), 1064);
        vorn_report_code(vorn_errors(), 1015, "a", "b", "c");
        vorn_report_code(vorn_errors(), 1019, 5, 3);
        // A code missing from the table is still reported, as an error that names the number.
        vorn_report_code(vorn_errors(), 9999);
        vorn_report_code(vorn_errors(), 2);
        {
            // While this scope lasts, the frame's file, line and entity take the place of the VORN
            // prefix.
            VornLocationScope file(&frame);
            vorn_report_code(vorn_p21_errors(), 2025, 34u);
            vorn_report_code(vorn_p21_errors(), 2007, 9u, 40u, "CIRCLE", "LINE");
            vorn_report_code(vorn_p21_errors(), 2001, 2, "coordinates");
        }
        {
            // A null location removes the prefix altogether, and here the line starts with the
            // message itself.
            VornLocationScope plain(nullptr);
            // The percent sign inside the argument must come out unchanged, which shows that
            // formatted text is not formatted a second time.
            vorn_message(vorn_errors(), "Reading: %s", "/tmp/x%s.stp");
        }
        vorn_warning(vorn_errors(), "%s", "outside text %n %s is never a format");
        // With neither a format nor a fixed text, the message falls back to its code, and the line
        // reads Code 77.
        VornErrorMessage bare = {77, VORN_SEV_MINOR, nullptr, nullptr};
        vorn_report(vorn_errors(), &bare);
        // A null context is accepted and gives the general prefix.
        vorn_error(nullptr, "null context %d", 1);
    });
    EXPECT_EQ(out,
              "VORN: warning: Domain foo not found.\n"
              "VORN: Using built-in schemas, no runtime schema path.\n"
              "VORN: a.b: Best-fit class is \"c\".\n"
              "VORN: error: Bounds violation ... index(5) >= size(3)\n"
              "VORN: error: Unknown error (code 9999)\n"
              "VORN: error: Memory allocation failed\n"
              "part.stp(12): #34: warning: Duplicate entity #34 found, ignored.\n"
              "part.stp(12): #34: error: Reference to #9 on line 40 is CIRCLE, not compatible with LINE.\n"
              "part.stp(12): #34: error: Unknown delimiter after element 2 in attribute coordinates\n"
              "Reading: /tmp/x%s.stp\n"
              "VORN: warning: outside text %n %s is never a format\n"
              "VORN: minor: Code 77\n"
              "VORN: error: null context 1\n");
}

// Messages that end in a newline of their own still print one line each: no blank line after them,
// from a format, a fixed text or a text longer than any small buffer.
TEST(VornMessage, AMessageEndingInANewlineIsOneLine)
{
    LevelGuard guard;
    vorn_errors()->setReportLevel(0);
    const std::string longText(700, 'x');
    // The newline at the end of a message takes the place of the one that closes the line. A
    // newline inside the text stays, so the last message covers two lines.
    std::string out = capture_messages([&] {
        vorn_error(vorn_errors(), "Could not resolve cone\n");
        vorn_warning(vorn_errors(), "Faceting face %s: %u facets stray\n", "#12", 3u);
        VornErrorMessage fixed = {78, VORN_SEV_ERROR, nullptr, "fixed text\n"};
        vorn_report(vorn_errors(), &fixed);
        vorn_error(vorn_errors(), "%s\n", longText.c_str());
        vorn_message(vorn_errors(), "two\nlines\n");
    });
    EXPECT_EQ(out,
              "VORN: error: Could not resolve cone\n"
              "VORN: warning: Faceting face #12: 3 facets stray\n"
              "VORN: error: fixed text\n"
              "VORN: error: " + longText + "\n"
              "VORN: two\nlines\n");
}

TEST(VornMessage, EachReportLevelPrintsItsSeverityAndAbove)
{
    LevelGuard guard;
    VornErrorMessage minor = {1, VORN_SEV_MINOR, "Minor note.", nullptr};
    // The position of a line is its severity number: 0 plain, 1 minor, 2 warning, 3 error. The
    // loop that builds the expected text relies on this order.
    const char* lines[] = {
        "VORN: Using built-in schemas, no runtime schema path.\n",
        "VORN: minor: Minor note.\n",
        "VORN: warning: Domain foo not found.\n",
        "VORN: error: Domain 'bar' is active.\n",
    };
    for (uint32_t level = 0; level <= 4; ++level) {
        vorn_errors()->setReportLevel(level);
        std::string out = capture_messages([&] {
            vorn_report_code(vorn_errors(), 1064);
            vorn_report(vorn_errors(), &minor);
            vorn_report_code(vorn_errors(), 1010, "foo");
            vorn_report_code(vorn_errors(), 1023, "bar");
        });
        std::string expected;
        // At level 2, for example, the warning and the error remain; at level 4 nothing does,
        // since an error has severity 3.
        for (uint32_t severity = level; severity < 4; ++severity) expected += lines[severity];
        EXPECT_EQ(out, expected) << "report level " << level;
    }
}

TEST(VornMessage, FileLocationText)
{
    struct Case {
        const char* file;
        uint32_t line;
        uint32_t entity;
        const char* text;
    } cases[] = {
        {"a.stp", 12, 34, "a.stp(12): #34"}, {"a.stp", 12, 0, "a.stp(12)"}, {"a.stp", 0, 34, "a.stp: #34"},
        {nullptr, 12, 34, "line 12: #34"},   {nullptr, 0, 34, "#34"},       {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        VornErrorFileTrace frame;
        frame.fileName = c.file;
        frame.line = c.line;
        frame.entityId = c.entity;
        EXPECT_STREQ(frame.location(), c.text) << c.text;
    }
    // An empty location gives a line without prefix.
    VornErrorFileTrace empty;
    std::string out = capture_messages([&] {
        VornLocationScope scope(&empty);
        vorn_report_code(vorn_p21_errors(), 2042);
    });
    // The severity word stays although the prefix is gone.
    EXPECT_EQ(out, "error: Attribute not specified\n");
}

TEST(VornMessage, ReportLevels)
{
    LevelGuard guard;
    VornErrorMessage table[] = {{5001, VORN_SEV_WARNING, "own %d", nullptr}};
    VornErrorContext own(table, 1);  // levels unset: follows the general context

    // The general level is 3, so warnings, with severity 2, are hidden in each context that
    // follows it.
    vorn_errors()->setReportLevel(3);
    std::string hidden = capture_messages([&] {
        vorn_report_code(vorn_errors(), 1010, "foo");       // warning: below 3
        vorn_report_code(&own, 5001, 1);                    // follows the general level
        vorn_report_code(vorn_errors(), 1023, "d");         // error: printed
        // The P21 context has a level of its own here, so the general one does not hide its
        // warning.
        vorn_report_code(vorn_p21_errors(), 2004, "XYZ");   // own level 0: printed
    });
    EXPECT_EQ(hidden,
              "VORN: error: Domain 'd' is active.\n"
              "VORN: warning: Unknown type 'XYZ', entity ignored.\n");

    vorn_p21_errors()->setReportLevel(40);  // stores 16: follows the general context again
    EXPECT_EQ(vorn_p21_errors()->reportLevel, 16u);
    // The same warning that was printed above is now hidden, because the general level of 3
    // applies to it again.
    EXPECT_EQ(capture_messages([] { vorn_report_code(vorn_p21_errors(), 2004, "XYZ"); }), "");

    vorn_errors()->setReportLevel(0);
    // A context with a name adds it between the VORN prefix and the severity.
    own.name = "P21";
    EXPECT_EQ(capture_messages([&] { vorn_report_code(&own, 5001, 2); }), "VORN: P21: warning: own 2\n");
}

TEST(VornMessage, DebugOnlyMessagesShowOnlyInDebugMode)
{
    LevelGuard guard;
    VornErrorMessage table[] = {{6001, VORN_SEV_PLAIN, "debug note %d", nullptr}};
    VornErrorContext own(table, 1);
    // Disabling marks the table entry itself, so later reports by code find the mark.
    vorn_message_disable(own.findMessage(6001));
    // A null message is accepted, as findMessage returns null for an unknown code.
    vorn_message_disable(nullptr);
    vorn_errors()->setReportLevel(3);

    EXPECT_EQ(capture_messages([&] { vorn_report_code(&own, 6001, 1); }), "");
    VornErrorReporter* reporter = vorn_error_reporter();
    // The warning 1010 lies below the level of 3 set above, so its appearance shows that the level
    // gives way too.
    reporter->debug = true;  // debug mode also drops the report level to 0
    std::string shown = capture_messages([&] {
        vorn_report_code(&own, 6001, 2);
        vorn_report_code(vorn_errors(), 1010, "foo");
    });
    // Debug mode belongs to the shared reporter and is switched off before the comparison, so it
    // does not reach later tests.
    reporter->debug = false;
    EXPECT_EQ(shown, "VORN: debug note 2\nVORN: warning: Domain foo not found.\n");
}

TEST(VornMessage, RepeatsAreSuppressedOnlyInsideACountingScope)
{
    VornErrorContext* p21 = vorn_p21_errors();
    // With a limit of 2 the third report of a message in a scope is replaced by one notice.
    // Reports count by message and not by text: the three have different entity numbers and still
    // share a counter.
    p21->repeatLimit = 2;
    VornErrorReporter* reporter = vorn_error_reporter();
    auto threeTimes = [] {
        for (uint32_t id : {1u, 2u, 3u}) vorn_report_code(vorn_p21_errors(), 2025, id);
    };
    std::string unscoped = capture_messages(threeTimes);
    reporter->openScope();
    std::string scoped = capture_messages([&] {
        threeTimes();
        vorn_report_code(p21, 2034, "a.stp");  // another message has its own counter
    });
    reporter->closeScope();
    // Once the scope is closed the count no longer applies, and the same message is printed again.
    std::string after = capture_messages([] { vorn_report_code(vorn_p21_errors(), 2025, 4u); });
    // The P21 context is shared, so the limit is lifted before the checks.
    p21->repeatLimit = -1;

    EXPECT_EQ(unscoped,
              "VORN: warning: Duplicate entity #1 found, ignored.\n"
              "VORN: warning: Duplicate entity #2 found, ignored.\n"
              "VORN: warning: Duplicate entity #3 found, ignored.\n");
    EXPECT_EQ(scoped,
              "VORN: warning: Duplicate entity #1 found, ignored.\n"
              "VORN: warning: Duplicate entity #2 found, ignored.\n"
              "\t[ suppressing further messages ]\n"
              "VORN: error: Unable to open file: a.stp\n");
    EXPECT_EQ(after, "VORN: warning: Duplicate entity #4 found, ignored.\n");
}

TEST(VornMessage, DebugModeFromEnvironment)
{
    // With this variable unset, readEnvironment opens no log file during the test.
    unsetenv("VORN_LOG");
    // The presence of the variable decides, not its value: the empty string turns debug mode on
    // just as 1 does. The cast gives the list a single element type.
    for (const char* value : {static_cast<const char*>(nullptr), "", "1"}) {
        if (value) setenv("VORN_DEBUG", value, 1);
        else unsetenv("VORN_DEBUG");
        VornErrorReporter reporter;
        reporter.readEnvironment();
        EXPECT_EQ(reporter.debug, value != nullptr) << (value ? value : "(unset)");
    }
    unsetenv("VORN_DEBUG");
}

// Each statement runs in a child process, so the level and output set there do not reach the other
// tests and need no guard.
TEST(VornMessageDeathTest, FatalEndsProcessWithStatusOne)
{
    // Even when the report level hides it, a fatal message ends the process.
    EXPECT_EXIT(
        {
            vorn_errors()->setReportLevel(16 - 1);
            vorn_report_code(vorn_errors(), 1062, 256);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(vorn_report_code(vorn_errors(), 1067, "part"), testing::ExitedWithCode(1),
                "");
    // The exit comes from the severity and not from the table: a fatal message with a format of
    // its own ends the process in the same way.
    EXPECT_EXIT(vorn_fatal(vorn_p21_errors(), "%s", "stop"), testing::ExitedWithCode(1), "");
    // The fatal line is printed before the process ends.
    EXPECT_EXIT(
        {
            vorn_error_reporter()->output = stderr;
            vorn_report_code(vorn_errors(), 1068, "s");
        },
        testing::ExitedWithCode(1), "VORN: fatal: Design s has itself as it's own schema.");
}

TEST(VornMessage, ExitHookReplacesTheExit)
{
    VornErrorReporter reporter;
    FILE* file = std::tmpfile();
    // The line goes to a temporary file, which keeps it out of the test's own output.
    reporter.output = file;
    static int exits = 0;
    reporter.exitHook = [](VornErrorReporter*, VornErrorContext*, const VornErrorMessage*) { ++exits; };
    reportThrough(&reporter, vorn_errors(), vorn_errors()->findMessage(1066));
    // Reaching this line shows that the report returns when a hook is set, instead of ending the
    // process.
    EXPECT_EQ(exits, 1);
    std::fclose(file);
}

TEST(VornMessage, LogFromEnvironmentAppendsWithFirstLine)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/vornlogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The log's default name is relative, so the directory is changed first and the file lands in
    // the temporary one.
    ASSERT_EQ(chdir(dir), 0);
    std::string path = std::string(dir) + "/vornlog";
    {
        std::ofstream old(path);
        // This older line must still be there afterwards, which shows that the log is appended to.
        old << "earlier run\n";
    }
    // An empty value still asks for a log and selects the default name, vornlog.
    setenv("VORN_LOG", "", 1);
    unsetenv("VORN_DEBUG");
    {
        VornErrorReporter reporter;
        FILE* out = std::tmpfile();
        reporter.output = out;
        // The note about logging goes to stderr even though the reporter's output is another file,
        // so it is captured separately.
        testing::internal::CaptureStderr();
        reporter.readEnvironment();
        std::string note = testing::internal::GetCapturedStderr();
        EXPECT_EQ(note, "VORN: Logging messages to 'vornlog'\n");
        reportThrough(&reporter, vorn_errors(), vorn_errors()->findMessage(1010), "foo");
        std::fclose(out);
    }
    unsetenv("VORN_LOG");
    // The directory is restored before the contents are checked, so a failed check cannot leave
    // later tests in the temporary one. The path is absolute and stays valid.
    ASSERT_EQ(chdir(cwd), 0);

    std::string log = readFile(path);
    const std::string first = "earlier run\nVORN: LOGGING BEGINS ";
    // This has to hold before going on, since the lines below take positions counted from the end
    // of this text.
    ASSERT_EQ(log.compare(0, first.size(), first), 0) << log;
    std::string stamp = log.substr(first.size(), log.find('\n', first.size()) - first.size());
    EXPECT_GE(stamp.size(), 20u) << stamp;  // 2026-12-12T17:00:08Z or with an offset
    // In 2026-12-12T17:00:08Z, which has 20 characters, position 4 is the first dash and position
    // 10 the T.
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    // What follows the opening line must be exactly the reported message, so the log receives the
    // same line as the output.
    EXPECT_EQ(log.substr(log.find('\n', first.size()) + 1), "VORN: warning: Domain foo not found.\n");
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(VornMessage, UnopenableLogIsReportedOnce)
{
    VornErrorReporter reporter;
    testing::internal::CaptureStderr();
    // The directory does not exist, so opening fails; the call returns false and no log file is
    // set.
    EXPECT_FALSE(reporter.openLog("/nonexistent-dir/log"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VORN: Could not open logfile /nonexistent-dir/log\n");
    EXPECT_EQ(reporter.logFile, nullptr);
}

TEST(VornMessage, BaseFrameSurvivesAnExtraPop)
{
    VornErrorReporter reporter;
    VornErrorTrace frame("inner");
    // The reporter keeps the address of the frame, so the frame has to outlive its stay on the
    // stack of locations.
    reporter.pushLocation(&frame);
    reporter.popLocation();
    // The first pop took the inner frame. This one finds only the base frame and leaves it, so the
    // reporter still has a location to print from.
    reporter.popLocation();
    ASSERT_EQ(reporter.locations.count(), 1u);
    EXPECT_EQ(reporter.locations[0], &reporter.baseFrame);
}
