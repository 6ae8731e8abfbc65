// The reason a file named as the input gave no design, found by looking at the file itself.
#include "app/unreadable_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What a file that is not a regular one is, for the line that refuses it.
const char* special_kind(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

std::string unreadable_input_reason(const std::string& name)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return std::string(": ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return ": it is a directory";
    // The reader takes regular files only: a pipe (standard input) or device may be read once, not
    // looked at again from its start.
    if (!S_ISREG(st.st_mode)) return std::string(": it is ") + special_kind(st.st_mode) + ", not a regular file";
    // A size of 0 is given also for files of the system (/proc) that do hold bytes: only a read tells.
    const int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) return std::string(": ") + std::strerror(errno);
    char byte;
    const ssize_t n = read(fd, &byte, 1);
    const int error = errno;
    close(fd);
    if (n < 0) return std::string(": read error: ") + std::strerror(error);
    return n == 0 ? ": the file is empty" : "";
}
