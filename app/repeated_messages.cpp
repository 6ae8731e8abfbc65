#include "app/repeated_messages.h"

#include <cstdarg>

#include "vorn/core/VornMessage.h"

namespace {

// The innermost scope; read and changed under the reporter's lock, which every report holds.
RepeatedMessagesDropped* g_innermost = nullptr;

// The file's instance a read's message is about: what the read says of an instance right after its
// first fault (a number out of range, then the attribute that held it; a cut, then the end of file
// within it) follows from that fault, whose line already names the place. "" for a message of no
// instance.
std::string instance_key(VornErrorTrace* frame)
{
    auto* file = dynamic_cast<VornErrorFileTrace*>(frame);
    if (!file || file->entityId == 0) return "";
    return std::string("instance|") + (file->fileName.text() ? file->fileName.text() : "") + "|" +
           std::to_string(file->entityId);
}

void report_once(VornErrorReporter* reporter, VornErrorContext* context, const VornErrorMessage* message,
                 va_list args)
{
    const uint32_t severity = message->flags & VORN_MSG_SEVERITY_MASK;
    if (g_innermost && severity >= VORN_SEV_WARNING) {
        const VornString body = vorn_message_body(message, args);
        VornErrorTrace* frame = reporter->locations.count() ? reporter->locations.last() : nullptr;
        const std::string instance = instance_key(frame);
        if (!g_innermost->otherInstance(instance)) return;
        const char* where = frame ? frame->location() : nullptr;
        std::string line = std::to_string(severity) + (where ? where : "") + "|" +
                           (context && !context->name.isNull() ? context->name.text() : "") + "|" +
                           (body.isNull() ? "" : body.text());
        if (!g_innermost->firstTime(line)) return;
    }
    vorn_default_report(reporter, context, message, args);
}

}  // namespace

RepeatedMessagesDropped::RepeatedMessagesDropped()
{
    VornErrorReporter* reporter = vorn_error_reporter();
    vorn_mutex_lock(reporter->mutex);
    enclosing_ = g_innermost;
    g_innermost = this;
    reporter->reportHook = report_once;
    vorn_mutex_unlock(reporter->mutex);
}

RepeatedMessagesDropped::~RepeatedMessagesDropped()
{
    VornErrorReporter* reporter = vorn_error_reporter();
    vorn_mutex_lock(reporter->mutex);
    g_innermost = enclosing_;
    if (!g_innermost) reporter->reportHook = nullptr;
    vorn_mutex_unlock(reporter->mutex);
}
