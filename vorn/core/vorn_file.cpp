// File operations on UTF-8 paths, passed to the C library as they are apart from the separator.
#include "vorn/core/vorn_file.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

const char* vorn_native_path(VornString& out, const char* path)
{
    out.assign(path);
    char* p = out.isNull() ? nullptr : out.detach();
    if (!p) return nullptr;
    for (; *p; ++p) {
        if (*p == '\\') *p = '/';
    }
    return out.text();
}

FILE* vorn_fopen(const char* path, const char* mode)
{
    if (!path || !*path || !mode) return nullptr;
    VornString native;
    return std::fopen(vorn_native_path(native, path), mode);
}

bool vorn_path_exists(const char* path)
{
    if (!path || !*path) return false;
    VornString native;
    struct stat info;
    return stat(vorn_native_path(native, path), &info) == 0 && S_ISREG(info.st_mode);
}

bool vorn_path_is_directory(const char* path)
{
    if (!path || !*path) return false;
    VornString native;
    vorn_native_path(native, path);
    char* text = native.detach();
    size_t length = std::strlen(text);
    if (length > 1 && text[length - 1] == '/') text[length - 1] = '\0';
    struct stat info;
    return stat(text, &info) == 0 && S_ISDIR(info.st_mode);
}

int vorn_file_remove(const char* path)
{
    if (!path || !*path) return 0;
    VornString native;
    if (std::remove(vorn_native_path(native, path)) == 0 || errno == ENOENT) return 0;
    return 1;
}

int vorn_file_rename(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to) return 1;
    VornString source;
    VornString target;
    // rename() replaces an existing target in one step, so the target is never missing in between.
    return std::rename(vorn_native_path(source, from), vorn_native_path(target, to)) == 0 ? 0 : 1;
}
