// Format table, alias lookup, extension map and the installed reader/writer/design hooks.
#include "vorn/io/VornFormat.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vorn/io/format_containers.h"

namespace {

// Lookups and the extension map both start from these rows, and row order fixes the order of names
// in each extension's list. The array is not const because vorn_format_set_handlers fills reader
// and writer in place; rows with null there cannot be read or written until it does.
VornFormat gFormats[] = {
    {"step", "stp", "stp;step;p21;ifc", nullptr, nullptr, 0},
    {"step-zip", "stp", "stp;step;stpZ;p21;ifcZIP;zip", vorn_zip_read, vorn_step_zip_write, 7},
    {"step-gzip", "gz", "gz;stp;step;stpZ;p21;ifcZIP", vorn_gzip_read, vorn_step_gzip_write, 1},
    {"zip", "zip", "zip", vorn_zip_read, vorn_step_zip_write, 7},
    {"gzip", "gz", "gz", vorn_gzip_read, vorn_step_gzip_write, 1},
    {"vorntxt", "vorn", "vorn;vrn;exg", nullptr, nullptr, 0},
    {"vornbin", "vorn", "vorn;vrn;exg", nullptr, nullptr, 1},
    {"xml", "xml", "xml", nullptr, nullptr, 0},
};

struct Alias {
    const char* alias;
    const char* name;
};
constexpr Alias kAliases[] = {
    {"default", "step"},          {"p21", "step"},       {"p21-zip", "step-zip"},
    {"standard_3.0", "vornbin"},  {"standard", "vornbin"}, {"binary", "vornbin"},
    {"vorn_r3.0", "vorntxt"},     {"vorn", "vorntxt"},
};

const char* const kDesignExtensions[] = {"vorn", "vrn", "exg", "stp", "step", "p21", "pdes", "ifc", nullptr};

// Extension (as first spelled in the table) -> ';'-joined canonical names, in table order.
std::vector<std::pair<std::string, std::string>>& extensionMap() {
    static std::vector<std::pair<std::string, std::string>> map;
    return map;
}

// Compares whole items, so "step" is not found in "step-zip". Case matters here, which works
// because callers pass canonical names from gFormats.
bool listHolds(const std::string& list, const char* item) {
    size_t n = strlen(item);
    for (size_t at = 0; at <= list.size();) {
        size_t stop = list.find(';', at);
        if (stop == std::string::npos) stop = list.size();
        if (stop - at == n && list.compare(at, n, item) == 0) return true;
        at = stop + 1;
    }
    return false;
}

// Adds the format's name to the entry of each extension it lists, matching extensions in any case.
// After all rows, "stp" maps to "step;step-zip;step-gzip".
void registerExtensions(const VornFormat& format) {
    auto& map = extensionMap();
    const char* p = format.extensions;
    while (*p) {
        const char* stop = strchr(p, ';');
        if (!stop) stop = p + strlen(p);
        std::string ext(p, stop);
        // Steps over a ';' but stays on the terminating null, so the loop ends there instead of
        // running past the string.
        p = *stop ? stop + 1 : stop;
        if (ext.empty()) continue;
        auto it = map.begin();
        while (it != map.end() && strcasecmp(it->first.c_str(), ext.c_str()) != 0) ++it;
        if (it == map.end()) {
            map.emplace_back(ext, format.name);
        } else if (!listHolds(it->second, format.name)) {
            it->second += ';';
            it->second += format.name;
        }
    }
}

const char* noName(VornDesign*) { return nullptr; }
void noSet(VornDesign*, const char*) {}
// Filled by position: name, format, setFormat, zipMember, setZipMember.
const VornDesignAccess kNoAccess = {noName, noName, noSet, noName, noSet};
const VornDesignAccess* gAccess = &kNoAccess;

}  // namespace

void vorn_format_table_init() {
    static std::once_flag once;
    // Concurrent first callers wait here until the map is complete. Nothing changes it afterwards,
    // so the text pointers handed out from it stay valid.
    std::call_once(once, [] {
        for (const VornFormat& format : gFormats) registerExtensions(format);
    });
}

VornFormat* vorn_format_find(const char* name) {
    vorn_format_table_init();
    if (!name) return nullptr;
    // An alias is replaced once and the result is then sought among the canonical names, so an
    // alias must name a gFormats row directly, not another alias.
    for (const Alias& alias : kAliases) {
        if (strcasecmp(alias.alias, name) == 0) {
            name = alias.name;
            break;
        }
    }
    for (VornFormat& format : gFormats) {
        if (strcasecmp(format.name, name) == 0) return &format;
    }
    return nullptr;
}

const char* vorn_format_extension_formats(const char* ext) {
    vorn_format_table_init();
    if (!ext) return nullptr;
    for (const auto& entry : extensionMap()) {
        if (strcasecmp(entry.first.c_str(), ext) == 0) return entry.second.c_str();
    }
    return nullptr;
}

// For format "step", "p21" gives null because step lists it, while "zip", listed only by step-zip
// and zip, gives "stp". An empty extension gives the default; one that no format lists is kept.
const char* vorn_format_extension(const char* ext, const char* name) {
    const VornFormat* format = vorn_format_find(name);
    if (!format || !format->extension || !*format->extension) return nullptr;
    if (!ext || !*ext) return format->extension;
    const char* owners = vorn_format_extension_formats(ext);
    if (!owners) return nullptr;
    return listHolds(owners, format->name) ? nullptr : format->extension;
}

const char* const* vorn_design_extensions() { return kDesignExtensions; }

bool vorn_format_set_handlers(const char* name, VornFormatReader reader, VornFormatWriter writer) {
    VornFormat* format = vorn_format_find(name);
    if (!format) return false;
    // Both hooks are overwritten, so passing null for one removes it. An alias changes the row it
    // stands for: "binary" sets vornbin.
    format->reader = reader;
    format->writer = writer;
    return true;
}

// Keeps the pointer, not a copy, so the struct must outlive its use; null brings back the
// do-nothing set.
void vorn_format_set_design_access(const VornDesignAccess* access) { gAccess = access ? access : &kNoAccess; }

const VornDesignAccess* vorn_format_design_access() { return gAccess; }
