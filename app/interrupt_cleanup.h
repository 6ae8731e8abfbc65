// Removal of the half-written temporary CLI file when the run is ended by a signal. The file can be
// gigabytes; the target it would replace is never touched before the final rename.
#pragma once

// Installs the handlers (once per process; the program calls it at start) on every signal whose
// default action ends the process and that a handler can catch (all but SIGKILL and SIGSTOP): SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1/2, SIGALRM, SIGXCPU, the real-time signals, and the faults. Each
// removes the armed file, then ends the process by its signal's default action, so that the exit
// status still shows the signal. A signal the process was started with ignored stays ignored, and one
// another handler (a sanitizer's) already holds is left to it.
//
// SIGPIPE and SIGXFSZ that a write of this process raises itself (a reader that went away, the file
// size limit) do not end it: the write then fails with EPIPE or EFBIG, and the writer names that
// failure. Sent by another process they end the run as the others do.
void install_interrupt_cleanup();

// The temporary file the handlers remove; null or empty: none. The text is copied (paths longer
// than the handler's buffer are not removed on a signal).
void set_interrupt_cleanup_path(const char* path);

// Removes the armed temporary file at once and disarms the handlers: a run that ends on an error
// thrown past the writer (memory running out) leaves nothing half-written either.
void remove_interrupt_cleanup_file();
