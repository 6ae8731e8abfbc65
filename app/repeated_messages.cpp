#include "app/repeated_messages.h"

#include <cstdarg>
#include <cstdio>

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

// The file a read's message is about, "" for another message.
std::string file_of(VornErrorTrace* frame)
{
    auto* file = dynamic_cast<VornErrorFileTrace*>(frame);
    return file && file->fileName.text() ? file->fileName.text() : "";
}

void report_once(VornErrorReporter* reporter, VornErrorContext* context, const VornErrorMessage* message,
                 va_list args)
{
    const uint32_t severity = message->flags & VORN_MSG_SEVERITY_MASK;
    if (g_innermost && severity >= VORN_SEV_ERROR && context == vorn_p21_errors()) g_innermost->countReaderError();
    if (g_innermost && severity >= VORN_SEV_WARNING) {
        const VornString body = vorn_message_body(message, args);
        VornErrorTrace* frame = reporter->locations.count() ? reporter->locations.last() : nullptr;
        const std::string instance = instance_key(frame);
        if (!g_innermost->otherInstance(instance)) return;
        const char* where = frame ? frame->location() : nullptr;
        const std::string contextName = context && !context->name.isNull() ? context->name.text() : "";
        const std::string text = body.isNull() ? "" : body.text();
        std::string line = std::to_string(severity) + (where ? where : "") + "|" + contextName + "|" + text;
        if (g_innermost->known(line)) return;
        // The reader's messages come by the million from a file that repeats one fault; one counted
        // is not kept, so that it takes no memory.
        const char* form = message->format ? message->format : message->text;
        if (context == vorn_p21_errors() && form &&
            !g_innermost->shownOfKind(std::to_string(severity) + "|" + form, file_of(frame), severity, text))
            return;
        g_innermost->firstTime(line);
    }
    vorn_default_report(reporter, context, message, args);
}

const char* severity_word(uint32_t severity) { return severity >= VORN_SEV_ERROR ? "error" : "warning"; }

}  // namespace

bool RepeatedMessagesDropped::shownOfKind(const std::string& kind, const std::string& file, uint32_t severity,
                                          const std::string& body)
{
    Kind& k = kinds_[kind];
    if (++k.seen <= kShownPerKind) {
        k.body = body;
        return true;
    }
    ++k.unsaid;
    k.severity = severity;
    k.file = file;
    return false;
}

void RepeatedMessagesDropped::summarize()
{
    VornErrorReporter* reporter = vorn_error_reporter();
    vorn_mutex_lock(reporter->mutex);
    FILE* out = reporter->output ? reporter->output : stdout;
    for (auto& [key, k] : kinds_) {
        if (!k.unsaid) continue;
        for (FILE* stream : {out, reporter->logFile}) {
            if (!stream) continue;
            std::fprintf(stream, "%s%s%s: %llu more messages like \"%s\" not shown\n", k.file.c_str(),
                         k.file.empty() ? "" : ": ", severity_word(k.severity), static_cast<unsigned long long>(k.unsaid),
                         k.body.c_str());
            std::fflush(stream);
        }
        k.unsaid = 0;
    }
    vorn_mutex_unlock(reporter->mutex);
}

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
    summarize();
    VornErrorReporter* reporter = vorn_error_reporter();
    vorn_mutex_lock(reporter->mutex);
    g_innermost = enclosing_;
    if (!g_innermost) reporter->reportHook = nullptr;
    vorn_mutex_unlock(reporter->mutex);
}
