// Removal of the half-written temporary CLI file when the run is stopped by SIGINT or SIGTERM. The
// file can be gigabytes; the target it would replace is never touched before the final rename.
#pragma once

// Installs the SIGINT and SIGTERM handlers (once per process; the program calls it at start).
void install_interrupt_cleanup();

// The temporary file the handlers remove; null or empty: none. The text is copied (paths longer
// than the handler's buffer are not removed on a signal).
void set_interrupt_cleanup_path(const char* path);

// Removes the armed temporary file at once and disarms the handlers: a run that ends on an error
// thrown past the writer (memory running out) leaves nothing half-written either.
void remove_interrupt_cleanup_file();
