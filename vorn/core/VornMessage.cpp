// Message contexts, location frames and the error reporter: levels, line layout, log file and the fatal exit.
#include "vorn/core/VornMessage.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vorn/core/VornMessageHold.h"
#include "vorn/core/vorn_file.h"
#include "vorn/core/vorn_time_stamp.h"

namespace {

// Answered in every context before its own table is searched.
VornErrorMessage kBuiltinMessages[] = {
    {1, VORN_SEV_ERROR, nullptr, "General application error"},
    {2, VORN_SEV_ERROR, nullptr, "Memory allocation failed"},
    {3, VORN_SEV_ERROR, "Unknown error (code %d)", "Unknown error code"},
};

// Fallbacks when the general context leaves a level unset.
constexpr uint32_t kDefaultReportLevel = 0;
constexpr uint32_t kDefaultExitLevel = VORN_SEV_FATAL;

// Indexed by severity; plain messages have no word, and the printer skips index 0.
const char* const kSeverityWords[] = {nullptr, "minor", "warning", "error", "fatal"};

// Takes the first level that is set: the context's own, then the general context's, then the
// fallback. A context left at 16 under a general level of 2 therefore yields 2.
uint32_t resolveLevel(const VornErrorContext* context, uint32_t VornErrorContext::*level, uint32_t fallback)
{
    if (context && context->*level < VORN_LEVEL_UNSET) return context->*level;
    const VornErrorContext* general = vorn_errors();
    if (general->*level < VORN_LEVEL_UNSET) return general->*level;
    return fallback;
}

// Follows the same order as the levels, with -1 as the unset mark; 0 means no limit.
int32_t resolveRepeatLimit(const VornErrorContext* context)
{
    if (context && context->repeatLimit != -1) return context->repeatLimit;
    const VornErrorContext* general = vorn_errors();
    return general->repeatLimit != -1 ? general->repeatLimit : 0;
}

// Some messages end in a newline of their own; the line is ended once by the printer, so that none
// leaves a blank line after it.
void putLine(FILE* stream, const char* text)
{
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '\n') --n;
    // Writes by length because the trimmed text is not terminated at that point.
    std::fwrite(text, 1, n, stream);
}

void reportAdHoc(VornErrorContext* context, uint32_t severity, const char* format, va_list args)
{
    vorn_error_reporter()->reportSeverity(context, 1, severity, format, args);
}

}  // namespace

// Repeat counter of one message within a scope.
struct VornErrorCounter {
    VornString key;  // the message's text, or "Code <n>"
    uint32_t code;
    uint32_t severity;
    int32_t count;
};

// Counts are kept per scope, so a message suppressed in one scope starts again from zero in a
// newly opened one.
struct VornErrorScope {
    VornVec<VornErrorCounter*> counters;
    // Held inside the scope, so that running out of memory can be counted without allocating a
    // counter.
    VornErrorCounter memory{VornString("Memory allocation failed"), 2, VORN_SEV_ERROR, 0};  // code 2

    ~VornErrorScope()
    {
        for (VornErrorCounter* counter : counters) delete counter;
    }

    // With add unset it only looks, which lets the caller test the limit before counting. Ad-hoc
    // messages have code 1 and no text, so within a scope they all share the counter "Code 1".
    VornErrorCounter* find(const VornErrorMessage* message, bool add)
    {
        if (message->code == 2) return &memory;
        VornString key(message->text);
        if (key.isNull()) key.printf("Code %u", message->code);
        for (VornErrorCounter* counter : counters) {
            if (std::strcmp(counter->key.text(), key.text()) == 0) return counter;
        }
        if (!add) return nullptr;
        VornErrorCounter* counter =
            new VornErrorCounter{key, message->code, message->flags & VORN_MSG_SEVERITY_MASK, 0};
        counters.append(counter);
        return counter;
    }
};

VornErrorContext::VornErrorContext(VornErrorMessage* table, uint32_t size) : messages(table), count(size) {}

VornErrorMessage* VornErrorContext::findMessage(uint32_t code)
{
    // Codes 1 to 3 resolve here first, so entries with these codes in a context's own table are
    // not reached.
    if (code >= 1 && code <= 3) return &kBuiltinMessages[code - 1];
    for (uint32_t i = 0; i < count; ++i) {
        if (messages[i].code == code) return &messages[i];
    }
    return nullptr;
}

void VornErrorContext::setReportLevel(uint32_t level) { reportLevel = level > VORN_LEVEL_UNSET ? VORN_LEVEL_UNSET : level; }

void VornErrorContext::setExitLevel(uint32_t level) { exitLevel = level > VORN_LEVEL_UNSET ? VORN_LEVEL_UNSET : level; }

void vorn_message_disable(VornErrorMessage* message)
{
    // Changes the descriptor itself, so the message is dropped for every user of it unless the
    // reporter is in debug mode.
    if (message) message->flags |= VORN_MSG_DEBUG_ONLY;
}

void vorn_report_code(VornErrorContext* context, uint32_t code, ...)
{
    va_list args;
    va_start(args, code);
    vorn_report_code_v(context, code, args);
    va_end(args);
}

void vorn_report_code_v(VornErrorContext* context, uint32_t code, va_list args)
{
    if (!context) context = vorn_errors();
    const VornErrorMessage* message = context->findMessage(code);
    if (!message) {
        // The built-in descriptor 3 stands in and its "%d" gets the missing code; the original
        // arguments are not used, since they belong to another format.
        vorn_report(context, context->findMessage(3), static_cast<int>(code));
        return;
    }
    vorn_error_reporter()->report(context, message, args);
}

void vorn_report(VornErrorContext* context, const VornErrorMessage* message, ...)
{
    va_list args;
    va_start(args, message);
    vorn_error_reporter()->report(context, message, args);
    va_end(args);
}

void vorn_message(VornErrorContext* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportAdHoc(context, VORN_SEV_PLAIN, format, args);
    va_end(args);
}

void vorn_warning(VornErrorContext* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportAdHoc(context, VORN_SEV_WARNING, format, args);
    va_end(args);
}

void vorn_error(VornErrorContext* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportAdHoc(context, VORN_SEV_ERROR, format, args);
    va_end(args);
}

// Severity 4 equals the default exit level, so under default levels and hooks this call does not
// return.
void vorn_fatal(VornErrorContext* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportAdHoc(context, VORN_SEV_FATAL, format, args);
    va_end(args);
}

const char* VornErrorFileTrace::location()
{
    bool named = !fileName.isEmpty();
    // The 200 extra bytes easily hold the punctuation and two 32-bit numbers of at most 10 digits
    // each.
    char* out = text.reserve(fileName.capacity() + 200);
    if (!out) return nullptr;
    size_t size = fileName.capacity() + 200;
    size_t n = 0;
    if (named) {
        size_t length = std::strlen(fileName.text());
        std::memcpy(out, fileName.text(), length);
        n = length;
    }
    out[n] = '\0';
    if (line) n += std::snprintf(out + n, size - n, named ? "(%u)" : "line %u", line);
    if (entityId) std::snprintf(out + n, size - n, (named || line) ? ": #%u" : "#%u", entityId);
    return out;
}

VornErrorReporter::VornErrorReporter() : output(stdout), baseFrame("VORN")
{
    locations.append(&baseFrame);
    // Hooks run with this mutex held, so it must be recursive for a hook that reports a message
    // itself.
    vorn_mutex_init(&mutex, VORN_MUTEX_RECURSIVE);
}

VornErrorReporter::~VornErrorReporter()
{
    while (scopes.count()) closeScope();
    if (logFile) std::fclose(logFile);
    // Destroyed last, because closing the scopes above still locks it.
    vorn_mutex_destroy(&mutex);
}

void VornErrorReporter::readEnvironment()
{
    // Being set is enough, even to an empty value.
    debug = std::getenv("VORN_DEBUG") != nullptr;
    const char* log = std::getenv("VORN_LOG");
    if (log) openLog(*log ? log : "vornlog");
}

bool VornErrorReporter::openLog(const char* name)
{
    logName.assign(name);
    logFile = vorn_fopen(name, "a");
    if (!logFile) {
        // Goes straight to standard error: this can run while the process reporter is still being
        // made, when vorn_error_reporter must not be entered again.
        std::fprintf(stderr, "VORN: Could not open logfile %s\n", name ? name : "");
        return false;
    }
    std::fprintf(stderr, "VORN: Logging messages to '%s'\n", name);
    const char* stamp = vorn_time_stamp();
    std::fprintf(logFile, "VORN: LOGGING BEGINS %s\n", stamp ? stamp : "");
    std::fflush(logFile);
    return true;
}

// Applies the debug-only filter and resolves the levels, then leaves printing, counting and the
// exit to reportHeld.
void VornErrorReporter::report(VornErrorContext* context, const VornErrorMessage* message, va_list args)
{
    if (!message) return;
    if (!debug && (message->flags & VORN_MSG_DEBUG_ONLY)) return;
    uint32_t severity = message->flags & VORN_MSG_SEVERITY_MASK;
    uint32_t reportLevel = resolveLevel(context, &VornErrorContext::reportLevel, kDefaultReportLevel);
    uint32_t exitLevel = resolveLevel(context, &VornErrorContext::exitLevel, kDefaultExitLevel);
    // Messages are reported from destructors and worker threads, also while memory runs out: one that
    // cannot be formatted or counted for want of it is dropped, the lock let go (a fatal one still ends
    // the process).
    try {
        reportHeld(context, message, args, severity, reportLevel, exitLevel);
    } catch (const std::bad_alloc&) {
        // Calls the exit hook here as well, since the exception may have come before reportHeld
        // reached its own exit step.
        if (severity >= exitLevel) (exitHook ? exitHook : vorn_default_exit)(this, context, message);
    }
}

void VornErrorReporter::reportHeld(VornErrorContext* context, const VornErrorMessage* message, va_list args,
                                   uint32_t severity, uint32_t reportLevel, uint32_t exitLevel)
{
    // A message that ends the process is never held back.
    if (severity < exitLevel && VornMessageHold::take(context, message, args)) return;
    int32_t repeatLimit = resolveRepeatLimit(context);
    // Debug mode prints every severity and lifts the repeat limit.
    if (debug) {
        reportLevel = 0;
        repeatLimit = 0;
    }

    vorn_mutex_lock(mutex);
    // Releases the lock on every way out, including a std::bad_alloc thrown while formatting or
    // counting.
    struct Unlock {
        VornMutex held;
        ~Unlock() { vorn_mutex_unlock(held); }
    } unlock{mutex};
    VornErrorScope* scope = scopes.count() ? scopes.last() : nullptr;
    // Plain messages are not limited, and without an open scope nothing is.
    VornErrorCounter* counter = repeatLimit != 0 && severity != 0 && scope ? scope->find(message, false) : nullptr;
    // With a limit of 3, counts 0, 1 and 2 let the message through; the fourth report finds 3 and
    // is not printed.
    if (severity >= reportLevel && (!counter || counter->count < repeatLimit)) {
        // Printing uses up a va_list, so the hook and the log each get a fresh copy.
        va_list pass;
        va_copy(pass, args);
        (reportHook ? reportHook : vorn_default_report)(this, context, message, pass);
        va_end(pass);
        if (logFile) {
            va_copy(pass, args);
            vorn_print_message(logFile, this, context, message, pass);
            va_end(pass);
            std::fflush(logFile);
        }
    }
    // Runs after the output and the log are written, so the fatal line is not lost. An exit hook
    // that returns lets counting go on.
    if (severity >= exitLevel) (exitHook ? exitHook : vorn_default_exit)(this, context, message);
    if (scope && severity != 0) {
        counter = scope->find(message, true);
        // Testing for equality prints the notice once, on the report that reaches the limit; later
        // reports count past it. A limit of 0 is not matched, as the count is already 1 after its
        // first increment.
        if (counter && ++counter->count == repeatLimit) {
            static const char kSuppressing[] = "\t[ suppressing further messages ]\n";
            FILE* stream = output ? output : stdout;
            std::fputs(kSuppressing, stream);
            std::fflush(stream);
            if (logFile) {
                std::fputs(kSuppressing, logFile);
                std::fflush(logFile);
            }
        }
    }
}

void VornErrorReporter::reportSeverity(VornErrorContext* context, uint32_t code, uint32_t severity,
                                       const char* format, va_list args)
{
    // The descriptor lives on this stack frame, so a report hook must not keep its address.
    VornErrorMessage message = {code, severity & VORN_MSG_SEVERITY_MASK, format, nullptr};
    report(context, &message, args);
}

void VornErrorReporter::openScope()
{
    vorn_mutex_lock(mutex);
    scopes.append(new VornErrorScope);
    vorn_mutex_unlock(mutex);
}

void VornErrorReporter::closeScope()
{
    vorn_mutex_lock(mutex);
    delete scopes.pop();
    vorn_mutex_unlock(mutex);
}

// The local static makes the reporter once even when threads race for it. It is never deleted, so
// destructors that run at process end can still report.
VornErrorReporter* vorn_error_reporter()
{
    static VornErrorReporter* reporter = [] {
        VornErrorReporter* made = new VornErrorReporter;
        made->readEnvironment();
        return made;
    }();
    return reporter;
}

// Formats from a copy of args, so the caller can still use them; a format takes precedence over a
// text.
VornString vorn_message_body(const VornErrorMessage* message, va_list args)
{
    VornString body;
    if (message->format) {
        va_list copy;
        va_copy(copy, args);
        body.vprintf(message->format, copy);
        va_end(copy);
    } else if (message->text) {
        body = message->text;
    }
    return body;
}

// Assembles a line such as "VORN: error: Memory allocation failed", leaving out each part that is
// not set. Unlike vorn_message_body it consumes args, so callers that need them again pass a copy.
void vorn_print_message(FILE* stream, VornErrorReporter* reporter, VornErrorContext* context,
                        const VornErrorMessage* message, va_list args)
{
    if (!stream) stream = stdout;
    if (reporter && reporter->locations.count()) {
        VornErrorTrace* top = reporter->locations.last();
        // A null frame on top hides the frames below it instead of falling back to them.
        const char* where = top ? top->location() : nullptr;
        if (where && *where) std::fprintf(stream, "%s: ", where);
    }
    if (context && !context->name.isEmpty()) std::fprintf(stream, "%s: ", context->name.text());
    uint32_t severity = message->flags & VORN_MSG_SEVERITY_MASK;
    // The range check keeps the masked values 5 to 7 from reading past the word table.
    if (severity >= 1 && severity <= 4) std::fprintf(stream, "%s: ", kSeverityWords[severity]);
    if (message->format) {
        // Formatted into a string first, so that putLine can trim newlines that come from the
        // format or its arguments.
        VornString text;
        text.vprintf(message->format, args);
        putLine(stream, text.text());
    } else if (message->text) {
        putLine(stream, message->text);
    } else {
        std::fprintf(stream, "Code %u", message->code);
    }
    std::fputc('\n', stream);
}

void vorn_default_report(VornErrorReporter* reporter, VornErrorContext* context, const VornErrorMessage* message,
                         va_list args)
{
    FILE* stream = reporter && reporter->output ? reporter->output : stdout;
    vorn_print_message(stream, reporter, context, message, args);
    // Flushed per message, so the line is out before a possible exit and keeps its order with
    // other output.
    std::fflush(stream);
}

void vorn_default_exit(VornErrorReporter*, VornErrorContext*, const VornErrorMessage*)
{
    // Worker threads may still run: end at once rather than run static destructors under them.
    std::fflush(nullptr);
    // Skips atexit handlers too, and is not bound to flush stdio, which is why the streams are
    // flushed first.
    std::_Exit(1);
}
