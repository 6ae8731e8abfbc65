// Path texts: splitting, joining and comparing; "\\", "/" and ":" separate.
#include "vorn/core/vorn_path.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Index just past the last separator (0 when there is none): the last "\\", else "/", else ":".
size_t nameStart(const char* path)
{
    // The kind of separator decides before its position does: C:\a/b answers 3, so a/b counts as
    // the name although a "/" comes later.
    for (char sep : {'\\', '/', ':'}) {
        const char* last = std::strrchr(path, sep);
        if (last) return static_cast<size_t>(last - path) + 1;
    }
    return 0;
}

// The part has already been copied into text, so path may point into out's own text. The flag, not
// emptiness, decides whether out receives null.
const char* store(VornString& out, const std::string& text, bool present)
{
    out.assign(present ? text.c_str() : nullptr);
    return out.text();
}

bool isSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool vorn_path_has_dir(const char* path) { return path && nameStart(path) > 0; }

const char* vorn_path_dir(VornString& out, const char* path)
{
    size_t start = path ? nameStart(path) : 0;
    return store(out, start ? std::string(path, start) : std::string(), start > 0);
}

const char* vorn_path_name(VornString& out, const char* path)
{
    if (!path) return store(out, "", false);
    const char* name = path + nameStart(path);
    const char* dot = std::strrchr(name, '.');
    std::string text = dot ? std::string(name, dot) : std::string(name);
    return store(out, text, !text.empty());
}

const char* vorn_path_ext(VornString& out, const char* path)
{
    const char* dot = path ? std::strrchr(path + nameStart(path), '.') : nullptr;
    return store(out, dot ? std::string(dot) : std::string(), dot != nullptr);
}

const char* vorn_path_join(VornString& out, const char* dir, const char* name, const char* ext)
{
    std::string text = dir ? dir : "";
    std::string n = name ? name : "";
    std::string e = ext ? ext : "";
    // A dir ending in ":" gets no slash: C: and x give C:x. When both sides bring a separator, the
    // next step drops one, so a/ and /b give a/b.
    if (!text.empty() && !n.empty() && !isSep(text.back()) && text.back() != ':') text += '/';
    if (!text.empty() && isSep(text.back()) && !n.empty() && isSep(n[0])) n.erase(0, 1);
    text += n;
    if (!e.empty()) {
        if (!text.empty() && text.back() == '.') {
            if (e[0] == '.') e.erase(0, 1);
        } else if (e[0] != '.') {
            text += '.';
        }
        text += e;
    }
    out.assign(text.c_str());
    return out.text();
}

// A null or empty ext strips the old extension. out is written last, after path has been split
// into the two locals.
const char* vorn_path_set_ext(VornString& out, const char* path, const char* ext)
{
    VornString dir, name;
    vorn_path_dir(dir, path);
    vorn_path_name(name, path);
    return vorn_path_join(out, dir.text(), name.text(), ext);
}

int vorn_path_compare(const char* a, const char* b)
{
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    // p[1] is read only once p[0] is known to be a dot, so an empty text is not overrun.
    auto skipDot = [](const char* p) { return p[0] == '.' && isSep(p[1]) ? p + 2 : p; };
    a = skipDot(a);
    b = skipDot(b);
    for (;; ++a, ++b) {
        int ca = *a == '\\' ? '/' : std::tolower(static_cast<unsigned char>(*a));
        int cb = *b == '\\' ? '/' : std::tolower(static_cast<unsigned char>(*b));
        // Equal characters that are zero mean both texts ended together.
        if (ca != cb || !ca) return ca - cb;
    }
}
