#include "app/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// The handler may only call async-signal-safe functions, so it reads no std::string: the path stands
// in one of two fixed buffers, and a new path is copied into the one not armed before it is armed, so
// that a handler running meanwhile (on another thread) never reads a path half written.
char g_paths[2][4096];
int g_last_buffer = 1;  // of g_paths, last armed (set from one thread only)
std::atomic<const char*> g_armed{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the handler reads the armed path lock-free");

// Signals whose default action ends the process (with or without a core file) and that can be caught.
std::vector<int> ending_signals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                                SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ,
                                SIGVTALRM, SIGPROF, SIGIO, SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
    return signals;
}

// Raised by this process's own write (the kernel sends it from the writing thread, as from the
// process itself): the write fails with its errno, which the writer reports.
bool raised_by_own_write(int signal_number, const siginfo_t* info)
{
    return (signal_number == SIGPIPE || signal_number == SIGXFSZ) && info && info->si_code == SI_USER &&
           info->si_pid == getpid();
}

void on_signal(int signal_number, siginfo_t* info, void*)
{
    if (raised_by_own_write(signal_number, info)) return;
    if (const char* path = g_armed.load(std::memory_order_acquire)) unlink(path);
    // The default action then ends the process with the signal's own status: the signal raised here
    // waits, blocked, until the handler returns (a fault raised by an instruction ends it there too).
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
}

}  // namespace

void install_interrupt_cleanup()
{
    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    // No second signal runs the handler while it removes the file.
    sigfillset(&action.sa_mask);
    for (int signal_number : ending_signals()) {
        struct sigaction now {};
        if (sigaction(signal_number, nullptr, &now) != 0) continue;
        const bool plain = !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
        if (plain) sigaction(signal_number, &action, nullptr);
    }
}

void set_interrupt_cleanup_path(const char* path)
{
    g_armed.store(nullptr, std::memory_order_release);
    if (!path || !*path || std::strlen(path) >= sizeof g_paths[0]) return;
    g_last_buffer = 1 - g_last_buffer;
    char* buffer = g_paths[g_last_buffer];
    std::memcpy(buffer, path, std::strlen(path) + 1);
    g_armed.store(buffer, std::memory_order_release);
}

void remove_interrupt_cleanup_file()
{
    const char* path = g_armed.exchange(nullptr, std::memory_order_acq_rel);
    if (path) unlink(path);
}
