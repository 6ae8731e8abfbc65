#include "app/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace {

// A fixed buffer: the handler may only call async-signal-safe functions, so it reads no std::string.
char g_path[4096];
volatile sig_atomic_t g_armed = 0;

void on_signal(int signal_number)
{
    if (g_armed) unlink(g_path);
    // The default action then ends the process with the signal's own status.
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
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM}) sigaction(signal_number, &action, nullptr);
}

void set_interrupt_cleanup_path(const char* path)
{
    g_armed = 0;
    if (!path || !*path || std::strlen(path) >= sizeof g_path) return;
    std::memcpy(g_path, path, std::strlen(path) + 1);
    g_armed = 1;
}

void remove_interrupt_cleanup_file()
{
    if (!g_armed) return;
    g_armed = 0;
    unlink(g_path);
}
