/*
 * Checks that a hold keeps back the messages of its own thread until it is released, discarded or
 * leaves its scope. Each test compares exact text from capture_messages, which is nested where
 * output during the hold must be told from output after it. Inner holds release into the enclosing
 * one, and errors can be lowered to warnings while they are held. A message that ends the process
 * passes straight through.
 */
#include "vorn/core/VornMessageHold.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/message_capture.h"
#include "vorn/core/VornMessage.h"

namespace {

// Messages of each kind of descriptor: ad hoc with arguments, from a table, and a table one without a format.
void report_some(const char* tag)
{
    vorn_error(vorn_errors(), "attempt %s: %d points", tag, 3);
    vorn_report_code(vorn_p21_errors(), 2025, 7u);
    vorn_warning(vorn_errors(), "%s done", tag);
    vorn_report_code(vorn_errors(), 1);
}

TEST(VornMessageHold, HeldMessagesPrintNothingUntilReleasedThenTheSameLinesInOrder)
{
    // The same reports made without a hold give the reference text, so the test depends on no
    // wording.
    const std::string plain = capture_messages([] {
        report_some("a");
        report_some("b");
    });
    std::string whileHeld, released;
    const std::string all = capture_messages([&] {
        VornMessageHold hold;
        whileHeld = capture_messages([] {
            report_some("a");
            report_some("b");
        });
        // The inner capture has ended here, so the released lines go to the outer one.
        hold.release();
        hold.release();  // a second release reports nothing again
    });
    EXPECT_EQ(whileHeld, "");
    EXPECT_EQ(all, plain);
}

TEST(VornMessageHold, NestedHoldsReleaseIntoTheEnclosingOneAndDiscardForgets)
{
    const std::string text = capture_messages([] {
        VornMessageHold outer;
        vorn_error(vorn_errors(), "first attempt");
        {
            VornMessageHold inner;
            vorn_error(vorn_errors(), "retry");
            // Only the first attempt is dropped: the retry is still in the inner hold, which the
            // outer one does not see until the scope closes.
            outer.discard();  // the retry mended what the first attempt reported
        }                     // leaving the scope releases the retry's message into the outer hold
        outer.release();
        vorn_error(vorn_errors(), "after");
    });
    EXPECT_EQ(text, "VORN: error: retry\nVORN: error: after\n");
}

TEST(VornMessageHold, LoweredErrorsAreReleasedAsWarningsAndAnsweredInOrder)
{
    std::vector<std::string> lowered;
    const std::string text = capture_messages([&] {
        VornMessageHold hold;
        vorn_error(vorn_errors(), "edge %d refused", 21);
        vorn_warning(vorn_errors(), "already a warning");
        vorn_error(vorn_p21_errors(), "curve #%d refused", 20);
        // The answer holds the bare texts of the two errors, without prefix, and leaves out the
        // warning. An error reported after this call keeps its severity.
        lowered = hold.lowerErrors();
        vorn_error(vorn_errors(), "held after the lowering");
    });
    EXPECT_EQ(lowered, (std::vector<std::string>{"edge 21 refused", "curve #20 refused"}));
    EXPECT_EQ(text, "VORN: warning: edge 21 refused\nVORN: warning: already a warning\n"
                    "VORN: warning: curve #20 refused\nVORN: error: held after the lowering\n");
}

TEST(VornMessageHold, OtherThreadsAreNotHeld)
{
    const std::string text = capture_messages([] {
        VornMessageHold hold;
        std::thread other([] { vorn_error(vorn_errors(), "from another thread"); });
        // The thread is joined inside the capture, so its line has been written before the text is
        // compared.
        other.join();
        // Had the hold taken the other thread's message, discarding would lose it and the
        // comparison would fail.
        hold.discard();
    });
    EXPECT_EQ(text, "VORN: error: from another thread\n");
}

TEST(VornMessageHold, AMessageThatEndsTheProcessIsNeverHeld)
{
    VornErrorReporter* reporter = vorn_error_reporter();
    const VornExitHook saved = reporter->exitHook;
    static int exits = 0;
    // The counter is static because a lambda without captures has to serve as the hook, so it is
    // reset for repeated runs.
    exits = 0;
    reporter->exitHook = [](VornErrorReporter*, VornErrorContext*, const VornErrorMessage*) { ++exits; };
    const std::string text = capture_messages([] {
        VornMessageHold hold;
        vorn_fatal(vorn_errors(), "stop %d", 1);
        // The hook has already run while the hold is open, so the report was not put off.
        EXPECT_EQ(exits, 1);
        hold.discard();
    });
    // The reporter is shared by the process; left in place, the hook would keep later fatal
    // messages from ending it.
    reporter->exitHook = saved;
    EXPECT_EQ(text, "VORN: fatal: stop 1\n");
}

}  // namespace
