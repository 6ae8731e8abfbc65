// Messages of one thread held back while an attempt that may be retried runs, so that the failures
// of an attempt a retry mends are not shown as errors of a run that lost nothing.
#ifndef VORN_CORE_VORNMESSAGEHOLD_H
#define VORN_CORE_VORNMESSAGEHOLD_H

#include <cstdarg>
#include <string>
#include <vector>

#include "vorn/core/VornString.h"

class VornErrorContext;
struct VornErrorMessage;

// While a hold is the innermost one of its thread, the messages that thread reports are kept in it
// (formatted) instead of printed; messages that end the process are never held. Holds nest and belong
// to the thread that made them; other threads report as usual. No lock is taken while holding.
class VornMessageHold {
public:
    VornMessageHold();
    // Releases whatever is still held: a message is never lost by leaving a scope early.
    ~VornMessageHold();
    VornMessageHold(const VornMessageHold&) = delete;
    VornMessageHold& operator=(const VornMessageHold&) = delete;

    // Ends holding and reports the held messages in their order, to the enclosing hold when there is
    // one. Only the innermost hold of the thread can be released; later calls do nothing.
    void release();
    // Whether a message is held: a step that failed and said why needs no second line from its caller.
    bool empty() const { return held_.empty(); }
    // Forgets the messages held so far and goes on holding.
    void discard() { held_.clear(); }
    // Turns the errors held so far into warnings (to be reported as such on release), for a step that
    // lost nothing of the result by them; answers their texts, in order, for a caller that says so
    // where the library's warnings are not shown.
    std::vector<std::string> lowerErrors();
    // Forgets all but the last message held so far and goes on holding.
    void keepLast()
    {
        if (held_.size() > 1) held_.erase(held_.begin(), held_.end() - 1);
    }

    // Keeps one message in the thread's innermost hold; false when the thread holds nothing.
    static bool take(VornErrorContext* context, const VornErrorMessage* message, va_list args);

private:
    struct Held {
        VornErrorContext* context;
        unsigned code;
        unsigned flags;
        const char* text;  // the descriptor's own text (static), which keys repeat counting
        VornString body;
    };
    VornMessageHold* enclosing_ = nullptr;
    bool holding_ = true;
    std::vector<Held> held_;
};

#endif
