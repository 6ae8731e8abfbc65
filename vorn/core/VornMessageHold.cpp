// Per-thread holding of messages: formatted when reported, re-reported in order when released.
#include "vorn/core/VornMessageHold.h"

#include <cstdio>

#include "vorn/core/VornMessage.h"

namespace {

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
    t_innermost = enclosing_;
    for (const Held& held : held_) {
        const VornErrorMessage message = {held.code, held.flags, "%s", held.text};
        report_again(held.context, &message, held.body.c_str());
    }
    held_.clear();
}

bool VornMessageHold::take(VornErrorContext* context, const VornErrorMessage* message, va_list args)
{
    VornMessageHold* hold = t_innermost;
    if (!hold) return false;
    Held held{context, message->code, message->flags, message->text, std::string()};
    if (message->format) {
        va_list size;
        va_copy(size, args);
        const int length = std::vsnprintf(nullptr, 0, message->format, size);
        va_end(size);
        if (length > 0) {
            held.body.resize(static_cast<size_t>(length) + 1);
            va_list fill;
            va_copy(fill, args);
            std::vsnprintf(&held.body[0], held.body.size(), message->format, fill);
            va_end(fill);
            held.body.resize(static_cast<size_t>(length));
        }
    } else if (message->text) {
        held.body = message->text;
    } else {
        char code[32];
        std::snprintf(code, sizeof code, "Code %u", message->code);
        held.body = code;
    }
    hold->held_.push_back(std::move(held));
    return true;
}
