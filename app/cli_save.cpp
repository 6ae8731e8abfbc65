// The CLI file's safe save: a temporary beside its target, renamed over it when whole, or copied into a
// device or pipe.
#include "app/cli_save.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/interrupt_cleanup.h"
#include "app/output_stream.h"

namespace {

// The temporary's name: the file's own and a random suffix, the file's name cut short where both
// together would pass the longest name its directory takes (a valid name of 250 bytes has no room
// for the suffix). Cut at a character's first byte, so that a UTF-8 name stays readable.
std::string temporary_pattern(const std::string& path)
{
    static const char kSuffix[] = ".XXXXXX";
    const size_t suffix = sizeof kSuffix - 1;
    const size_t slash = path.rfind('/');
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
    const size_t most = longest > 0 ? static_cast<size_t>(longest) : NAME_MAX;
    size_t keep = path.size() - name_at;
    // A name too long itself is left whole: making its temporary is refused at once, as the file itself would be.
    if (keep + suffix > most && keep <= most) {
        keep = most > suffix ? most - suffix : 0;
        while (keep > 0 && (static_cast<unsigned char>(path[name_at + keep]) & 0xC0) == 0x80) --keep;
    }
    return path.substr(0, name_at + keep) + kSuffix;
}

// Same directory as the target, so the final rename cannot cross file systems.
std::FILE* open_temporary(const std::string& path, std::string& temp_path)
{
    const std::string pattern = temporary_pattern(path);
    std::unique_ptr<char[]> name(new char[pattern.size() + 1]);
    std::memcpy(name.get(), pattern.c_str(), pattern.size() + 1);
    const int fd = mkstemp(name.get());
    if (fd < 0)
        return nullptr;
    // Armed at once: a signal from here on removes the file.
    set_interrupt_cleanup_path(name.get());
    // mkstemp makes the file private; give it the mode a plain create (or the old file) would have.
    struct stat old {};
    mode_t mode;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    (void)fchmod(fd, mode);
    temp_path = name.get();
    std::FILE* fp = fdopen(fd, "w");
    if (!fp) {
        const int fdopen_errno = errno;
        close(fd);
        unlink(temp_path.c_str());
        set_interrupt_cleanup_path(nullptr);
        errno = fdopen_errno;
    }
    return fp;
}

// The file an output path names: a symbolic link is followed to its target (which need not exist
// yet), so that the finished file replaces the target and not the link. (The links of the program's
// own streams, /dev/stdout and the like, never come here: output_stream.h.) A loop of links is left
// to the open to refuse.
std::string output_target(const std::string& path)
{
    std::string target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target;
        std::vector<char> text(4096);
        const ssize_t n = readlink(target.c_str(), text.data(), text.size() - 1);
        if (n <= 0)
            return target;
        const std::string link(text.data(), static_cast<size_t>(n));
        const size_t slash = target.rfind('/');
        target = link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
    return target;
}

// The directory a file is written in, in full where it can be told, for messages.
std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return cli_full_directory(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

// A device or pipe named as the output (/dev/null, a FIFO another program reads): renaming a finished
// file over it would replace the device node or pipe itself, and layers are placed by file position,
// which a pipe has not. Such an output gets the finished file's bytes copied into it instead.
bool is_special_file(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The temporary of a special output lives in the temporary directory.
std::string special_temporary_base()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : P_tmpdir) + "/plydrum-cli";
}

// Copies the finished file to the descriptor at its offset; false with errno set when a read or
// write failed.
bool copy_to(const std::string& from, int fd)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!write_all(fd, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

// Copies the finished file into the special output (a device or pipe, opened as a plain create would).
bool copy_into(const std::string& from, const std::string& to)
{
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;
    bool ok = copy_to(from, out);
    const int saved = errno;
    if (::close(out) != 0) ok = false;
    else errno = saved;
    return ok;
}

}  // namespace

std::FILE* cli_save_open(const std::string& path, CliSave* save, int stream_fd)
{
    save->path = path;
    save->stream_fd = stream_fd;
    // A directory (or a name ending in '/', which can only be one) is refused before anything is
    // written: the rename at the end would fail with a reason that does not fit ("Directory not empty").
    struct stat st;
    if (stream_fd < 0 && !path.empty() &&
        (path.back() == '/' || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))) {
        errno = EISDIR;
        return nullptr;
    }
    save->special = stream_fd >= 0 || is_special_file(path);
    save->target = save->special ? path : output_target(path);
    save->temp_base = save->special ? special_temporary_base() : save->target;
    return open_temporary(save->temp_base, save->temp_path);
}

std::string cli_save_directory(const CliSave& save) { return directory_of(save.temp_path); }

std::string cli_full_directory(const std::string& dir)
{
    std::unique_ptr<char, void (*)(void*)> full(realpath(dir.c_str(), nullptr), std::free);
    return full ? full.get() : dir;
}

void cli_save_discard(const CliSave& save)
{
    unlink(save.temp_path.c_str());
    set_interrupt_cleanup_path(nullptr);
}

int cli_save_commit(const CliSave& save, std::string& error)
{
    const std::string& path = save.path;
    const std::string& temp_path = save.temp_path;
    if (save.special) {
        const bool copied = save.stream_fd >= 0 ? copy_to(temp_path, save.stream_fd) : copy_into(temp_path, path);
        const int copy_errno = errno;
        unlink(temp_path.c_str());
        set_interrupt_cleanup_path(nullptr);
        if (!copied) error = "Cannot write CLI file: " + path + ": " + std::strerror(copy_errno);
        return copied ? 1 : 0;
    }
    // Disarmed after the rename: a signal in between finds no file under the temporary name.
    const bool renamed = std::rename(temp_path.c_str(), save.target.c_str()) == 0;
    const int rename_errno = errno;
    if (!renamed) unlink(temp_path.c_str());
    set_interrupt_cleanup_path(nullptr);
    if (!renamed) {
        error = "Cannot write CLI file: " + path + ": " + std::strerror(rename_errno);
        return 0;
    }
    return 1;
}
