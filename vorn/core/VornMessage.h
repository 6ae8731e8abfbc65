// Numbered messages: descriptors, message contexts, location frames and the process's error reporter.
#ifndef VORN_CORE_VORNMESSAGE_H
#define VORN_CORE_VORNMESSAGE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "vorn/core/VornString.h"
#include "vorn/core/VornThread.h"
#include "vorn/core/VornVec.h"

// Severities live in bits 0-2 of a descriptor's flags; bit 3 marks a debug-only message.
enum : uint32_t {
    VORN_SEV_PLAIN = 0,
    VORN_SEV_MINOR = 1,
    VORN_SEV_WARNING = 2,
    VORN_SEV_ERROR = 3,
    VORN_SEV_FATAL = 4,
    VORN_MSG_SEVERITY_MASK = 7,
    VORN_MSG_DEBUG_ONLY = 8,
};

// A context level of 16 (repeat limit -1) means "take the general context's".
enum : uint32_t { VORN_LEVEL_UNSET = 16 };

// One message descriptor. The format is a fixed printf format of this library, never text from outside:
// file contents and names are passed only as "%s" arguments. Entity ids and line numbers are uint32_t
// and are printed with "%u".
struct VornErrorMessage {
    uint32_t code;
    uint32_t flags;
    const char* format;  // may be null
    const char* text;    // printed when there is no format; may be null
};

// One module's messages with its report, exit and repeat levels.
class VornErrorContext {
public:
    VornErrorContext(VornErrorMessage* table, uint32_t size);

    // The descriptor of a code (codes 1 to 3 are built in), null when absent.
    VornErrorMessage* findMessage(uint32_t code);
    // Levels above 16 store 16, so the context follows the general context again.
    void setReportLevel(uint32_t level);
    void setExitLevel(uint32_t level);

    VornErrorMessage* messages;  // not owned
    uint32_t count;
    int32_t repeatLimit = -1;
    uint32_t reportLevel = VORN_LEVEL_UNSET;
    uint32_t exitLevel = VORN_LEVEL_UNSET;
    VornString name;  // printed before the severity word when set
};

// The general context (codes 1001-1074) and the file-format context (codes 2001-2063), made on first use.
VornErrorContext* vorn_errors();
VornErrorContext* vorn_p21_errors();

// Reports the context's message of that code with its printf arguments; a code missing from the
// table is reported as "Unknown error (code %d)" in the same context.
void vorn_report_code(VornErrorContext* context, uint32_t code, ...);
void vorn_report(VornErrorContext* context, const VornErrorMessage* message, ...);
void vorn_report_code_v(VornErrorContext* context, uint32_t code, va_list args);
// Ad-hoc messages of code 1 and severity plain, warning, error or fatal.
void vorn_message(VornErrorContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vorn_warning(VornErrorContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vorn_error(VornErrorContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vorn_fatal(VornErrorContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Marks a descriptor debug-only; null is ignored.
void vorn_message_disable(VornErrorMessage* message);

// A location frame: its text prefixes every line reported while it is on top of the location stack.
class VornErrorTrace {
public:
    VornErrorTrace() = default;
    explicit VornErrorTrace(const char* prefix) : text(prefix) {}
    virtual ~VornErrorTrace() = default;
    // The prefix of this frame, or null.
    virtual const char* location() { return text.text(); }

    VornString text;
};

// The frame of a file being read or written: "file(line): #entity".
class VornErrorFileTrace : public VornErrorTrace {
public:
    const char* location() override;

    VornString fileName;
    uint32_t line = 0;      // 0 when unknown
    uint32_t entityId = 0;  // 0 when none
};

class VornErrorReporter;
struct VornErrorScope;
using VornReportHook = void (*)(VornErrorReporter* reporter, VornErrorContext* context,
                                const VornErrorMessage* message, va_list args);
using VornExitHook = void (*)(VornErrorReporter* reporter, VornErrorContext* context,
                              const VornErrorMessage* message);

// The message sink: decides from the levels whether to print, prints one line on the output
// (and in the log), and ends the process when a message reaches the exit level.
class VornErrorReporter {
public:
    // A reporter writing to standard output with the "VORN" base frame; no environment is read.
    VornErrorReporter();
    ~VornErrorReporter();
    VornErrorReporter(const VornErrorReporter&) = delete;
    VornErrorReporter& operator=(const VornErrorReporter&) = delete;

    // Debug mode from VORN_DEBUG, log file from VORN_LOG (an empty value means "vornlog").
    void readEnvironment();
    // Opens the log for appending and writes its first line; false (reported on standard error) on failure.
    bool openLog(const char* name);

    void report(VornErrorContext* context, const VornErrorMessage* message, va_list args);
    void reportSeverity(VornErrorContext* context, uint32_t code, uint32_t severity, const char* format,
                        va_list args);

    // Frames are pushed and popped in pairs by their users; a null frame means "no prefix".
    // The base frame stays at the bottom even when a user pops once too often.
    void pushLocation(VornErrorTrace* frame) { locations.append(frame); }
    void popLocation()
    {
        if (locations.count() > 1) locations.pop();
    }

    // Within a counting scope a message (keyed by its text, or its code) is printed at most repeat-limit
    // times; reaching the limit prints "\t[ suppressing further messages ]". Scopes nest; the top one counts.
    void openScope();
    void closeScope();

    VornString logName;
    FILE* logFile = nullptr;
    FILE* output = nullptr;  // standard output when null
    VornVec<VornErrorTrace*> locations;
    VornVec<VornErrorScope*> scopes;
    VornReportHook reportHook = nullptr;  // null: vorn_default_report
    VornExitHook exitHook = nullptr;      // null: vorn_default_exit
    bool debug = false;
    VornErrorTrace baseFrame;
    VornMutex mutex = nullptr;  // recursive

private:
    // report() past its level checks; may throw std::bad_alloc (report drops the message then).
    void reportHeld(VornErrorContext* context, const VornErrorMessage* message, va_list args, uint32_t severity,
                    uint32_t reportLevel, uint32_t exitLevel);
};

// The process's reporter, made on first use (from the environment), never destroyed.
VornErrorReporter* vorn_error_reporter();

// Pushes a frame on the process reporter's location stack for its lifetime.
class VornLocationScope {
public:
    explicit VornLocationScope(VornErrorTrace* frame) { vorn_error_reporter()->pushLocation(frame); }
    ~VornLocationScope() { vorn_error_reporter()->popLocation(); }
    VornLocationScope(const VornLocationScope&) = delete;
    VornLocationScope& operator=(const VornLocationScope&) = delete;
};

// A message's body as printed (its format filled from args, or its text); null when it has neither.
// args is left for the caller to pass on.
VornString vorn_message_body(const VornErrorMessage* message, va_list args);
// Writes one message line (location, context name, severity word, body) to a stream.
void vorn_print_message(FILE* stream, VornErrorReporter* reporter, VornErrorContext* context,
                        const VornErrorMessage* message, va_list args);
// Prints on the reporter's output and flushes it.
void vorn_default_report(VornErrorReporter* reporter, VornErrorContext* context, const VornErrorMessage* message,
                         va_list args);
// Flushes the streams and ends the process with status 1; the only exit of library code.
[[noreturn]] void vorn_default_exit(VornErrorReporter* reporter, VornErrorContext* context,
                                    const VornErrorMessage* message);

#endif
