// Path texts: splitting into directory, name and extension, joining and comparing.
#ifndef VORN_CORE_VORN_PATH_H
#define VORN_CORE_VORN_PATH_H

#include "vorn/core/VornString.h"

// Each stores its answer in `out` and returns out.text(): null when the part is absent.
// The last separator is the last "\\", else the last "/", else the last ":".
const char* vorn_path_dir(VornString& out, const char* path);   // up to and including the separator
const char* vorn_path_name(VornString& out, const char* path);  // after it, up to the last "."
const char* vorn_path_ext(VornString& out, const char* path);   // the extension with its dot
// Joins directory, name and extension (each may be null) with one separator and one dot.
const char* vorn_path_join(VornString& out, const char* dir, const char* name, const char* ext);
const char* vorn_path_set_ext(VornString& out, const char* path, const char* ext);
// 0 when both name the same file text-wise: case ignored, "\\" read as "/", a leading "./" skipped.
int vorn_path_compare(const char* a, const char* b);
// True when the path holds a directory part ("/", "\\" or ":").
bool vorn_path_has_dir(const char* path);

#endif
