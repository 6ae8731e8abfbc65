#include "app/console_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The errno of the first console write refused here (lines come from several threads).
std::atomic<int> g_first_errno{0};

// A pipe or terminal shared in non-blocking mode (a parent's event loop sets that on the file it hands
// on) refuses a write while its reader lags behind: the run would end as if its console were gone, by
// how busy the machine was. The program opens the same pipe or terminal again, blocking, for its own use;
// the parent's file keeps its mode.
void own_blocking_console(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    struct stat st {};
    if (flags < 0 || !(flags & O_NONBLOCK) || fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return;
    // Opened without blocking: a pipe whose reader has gone would wait here for one.
    const int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return;
    const int own_flags = fcntl(own, F_GETFL);
    if (own_flags >= 0 && fcntl(own, F_SETFL, own_flags & ~O_NONBLOCK) == 0) dup2(own, fd);
    close(own);
}

}  // namespace

void console_open_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
    for (int fd = 1; fd <= 2; ++fd) own_blocking_console(fd);
}

bool console_put(std::FILE* stream, const char* text)
{
    errno = 0;
    if (std::fputs(text, stream) >= 0) return true;
    int none = 0;
    g_first_errno.compare_exchange_strong(none, errno ? errno : EIO);
    return false;
}

bool console_failed(std::FILE* stream) { return stream && std::ferror(stream); }

std::string console_failure(std::FILE* stream)
{
    std::string text = stream == stderr ? "Standard error" : stream == stdout ? "Standard output" : "The console";
    text += " could not be written";
    if (const int e = g_first_errno.load()) text += std::string(": ") + std::strerror(e);
    return text;
}
