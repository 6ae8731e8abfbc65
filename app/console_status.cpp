#include "app/console_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// The errno of the first console write refused here (lines come from several threads).
std::atomic<int> g_first_errno{0};

}  // namespace

void console_open_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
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
