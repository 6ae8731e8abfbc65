// Tests of the Part 21 scanner: tokens, string escapes decoded to UTF-8, recovery skips, summary.
#include "vorn/io/VornP21Scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "io_test_files.h"
#include "support/message_capture.h"

namespace {

// Renders the current token so that its kind shows in the text: "#12=" is a declaration and "#12"
// a reference, "int 12" an integer and "real 12" a real. Single quotes are ambiguous: they enclose
// string tokens, but the names from vorn_p21_token_name carry them too, as in 'HEADER' or ';'.
std::string describe(const VornP21Scanner& s) {
    char number[64];
    switch (s.kind()) {
    case P21_ENTITY_DECL: return "#" + std::to_string(s.intValue()) + "=";
    case P21_ENTITY_REF: return "#" + std::to_string(s.intValue());
    case P21_INTEGER: return "int " + std::to_string(s.integerValue());
    case P21_REAL:
        // 17 significant digits are enough to tell any two different doubles apart.
        snprintf(number, sizeof number, "real %.17g", s.realValue());
        return number;
    case P21_ENUM: return std::string(".") + s.text() + ".";
    case P21_KEYWORD: return s.text();
    case P21_USER_KEYWORD: return std::string("!") + s.text();
    // Built from the length, so a null byte inside the string would not cut it short.
    case P21_STRING: return "'" + std::string(s.text(), s.textLength()) + "'";
    case P21_STRING_DECL: return "'" + std::string(s.text(), s.textLength()) + "'=";
    case P21_BINARY: return "\"" + std::string(s.text()) + "\"";
    case P21_RESOURCE: return "<" + std::string(s.text()) + ">";
    case P21_UNREADABLE: return "unreadable";
    default: return vorn_p21_token_name(s.kind());
    }
}

struct Scan {
    std::string tokens;  // every token up to the end of file, blank-separated
    std::string lines;   // messages reported meanwhile
    VornP21Counters counters;
    // Line the scanner stands on once it has reached the end of file.
    uint32_t lastLine = 0;
    // Entity records the scanner holds at the end of file.
    uint64_t records = 0;
};

// Scans the whole text and copies out what the scanner holds, since the scanner itself is gone on
// return. The end of file adds nothing to the tokens, so an input that yields no token leaves them
// empty.
Scan scan(const std::string& text) {
    Scan result;
    StringInput input(text, 3);  // small fills: every token crosses buffer boundaries
    VornP21Scanner scanner;
    scanner.setInput(&input);
    result.lines = capture_messages([&] {
        while (scanner.next() != P21_EOF) {
            if (!result.tokens.empty()) result.tokens += ' ';
            result.tokens += describe(scanner);
        }
    });
    result.counters = scanner.counters();
    result.lastLine = scanner.line();
    result.records = scanner.iorefs().count();
    return result;
}

struct Case {
    const char* input;
    const char* tokens;
    const char* message;  // a line reported (without location); empty: no message at all
};

// Runs each row through scan(). A given message only has to occur somewhere in the captured lines,
// so others may stand beside it, while an empty one demands silence. A row without a message
// therefore also proves that its input is accepted without a warning.
void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input: ") + c.input);
        Scan s = scan(c.input);
        EXPECT_EQ(s.tokens, c.tokens);
        if (*c.message) EXPECT_NE(s.lines.find(c.message), std::string::npos) << s.lines;
        else EXPECT_EQ(s.lines, "");
    }
}

}  // namespace

// Ids and integers part ways when they overflow. 99999999999 is reported and becomes 2147483647,
// the largest int32_t, but an id above 4294967295 becomes an unreadable token, because a clamped
// id would name some other entity. Telling "#12=" from "#12" takes a look past blanks and comments
// for the '=', and the same holds for strings and resources followed by '='.
TEST(VornP21Scanner, Tokens) {
    runTable({
        {"#12 = FOO", "#12= FOO", ""},
        {"#12,FOO", "#12 ',' FOO", ""},
        {"#12 /* c */ =X", "#12= X", ""},
        {"#007", "#7", ""},
        {"#4294967295", "#4294967295", ""},
        {"#0", "#0", "warning: Entity ID '#0' not allowed.\n"},
        {"# ,", "unreadable ','", "warning: Entity ID needs at least one digit.\n"},
        {"#4294967296", "unreadable", "error: Entity ID '#4294967296' too large, ignored\n"},
        {"#99999999999999999999999=A;", "unreadable A ';'",
         "error: Entity ID '#99999999999999999999999' too large, ignored\n"},
        {"12", "int 12", ""},
        {"-7,+3", "int -7 ',' int 3", ""},
        {"99999999999", "int 2147483647", "error: Integer '99999999999' out of range, using 2147483647.\n"},
        {"1.5E-3", "real 0.0015", ""},
        {"1.", "real 1", ""},
        {"-2.5E+2", "real -250", ""},
        {"1.E5", "real 100000", ""},
        {"1e5", "real 100000", ""},
        {"1..5", "real 1.5", "warning: Extra dot ('.') in number, ignored.\n"},
        {"+,", "unreadable ','", "error: Invalid number '+'\n"},
        {"1E,", "unreadable ','", "error: Invalid number '1E'\n"},
        {"1.E)", "unreadable ')'", "error: Invalid number '1.E'\n"},
        {"1.5.", "unreadable", "error: Invalid number '1.5.'\n"},
        // A real no double can stand for is refused; one too small to tell from zero is zero.
        {"1.E400,", "unreadable ','", "error: Number '1.E400' is beyond the range of reals\n"},
        {"-123456789012345678901234567890.E290", "unreadable",
         "error: Number '-123456789012345678901234567890.E290' is beyond the range of reals\n"},
        {"1.E-400", "real 0", ""},
        {"0.00000000001E-320", "real 0", ""},
        {"3A", "int 3 A", ""},
        {".T.", ".T.", ""},
        {"T.", ".T.", "warning: Opening dot ('.') missing from enum 'T'.\n"},
        {".t.", ".t.", "warning: Lowercase characters in enum 't'\n"},
        {"..X..", ".X.", "warning: Extra dots at end of enum 'X', ignored.\n"},
        {"..X.", ".X.", "warning: Extra dots at start of enum 'X', ignored.\n"},
        {".T..F.", ".T. .F.", ""},
        {".U,", ".U. ','", "warning: Closing dot ('.') missing from enum 'U'.\n"},
        {".A B.", ".AB.", "warning: Whitespace in enum 'AB', ignored\n"},
        {". ,", "unreadable ','", "warning: Single dot ('.') is not valid syntax.\n"},
        {"..,", "unreadable ','", "warning: Empty enum ('..') is not valid syntax.\n"},
        {".T", "", "warning: End of file in enumeration.\n"},
        {"file_name", "FILE_NAME", ""},
        {"ISO-10303-21;HEADER;DATA;ENDSEC;END-ISO-10303-21;",
         "'ISO-10303-21' ';' 'HEADER' ';' 'DATA' ';' 'ENDSEC' ';' 'END-ISO-10303-21' ';'", ""},
        {"&SCOPE ENDSCOPE", "'&SCOPE' 'ENDSCOPE'", ""},
        {"&SCOP", "unreadable", "warning: Expecting &SCOPE, found &SCOP.\n"},
        {"BAD-KEY", "unreadable", "warning: Illegal hyphens in keyword BAD-KEY.\n"},
        {"!MY_KEY(", "!MY_KEY '('", ""},
        {"! X", "unreadable X", "warning: Empty user-defined keyword.\n"},
        {"( $ , * ) = / ;", "'(' '$' ',' '*' ')' '=' '/' ';'", ""},
        {"/* a\ncomment */ 5 /", "int 5 '/'", ""},
        {"5 /* never closed", "int 5", "warning: End of file in comment.\n"},
        {"\"0FF\"", "\"0FF\"", ""},
        {"\"3A", "", "warning: End of file in binary.\n"},
        {"\"3AZ\"", "unreadable Z", "warning: Illegal character in binary, ignored.\n"},
        {"<http://a.b/c> = 'x'", "'http://a.b/c'= 'x'", ""},
        {"<http://a.b/c>,", "<http://a.b/c> ','", ""},
        {"<http://a", "", "warning: End of file in url on line 1\n"},
        {"@ 5", "int 5", "warning: Unexpected character '@'.\n"},
        {"\\N\\ 5 \\F\\", "int 5", ""},
        {"\\Q 5", "Q int 5", "error: Unknown directive '\\Q', expecting \\N\\ or \\F\\.\n"},
        {"\\Nx", "X", "error: Unknown directive '\\Nx', expecting \\N\\.\n"},
        {"'It''s'", "'It's'", ""},
        {"'It's'", "'It's'", "warning: Possible unescaped single quote in string.\n"},
        {"'a' = ", "'a'=", ""},
        {"'a' /* c */ , 'b')", "'a' ',' 'b' ')'", ""},
        {"'ab\r\ncd'", "'abcd'", ""},
        {"'x\xC3\xA9y'", "'x\xC3\xA9y'", ""},
        {"'abc", "'abc'", "warning: End of file in string on line 1\n"},
    });
}

TEST(VornP21Scanner, StringEscapesDecodeToUtf8) {
    // The literal with \x01 is split before the 9 because a C++ hex escape takes in all hex digits
    // that follow it.
    runTable({
        {"'\\X2\\00E9\\X0\\'", "'\xC3\xA9'", ""},
        {"'\\S\\i'", "'\xC3\xA9'", ""},
        {"'\\X\\E9'", "'\xC3\xA9'", ""},
        {"'\\PE\\\\S\\0'", "'\xD0\x90'", ""},
        {"'\\PE\\x\\S\\0'", "'x\xD0\x90'", ""},
        {"'\\X4\\0001F600\\X0\\'", "'\xF0\x9F\x98\x80'", ""},
        {"'\\X2\\00410042\\X0\\C'", "'ABC'", ""},
        {"'\\X2\\00E9\\N\\00E9\\X0\\'", "'\xC3\xA9\xC3\xA9'", ""},
        {"'\\\\'", "'\\'", ""},
        {"'\\N\\a\\F\\b'", "'ab'", ""},
        {"'a\\X\\00b'", "'ab'", "warning: Null character '\\X\\00' not allowed in string.\n"},
        {"'\\X4\\00110000\\X0\\'", "''", "warning: Invalid UCS character U-00110000, ignored.\n"},
        {"'\\X2\\00e9\\X0\\'", "'\xC3\xA9'", "warning: Lower case in hex sequence.\n"},
        {"'\\X2\\00E\\X0\\'", "''", "warning: Short hex sequence (3 digits), expecting multiple of 4.\n"},
        {"'\\PK\\'", "''", "warning: ISO 8859-11 alphabet code 'K' is nonstandard.\n"},
        {"'\\PZ\\'", "''", "warning: Unknown ISO 8859 alphabet code 'Z', expecting \\P[A-I]\\.\n"},
        {"'\\X\\E\x01" "9'", "'\xC3\xA9'", "warning: Unexpected character 0x01 in string escape, ignored.\n"},
    });
}

TEST(VornP21Scanner, MalformedEscapesKeepTheirTextAndReport) {
    runTable({
        {"'\\Q'", "'\\Q'", "error: Unknown directive '\\Q' in string.\n"},
        {"'\\Sx'", "'\\Sx'", "error: Unknown directive '\\Sx', expecting \\S\\.\n"},
        {"'\\P3x'", "'3x'", "error: Unknown directive '\\P3', expecting \\P[A-I]\\.\n"},
        {"'\\PAx'", "'x'", "error: Unknown directive '\\PAx', expecting \\PA\\.\n"},
        {"'\\P\\'", "''", "error: Missing ISO 8859 alphabet code, expecting \\P[A-I]\\.\n"},
        {"'\\Xq'", "'\\Xq'", "error: Unknown directive '\\Xq', expecting \\X\\, \\X2\\, or \\X4\\.\n"},
        {"'\\X2x'", "'\\X2x'", "error: Unknown directive '\\X2x', expecting \\X2\\.\n"},
        {"'\\X4x'", "'\\X4x'", "error: Unknown directive '\\X4x', expecting \\X4\\.\n"},
        {"'\\X0\\'", "'\\X0\\'", "error: Unexpected end hex \\X0\\ directive in string.\n"},
        {"'\\X0y'", "'\\X0y'", "error: Unknown directive '\\X0y' in string.\n"},
        {"'\\X\\G1'", "'G1'", "error: Unexpected character 'G' in \\X\\ hex sequence.\n"},
        {"'\\X2\\00E9G'", "'\xC3\xA9G'", "error: Unexpected character 'G' in \\X\\ hex sequence.\n"},
        {"'\\X2\\00E9\\Q'", "'\xC3\xA9Q'", "error: Unknown directive '\\Q' in hex constant.\n"},
        {"'\\X2\\00E9\\X1'", "'\xC3\xA9" "1'", "error: Unknown directive '\\X1', expecting \\X0\\.\n"},
        {"'\\X2\\00E9\\X0z'", "'\xC3\xA9z'", "error: Unknown directive '\\X0z', expecting \\X0\\.\n"},
        {"'\\Nx'", "'\\Nx'", "error: Unknown directive '\\Nx', expecting \\N\\.\n"},
        {"'\\Fx'", "'\\Fx'", "error: Unknown directive '\\Fx', expecting \\F\\.\n"},
        {"'\\X2\\00E9", "'\xC3\xA9'", "warning: End of file in string on line 1\n"},
        {"'a\\", "'a'", "warning: End of file in string on line 1\n"},
    });
}

TEST(VornP21Scanner, LinesCountersAndByteOrderMark) {
    Scan s = scan("\xEF\xBB\xBFISO-10303-21;\n#1=point(1e5,\t2.E1);\n'two\nlines', \x01 \xFF ..A.\n");
    EXPECT_EQ(s.tokens, "'ISO-10303-21' ';' #1= POINT '(' real 100000 ',' real 20 ')' ';' 'twolines' ',' .A.");
    EXPECT_EQ(s.lastLine, 5u);
    EXPECT_EQ(s.counters.nonAscii, 1u);  // the 0xFF, not the byte-order mark
    EXPECT_EQ(s.counters.controls, 1u);
    EXPECT_EQ(s.counters.tabs, 1u);
    // The single number 1e5 feeds two counters, this one for its small 'e' and missingExponentDots
    // for having no dot before it.
    EXPECT_EQ(s.counters.lowercaseExponents, 1u);
    EXPECT_EQ(s.counters.lowercaseKeywords, 1u);
    EXPECT_EQ(s.counters.missingExponentDots, 1u);
    EXPECT_EQ(s.counters.extraDots, 1u);

    // A byte-order mark cut short is text of the file.
    EXPECT_EQ(scan("\xEF\xBB" "5").counters.nonAscii, 2u);
}

// The two ids are 2 to the power 32 and one more. Cut to 32 bits they would turn into #0 and #1
// and could be mixed up with real entities.
TEST(VornP21Scanner, OversizedIdsNeverShareARecord) {
    Scan s = scan("#4294967296=A; #4294967297=B; #5=C(#4294967296);");
    EXPECT_EQ(s.tokens, "unreadable A ';' unreadable B ';' #5= C '(' unreadable ')' ';'");
    // The one record belongs to #5.
    EXPECT_EQ(s.records, 1u);
}

TEST(VornP21Scanner, MessagesCarryFileAndLine) {
    StringInput input("\n\n#0", 4096, "part.stp");
    VornP21Scanner scanner;
    scanner.setInput(&input);
    std::string lines = capture_messages([&] {
        // While this scope lives, messages are prefixed with the file and line of the scanner's
        // trace. Tests that open no such scope see the prefix "VORN:" instead.
        VornLocationScope frame(&scanner.trace());
        scanner.next();
        // A failed expect() consumes nothing: the entity reference is still the current token
        // afterwards, so the caller can decide how to go on.
        EXPECT_EQ(scanner.expect(P21_SEMICOLON), 3);
        EXPECT_EQ(scanner.kind(), P21_ENTITY_REF);
    });
    EXPECT_EQ(lines,
              "part.stp(3): warning: Entity ID '#0' not allowed.\n"
              "part.stp(3): error: Expecting ';', found entity reference instead.\n");
}

// Text of the file quoted in a message is cut to a line's worth, at a character, with its length.
TEST(VornP21Scanner, QuotedTextIsCutToAShortPrefixWithItsLength) {
    const std::string e = "\xC3\xA9";  // one character of two bytes
    // Up to 80 bytes are shown whole; from 81 on, at most 40 are kept. With 39 letters before it,
    // the two-byte character would straddle byte 40, so the cut falls back to 39. With 38 letters
    // it ends exactly at 40 and stays. The length given is that of the full text in bytes: 39 + 2
    // + 60 = 101.
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"FACE_BOUND", "FACE_BOUND"},
        {std::string(80, 'A'), std::string(80, 'A')},
        {std::string(81, 'A'), std::string(40, 'A') + "... (81 bytes)"},
        {std::string(39, 'A') + e + std::string(60, 'B'), std::string(39, 'A') + "... (101 bytes)"},
        {std::string(38, 'A') + e + std::string(60, 'B'), std::string(38, 'A') + e + "... (100 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(vorn_p21_shown(c.text), c.shown) << c.text;
    // A keyword in a message is cut the same way.
    Scan s = scan("#1=" + std::string(100, 'K') + "-X(1);");
    // The keyword is 102 bytes long, the 100 letters and "-X".
    EXPECT_EQ(s.lines, "VORN: warning: Illegal hyphens in keyword " + std::string(40, 'K') + "... (102 bytes).\n");
}

// A token longer than the scanner may hold ends the input where it grew too long: one error, and
// nothing after it is read (it would be read as if the token had ended there), whatever its kind.
TEST(VornP21Scanner, TokenTooLongToHoldEndsTheInput) {
    const std::string run(20000, '7');
    // In order: a string, a keyword, an enumeration, a binary, a number (the run of sevens) and a
    // string with a hex sequence in its middle.
    const std::string kinds[] = {"'" + std::string(20000, 'a') + "'", std::string(20000, 'A'),
                                 "." + std::string(20000, 'B') + ".", "\"" + std::string(20000, 'F') + "\"", run,
                                 "'" + std::string(10000, 'a') + "\\X2\\00E9" + std::string(10000, 'b') + "'"};
    for (const std::string& token : kinds) {
        StringInput input("#1=A(" + token + ",#2);\n#3=B('late');\n", 100);
        VornP21Scanner scanner;
        scanner.setInput(&input);
        // A limit of 4096 lets tokens of about 20000 bytes overflow without building huge inputs.
        scanner.setTextLimit(4096);
        std::string tokens;
        const std::string lines = capture_messages([&] {
            // The cap of 20 tokens ends the loop even if the scanner fails to stop. The extra
            // next() below checks that the end of file, once reached, stays.
            for (int i = 0; i < 20 && scanner.next() != P21_EOF; ++i) tokens += describe(scanner) + " ";
            EXPECT_EQ(scanner.next(), P21_EOF);
        });
        // Neither the rest of #1 nor the whole of #3 may appear.
        EXPECT_EQ(tokens, "#1= A '(' ") << token.substr(0, 20);
        EXPECT_EQ(lines, "VORN: error: Excessively long token, could not allocate memory: the file is not read past its "
                         "first 1 MB.\n")
            << token.substr(0, 20);
        // The size reported must lie between half the limit and the limit itself.
        EXPECT_GE(scanner.tooLong(), 2048u) << token.substr(0, 20);
        EXPECT_LE(scanner.tooLong(), 4096u) << token.substr(0, 20);
    }
}

// recordNext() reads a token and makes it current like next(), but also keeps it, so that later
// next() calls deliver the kept tokens again before reading on in the input.
TEST(VornP21Scanner, RecordedTokensReplayInOrder) {
    StringInput input("A(1,\n'x');B");
    VornP21Scanner scanner;
    scanner.setInput(&input);
    std::vector<std::string> recorded;
    for (int i = 0; i < 4; ++i) {
        scanner.recordNext();
        // Line and depth are noted with each token because a replay has to restore them too. When
        // it begins, the scanner has already been inside the parenthesis, yet A must come back at
        // depth 0.
        recorded.push_back(describe(scanner) + "@" + std::to_string(scanner.line()) + "/" +
                           std::to_string(scanner.depth()));
    }
    std::vector<std::string> replayed;
    // Seven tokens: the four recorded ones and three fresh from the input.
    for (int i = 0; i < 7; ++i) {
        scanner.next();
        replayed.push_back(describe(scanner) + "@" + std::to_string(scanner.line()) + "/" +
                           std::to_string(scanner.depth()));
    }
    EXPECT_EQ(recorded, (std::vector<std::string>{"A@1/0", "'('@1/1", "int 1@1/1", "','@1/1"}));
    // The depth is the one after the token: '(' already counts as 1 and its ')' as 0 again.
    EXPECT_EQ(replayed, (std::vector<std::string>{"A@1/0", "'('@1/1", "int 1@1/1", "','@1/1", "'x'@2/1",
                                                  "')'@2/0", "';'@2/0"}));
    // One token goes back: the ';' is delivered a second time, and then scanning continues with B.
    scanner.pushBack();
    EXPECT_EQ(scanner.next(), P21_SEMICOLON);
    EXPECT_EQ(scanner.next(), P21_KEYWORD);
}

// skipToSemicolon() passes the ';' and leaves the token after it current, but stops early at an
// entity declaration when the ';' is missing. Value and attribute skips stop on the ',' or ')'
// that ends the value, without passing it. skipToDepth(2) in "A((1,(2)),3)" runs over the inner
// ')' that returns to depth 2 and stops at the next one, which leaves depth 1. The header skip
// also stops at the next header entity if no ';' comes first.
TEST(VornP21Scanner, RecoverySkipsStopWhereTheReaderCanGoOn) {
    struct Case {
        const char* caption;
        const char* input;
        int before;  // tokens read before the skip
        // The lambdas capture nothing and so convert to plain function pointers, which lets each
        // row carry its own skip.
        void (*skip)(VornP21Scanner&);
        const char* current;  // token current after the skip
        uint32_t depth;
    } cases[] = {
        {"to semicolon", "#1=A(1,(2,'x'));#2=B;", 1, [](VornP21Scanner& s) { s.skipToSemicolon(); }, "#2=", 0},
        {"runaway string ends at semicolon", "#1=A(('x);\n#2=B;", 1,
         [](VornP21Scanner& s) { s.skipToSemicolon(); }, "#2=", 0},
        {"to semicolon stops at boundary", "#1=A(1 #2=B;", 2, [](VornP21Scanner& s) { s.skipToSemicolon(); },
         "#2=", 0},
        {"value to comma", "A((1,2),3)", 3, [](VornP21Scanner& s) { s.skipValue(1); }, "','", 1},
        {"value to closing paren", "A(1 2)", 3, [](VornP21Scanner& s) { s.skipValue(1); }, "')'", 0},
        {"attribute of a list", "A((1,2),3)", 3, [](VornP21Scanner& s) { s.skipAttribute(); }, "','", 1},
        {"to depth", "A((1,(2)),3)", 4, [](VornP21Scanner& s) { s.skipToDepth(2); }, "')'", 1},
        {"header entity", "FILE_NAME('a',(1,2)) FILE_SCHEMA(('S'));", 1,
         [](VornP21Scanner& s) { s.skipHeaderEntity(); }, "FILE_SCHEMA", 0},
        {"header entity to semicolon", "FILE_NAME('a'); ENDSEC;", 1,
         [](VornP21Scanner& s) { s.skipHeaderEntity(); }, "'ENDSEC'", 0},
        {"anchor", "<a> = #1; <b> = #2;", 1, [](VornP21Scanner& s) { s.skipAnchor(); }, "'b'=", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        StringInput input(c.input);
        VornP21Scanner scanner;
        scanner.setInput(&input);
        // Puts the scanner where the error would be noticed. For "A((1,2),3)", three tokens make
        // the second '(' current, at depth 2, and skipValue(1) then runs to the ',' at depth 1.
        for (int i = 0; i < c.before; ++i) scanner.next();
        c.skip(scanner);
        EXPECT_EQ(describe(scanner), c.current);
        EXPECT_EQ(scanner.depth(), c.depth);
        // A skip has to leave recovery mode before it returns, or the tokens after it would still
        // be scanned under its rules.
        EXPECT_FALSE(scanner.recovering());
    }
}

TEST(VornP21Scanner, SummaryReportsEachCounterOnce) {
    // Holds one instance of each irregularity counted, except that 1e5 stands for two: the small
    // 'e' and the missing dot.
    StringInput input("#1=a(1e5,\t.T..,\x01,\xFE);\n", 4096, "part.stp");
    VornP21Scanner scanner;
    scanner.setInput(&input);
    VornLocationScope frame(&scanner.trace());
    std::string lines = capture_messages([&] {
        while (scanner.next() != P21_EOF) {
        }
    });
    // Set on purpose, to show that the summary leaves the entity out even when the trace has one.
    scanner.trace().entityId = 1;
    // Replaces the messages of the scan itself, so only those of the summary are compared.
    lines = capture_messages([&] { scanner.reportSummary(); });
    // The summary carries the file name only: no line, no entity.
    EXPECT_EQ(lines,
              "part.stp: warning: Lowercase 'e' used for exponent. (1 occurrences)\n"
              "part.stp: warning: Lowercase letters used in keywords. (1 occurrences)\n"
              "part.stp: warning: Tabs used in file, ignored. (1 occurrences)\n"
              "part.stp: warning: Control characters in file. (1 occurrences)\n"
              "part.stp: warning: Non-ASCII characters in file. (1 occurrences)\n"
              "part.stp: warning: Numbers missing dot before exponent. (1 occurrences)\n"
              "\tExample '1e5' should be '1.e5'\n"
              "part.stp: warning: Extra or missing dots ('.') in file. (1 occurrences)\n"
              "\tUsually from emailing as an attachment, zip the file\n"
              "\t before sending to avoid this problem\n");
    // Scanning "#1=" makes a record, as the oversized-id test shows for #5, so 0 here means that
    // none is left after the summary. Code that needs the records has to use them before that.
    EXPECT_EQ(scanner.iorefs().count(), 0u);
}

TEST(VornP21Scanner, RealFilesScanCleanly) {
    const std::string dir = std::string(PLYDRUM_SHARED_DIR) + "/data/step/";
    const char* files[] = {"abstract_pca.step", "nist_ctc_01_asme1_ap242-e1.stp", "nist_ftc_11_asme1_ap242-e2.stp",
                           "screw.step"};
    // read_file() gives an empty string for a file it cannot open. Only the first file decides
    // about skipping; once it is there, a missing one among the others fails the test.
    if (read_file(dir + files[0]).empty()) GTEST_SKIP() << "no shared STEP files beside the project";
    // Gives a count of declarations that does not depend on the scanner. It finds them only at the
    // start of a line, so the files used here must not put two on one line.
    const std::regex declaration(R"((^|\n)[ \t]*#[0-9]+[ \t]*=)");
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::string text = read_file(dir + name);
        ASSERT_FALSE(text.empty());
        StringInput input(text, 4096, name);
        VornP21Scanner scanner;
        scanner.setInput(&input);
        uint64_t declarations = 0;
        std::string tail;
        std::string lines = capture_messages([&] {
            while (scanner.next() != P21_EOF) {
                if (scanner.kind() == P21_ENTITY_DECL) ++declarations;
                tail = describe(scanner);
            }
            // Called inside the capture, so an irregularity that is merely counted during the scan
            // also breaks the silence expected below.
            scanner.reportSummary();
        });
        EXPECT_EQ(lines, "");
        // The last token must be the ';' that closes the file, which shows that the scanner did
        // not stop early.
        EXPECT_EQ(tail, "';'");
        auto begin = std::sregex_iterator(text.begin(), text.end(), declaration);
        EXPECT_EQ(declarations, uint64_t(std::distance(begin, std::sregex_iterator())));
    }
}

TEST(VornP21Scanner, RealsConvertExactlyAsTheCLibraryDoes) {
    // Chosen for hard rounding: 9007199254740993 is 2 to the power 53 plus 1, halfway between two
    // doubles; 1.E22 is the largest power of ten a double holds exactly, and 1.E23 the first it
    // does not. The extremes are the largest double, the smallest normal one and the smallest
    // above zero.
    std::vector<std::string> numbers = {"0.",       "1.",         "-0.",  "0.1",     "-2.5E-7",  "123456789012345.",
                                        "1234567890123456789.5", "9007199254740993.", "1.7976931348623157E308",
                                        "4.9E-324", "2.2250738585072014E-308", "1.E22",  "1.E23",  "0.000001",
                                        "+3.25",    "12.345678901234567E-5"};
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        // Unsigned arithmetic wraps by definition, so this simple generator yields the same
        // numbers on each run.
        seed = seed * 1103515245u + 12345u;
        // Lies within a million of zero, divided by a power of two from 1 to 2 to the power 22 to
        // vary the magnitude.
        double x = (double(seed % 2000001u) - 1000000.0) / double(1u << (seed % 23));
        char text[64];
        // The '#' keeps the dot even when no digits follow it. Without it, a precision of 0 would
        // print an integer and the check for P21_REAL would fail.
        snprintf(text, sizeof text, "%#.*f", int(seed % 17), x);
        numbers.push_back(text);
        snprintf(text, sizeof text, "%#.*E", int(seed % 17), x * 1e-9);
        numbers.push_back(text);
    }
    std::string input;
    for (const std::string& n : numbers) input += n + ",";
    StringInput stream(input, 4096);
    VornP21Scanner scanner;
    scanner.setInput(&stream);
    for (const std::string& n : numbers) {
        SCOPED_TRACE(n);
        ASSERT_EQ(scanner.next(), P21_REAL);
        double expected = strtod(n.c_str(), nullptr);
        double got = scanner.realValue();
        // Compares bits, not values, because -0.0 == 0.0 holds and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " vs " << expected;
        ASSERT_EQ(scanner.next(), P21_COMMA);
    }
}

// The values counted ahead of a '(' size lists once; any doubt answers 0 (grow as read).
TEST(P21Scanner, ValuesCountedAheadOfAList) {
    // Only commas directly inside the list count: "((1,2),(3,4),())" has 3 values, and commas or
    // parentheses within quotes are passed over. An empty list and a list that cannot be counted
    // both answer 0, so the caller cannot tell them apart.
    struct Case {
        const char* text;
        uint32_t values;
    } cases[] = {
        {"(1.,2.,3.)", 3},
        {"( )", 0},
        {"((1,2),(3,4),())", 3},
        {"('a,b','c)')", 2},
        {"('it''s, fine',#1)", 2},
        {"(1,/* 2, 3 */4)", 0},  // a comment: no guess
        {"(#1,#2;", 0},          // no ')' before the end of the entry
        {"(#1,#2", 0},           // the ')' is not in the buffer
    };
    for (const Case& c : cases) {
        StringInput input(c.text);
        VornP21Scanner scanner;
        scanner.setInput(&input);
        ASSERT_EQ(scanner.next(), P21_LPAREN) << c.text;
        EXPECT_EQ(scanner.countValuesAhead(), c.values) << c.text;
        EXPECT_NE(scanner.next(), P21_EOF) << c.text;  // counting consumed nothing
    }
    // After a pushed-back or replayed token the buffer no longer stands behind the '('.
    StringInput input("((1,2),3)");
    VornP21Scanner scanner;
    scanner.setInput(&input);
    ASSERT_EQ(scanner.next(), P21_LPAREN);
    scanner.pushBack();
    // The '(' is waiting to be delivered again, so there is no current list to count.
    EXPECT_EQ(scanner.countValuesAhead(), 0u);
    ASSERT_EQ(scanner.next(), P21_LPAREN);
    ASSERT_EQ(scanner.recordNext(), P21_LPAREN);
    scanner.recordNext();
    // Recording has moved the input past "((1", so the buffer now goes on with ",2),3)". A count
    // from there would not describe the list of this '('.
    ASSERT_EQ(scanner.next(), P21_LPAREN);  // replayed
    EXPECT_EQ(scanner.countValuesAhead(), 0u);
}

namespace {

// What a list leaves behind: its reals, then the scanner's state at its ')' and the tokens after.
struct ListRead {
    // Whether readPlainReals() took the list, not whether it was asked to.
    bool atOnce = false;
    std::vector<double> reals;
    std::string after;  // "line/depth" at the ')', then the rest of the text's tokens
    std::string messages;
    uint32_t tabs = 0, lowercaseExponents = 0;
};

// Reads the list either way and then drains the input, so that the two results can be compared
// field by field. With atOnce false, readPlainReals() is not called at all, which makes that run
// the reference.
ListRead readList(const std::string& text, bool atOnce, uint64_t chunk) {
    ListRead r;
    StringInput input(text, chunk);
    VornP21Scanner scanner;
    scanner.setInput(&input);
    r.messages = capture_messages([&] {
        EXPECT_EQ(scanner.next(), P21_LPAREN);
        r.atOnce = atOnce && scanner.readPlainReals(r.reals);
        if (!r.atOnce) {
            // Drops whatever a refused attempt may have left behind, so that the values are not
            // collected twice.
            r.reals.clear();
            // Ends at the first token that is not a real, or after a real that no comma follows.
            // For "(1.,2)" that is the integer 2, and for a well-formed list its ')', where the
            // quick read must stand as well.
            while (scanner.next() == P21_REAL) {
                r.reals.push_back(scanner.realValue());
                if (scanner.next() != P21_COMMA) break;
            }
        }
        // Taken before the rest is drained, since the loop below moves line and depth on.
        r.after = std::to_string(scanner.line()) + "/" + std::to_string(scanner.depth()) + " " + describe(scanner);
        while (scanner.next() != P21_EOF) r.after += " " + describe(scanner);
    });
    r.tabs = scanner.counters().tabs;
    r.lowercaseExponents = scanner.counters().lowercaseExponents;
    return r;
}

}  // namespace

// A list of plain reals read at once leaves the values and the state a token-by-token read leaves;
// any other list is left to that read, with nothing consumed.
TEST(VornP21Scanner, ListsOfPlainRealsReadAtOnceAsTokenByToken) {
    struct Case {
        const char* text;
        bool atOnce;  // with the whole text in the buffer
    } cases[] = {
        {"(1.5,-2.,3.E-2);", true},
        {"(0.204879961277,-15.3607240354,123456789.12345678)", true},
        {"(+4.,1.E22,1.E23,9007199254740993.,1.E-400,12.345678901234567E-5),#7", true},
        {"(1.,1.E400,2.)", false},  // a real beyond the range is reported by the token path
        {"( 1. ,\r\n 2. \n,3. )\n;", true},
        {"(1.,2.\n)", false},          // a number's end at a line end is left to the general path
        {"(1.)", true},
        {"(1.,2)", false},           // an integer is converted with a warning
        {"(1.,2.E5A)", false},
        {"(1.,'a')", false},
        {"(1.,\t2.)", false},          // a tab is counted
        {"(1.e5,2.)", false},          // a lowercase exponent is counted
        {"(1.,2.,3.", false},          // no ')' at hand
        {"(1.,/* c */2.)", false},
        {"(1.;2.)", false},
        {"()", false},
        {"(1234567890123456789.5,1.)", false},  // more digits than the quick conversion holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ListRead oneByOne = readList(c.text, false, 4096);
        // With fills of 5 bytes most of these lists are not in the buffer as a whole. Which path
        // is taken is then left open, so atOnce is checked for 4096 only, but the outcome must be
        // the same.
        for (uint64_t chunk : {uint64_t(4096), uint64_t(5)}) {
            SCOPED_TRACE(chunk);
            const ListRead read = readList(c.text, true, chunk);
            if (chunk == 4096) {
                EXPECT_EQ(read.atOnce, c.atOnce);
            }
            // Stops here on a mismatch, because the loop below indexes both vectors by the size of
            // one.
            ASSERT_EQ(read.reals.size(), oneByOne.reals.size());
            for (size_t i = 0; i < read.reals.size(); ++i)
                EXPECT_EQ(std::memcmp(&read.reals[i], &oneByOne.reals[i], sizeof(double)), 0) << i;
            EXPECT_EQ(read.after, oneByOne.after);
            // Also catches an attempt that reports something and then gives up, since the token
            // path would report it again.
            EXPECT_EQ(read.messages, oneByOne.messages);
            // Tabs and small exponents go into the summary, so a quick read that passed over them
            // uncounted would change what the user is told.
            EXPECT_EQ(read.tabs, oneByOne.tabs);
            EXPECT_EQ(read.lowercaseExponents, oneByOne.lowercaseExponents);
        }
    }
}
