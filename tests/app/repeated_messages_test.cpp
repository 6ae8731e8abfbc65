// Repeated messages: a line printed once per scope, and the reader's messages of one kind counted
// past the first few into one line that says how many were not shown.
#include "app/repeated_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "support/message_capture.h"
#include "vorn/core/VornMessage.h"

namespace {

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(RepeatedMessages, ReaderMessagesOfOneKindPastTheFirstFewAreCountedIntoOneLine)
{
    VornErrorFileTrace frame;
    frame.fileName.assign("part");
    std::string lines = capture_messages([&] {
        RepeatedMessagesDropped scope;
        VornLocationScope location(&frame);
        // Each line about an instance of its own: one that follows a line about the same instance is
        // not printed (nor counted).
        for (uint32_t i = 0; i < 50; ++i) {
            frame.line = 10 + i;
            frame.entityId = 100 + i;
            if (i % 2)
                vorn_report_code(vorn_p21_errors(), 2004, i % 4 == 1 ? "ODD_THING" : "EVEN_THING");
            else
                vorn_report_code(vorn_p21_errors(), 2008, "Q", "boolean", "orientation");
        }
        // Another kind, and lines outside the reader's, are not counted.
        frame.entityId = 7;
        vorn_report_code(vorn_p21_errors(), 2025, 7u);
        frame.entityId = 0;
        for (int i = 0; i < 15; ++i) vorn_error(vorn_errors(), "#%d: circle has no positive radius", i);
        scope.summarize();
        frame.line = 99;
        frame.entityId = 200;
        vorn_report_code(vorn_p21_errors(), 2004, "LATE_THING");
    });
    const uint64_t shown = RepeatedMessagesDropped::kShownPerKind;
    EXPECT_EQ(count(lines, "warning: Unknown type"), shown) << lines;
    EXPECT_EQ(count(lines, "error: Unknown enum 'Q'"), shown) << lines;
    EXPECT_EQ(count(lines, "Duplicate entity #7 found"), 1u) << lines;
    EXPECT_EQ(count(lines, "circle has no positive radius"), 15u) << lines;
    // The last of each kind that was printed stands for the rest.
    EXPECT_NE(lines.find("part: warning: 15 more messages like \"Unknown type 'EVEN_THING', entity ignored.\" not shown\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("part: error: 15 more messages like \"Unknown enum 'Q' for boolean in attribute "
                         "'orientation'.\" not shown\n"),
              std::string::npos)
        << lines;
    // Counting goes on after a summary, and the scope's end says the rest.
    EXPECT_NE(lines.find("part: warning: 1 more messages like"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("LATE_THING"), std::string::npos) << lines;
}
