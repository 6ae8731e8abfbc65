// The CLI file's safe save: a temporary beside its target, renamed over it when whole, or copied into a
// device or pipe.
#include "app/cli_save.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/interrupt_cleanup.h"

namespace {

// Same directory as the target, so the final rename cannot cross file systems.
std::FILE* open_temporary(const std::string& path, std::string& temp_path)
{
    std::string pattern = path + ".XXXXXX";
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
// yet), so that the finished file replaces the target and not the link. "-o /dev/stdout" with the
// standard output sent to a file thus names that file: renaming over /dev/stdout itself would
// replace the system's link with the layers. A loop of links is left to the open to refuse.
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

// Copies the finished file into the special output; false with errno set when a read or write failed.
bool copy_into(const std::string& from, const std::string& to)
{
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[1 << 16];
    while (ok) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
            ok = !std::ferror(in);
            break;
        }
        ok = std::fwrite(buffer, 1, n, out) == n;
    }
    const int saved = errno;
    if (out && std::fclose(out) != 0) ok = false;
    else errno = saved;
    std::fclose(in);
    return ok;
}

}  // namespace

std::FILE* cli_save_open(const std::string& path, CliSave* save)
{
    save->path = path;
    // A directory (or a name ending in '/', which can only be one) is refused before anything is
    // written: the rename at the end would fail with a reason that does not fit ("Directory not empty").
    struct stat st;
    if (!path.empty() && (path.back() == '/' || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))) {
        errno = EISDIR;
        return nullptr;
    }
    save->special = is_special_file(path);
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
        const bool copied = copy_into(temp_path, path);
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
