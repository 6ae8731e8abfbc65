// Per-thread holding of messages: formatted when reported, re-reported in order when released.
#include "vorn/core/VornMessageHold.h"

#include "vorn/core/VornMessage.h"

namespace {

// Keeps a per-thread stack of holds, linked through enclosing_, with this pointer as its top.
// take() formats a message and appends it to the top hold. release() pops that hold and reports
// its messages again, oldest first.
thread_local VornMessageHold* t_innermost = nullptr;

void report_again(VornErrorContext* context, const VornErrorMessage* message, ...)
{
    va_list args;
    va_start(args, message);
    vorn_error_reporter()->report(context, message, args);
    va_end(args);
}

}  // namespace

VornMessageHold::VornMessageHold() : enclosing_(t_innermost) { t_innermost = this; }

VornMessageHold::~VornMessageHold() { release(); }

void VornMessageHold::release()
{
    if (!holding_ || t_innermost != this) return;
    holding_ = false;
    // Popped before the loop, so that the repeated reports are not taken by this hold while held_
    // is being walked.
    t_innermost = enclosing_;
    for (const Held& held : held_) {
        // The finished text is passed as an argument of "%s", so a percent sign in it is not read
        // as a directive.
        const VornErrorMessage message = {held.code, held.flags, "%s", held.text};
        report_again(held.context, &message, held.body.isNull() ? "" : held.body.text());
    }
    held_.clear();
}

std::vector<std::string> VornMessageHold::lowerErrors()
{
    std::vector<std::string> texts;
    for (Held& held : held_) {
        if ((held.flags & VORN_MSG_SEVERITY_MASK) != VORN_SEV_ERROR) continue;
        // Only the severity bits change; a second call skips this message.
        held.flags = (held.flags & ~static_cast<unsigned>(VORN_MSG_SEVERITY_MASK)) | VORN_SEV_WARNING;
        texts.emplace_back(held.body.isNull() ? "" : held.body.text());
    }
    return texts;
}

bool VornMessageHold::take(VornErrorContext* context, const VornErrorMessage* message, va_list args)
{
    VornMessageHold* hold = t_innermost;
    if (!hold) return false;
    Held held{context, message->code, message->flags, message->text, VornString()};
    // Formatted now: the arguments may not outlive the report.
    if (message->format) {
        held.body.vprintf(message->format, args);
    } else if (message->text) {
        held.body = message->text;
    } else {
        held.body.printf("Code %u", message->code);
    }
    hold->held_.push_back(std::move(held));
    return true;
}
