// File operations on UTF-8 path names; "\" in a path is taken as a directory separator like "/".
#ifndef VORN_CORE_VORN_FILE_H
#define VORN_CORE_VORN_FILE_H

#include <cstdio>

#include "vorn/core/VornString.h"

// Written paths use "/"; input paths may use "/" or "\\". Search-path lists are separated by ";".
constexpr char kVornDirSeparator = '/';
constexpr char kVornSearchPathSeparator = ';';
inline bool vorn_is_dir_separator(char c) { return c == '/' || c == '\\'; }

// The path as the C library takes it: UTF-8 with every "\" turned into "/"; null for null.
const char* vorn_native_path(VornString& out, const char* path);
// Opens a file with a C mode ("rb", "wb", "a" ...); null for a null or empty path or when opening fails.
FILE* vorn_fopen(const char* path, const char* mode);
// True when the path names an existing regular file.
bool vorn_path_exists(const char* path);
// True when the path names an existing directory; one trailing separator is ignored.
bool vorn_path_is_directory(const char* path);
// 0 when the file is gone afterwards (also when it did not exist or the path is null or empty), 1 on failure.
int vorn_file_remove(const char* path);
// Replaces an existing target; 0 on success, 1 on failure or a null or empty path.
int vorn_file_rename(const char* from, const char* to);

#endif
