// The design catalog: search path from the environment, designs in memory, design files found and read.
#include "vorn/core/VornDesignCatalog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_file.h"
#include "vorn/core/vorn_path.h"
#include "vorn/core/vorn_platform.h"

namespace {

constexpr const char* kDefaultExtensions[] = {"vorn", "vrn", "exg", "stp", "step", "p21", "pdes", "ifc", nullptr};
const char* const* g_extensions = kDefaultExtensions;
VornDesignFileReader g_reader = nullptr;

// Paths being read, innermost last: a design asked for again while its file is read is a cycle.
std::vector<std::string> g_reading;

bool g_dbPathDone = false;
VornString g_dbPath;
bool g_schemaPathDone = false;
VornString g_schemaPath;

// The cycle is reported as an error: the read that asked gets null and goes on.
VornErrorMessage g_cycleMessage = {1067, VORN_SEV_ERROR, "Design %s is part of cyclic dependency", nullptr};

void reportCycle(const char* name) { vorn_report(vorn_errors(), &g_cycleMessage, name); }

// Extension of a path without its dot, "" when none.
std::string extensionOf(const char* path)
{
    VornString ext;
    return vorn_path_ext(ext, path) ? std::string(ext.text() + 1) : std::string();
}

// Looks for the file of name N (extension E) in directory D. A name given with its extension is
// taken whole: ".stp" (a part exported without a name) or "a..stp" have nothing or a dot before it.
bool findIn(VornString& out, const char* dir, const char* name, const char* ext)
{
    if (ext) return vorn_path_exists(vorn_path_join(out, dir, (std::string(name ? name : "") + ext).c_str(), nullptr));
    if (!name || !*name) return false;
    for (const char* const* e = g_extensions; *e; ++e)
        if (vorn_path_exists(vorn_path_join(out, dir, name, *e))) return true;
    return vorn_path_exists(vorn_path_join(out, dir, name, nullptr));
}

}  // namespace

void vorn_set_design_file_reader(VornDesignFileReader reader) { g_reader = reader; }
void vorn_set_design_extensions(const char* const* extensions)
{
    g_extensions = extensions ? extensions : kDefaultExtensions;
}
const char* const* vorn_catalog_design_extensions() { return g_extensions; }

const char* vorn_db_path()
{
    if (!g_dbPathDone) {
        g_dbPathDone = true;
        const char* value = std::getenv("VORN_DB");
        g_dbPath.assign(value ? value : ".;./schemas");
    }
    return g_dbPath.text();
}

const char* vorn_schema_path()
{
    if (g_schemaPathDone) return g_schemaPath.text();
    g_schemaPathDone = true;
    if (const char* schemas = std::getenv("VORN_SCHEMAS")) {
        g_schemaPath.assign(schemas);
        return g_schemaPath.text();
    }
    VornString runtime;
    const char* dir = std::getenv("VORN_RUNTIME");
    if (!dir) dir = vorn_registry_string(runtime, VornRegistryRoot::CurrentUser, "SOFTWARE\\Orvane, Inc.\\Corvex\\20", "");
    if (!dir) dir = vorn_registry_string(runtime, VornRegistryRoot::LocalMachine, "SOFTWARE\\Orvane, Inc.\\Corvex\\20", "");
    if (dir) return vorn_path_join(g_schemaPath, dir, "schemas", nullptr);
    VornString candidate;
    const char* home = std::getenv("VORN");
    vorn_path_join(candidate, home ? home : "", "/runtime/schemas", nullptr);
    if (vorn_path_is_directory(candidate.text())) g_schemaPath = candidate;
    return g_schemaPath.text();
}

void vorn_path_cache_reset()
{
    g_dbPathDone = g_schemaPathDone = false;
    g_dbPath.assign(static_cast<const char*>(nullptr));
    g_schemaPath.assign(static_cast<const char*>(nullptr));
}

void VornDesignCatalog::initialize()
{
    vorn_builtin_schema_create();
    std::string path = vorn_db_path();
    const char* schemaDir = vorn_schema_path();
    if (schemaDir && *schemaDir) {
        path += kVornSearchPathSeparator;
        path += schemaDir;
    } else {
        vorn_report_code(vorn_errors(), 1064);
    }
    setSearchPath(path.c_str());
}

void VornDesignCatalog::setSearchPath(const char* text)
{
    searchPath_.clear();
    if (!text) return;
    const char* p = text;
    while (true) {
        const char* end = std::strchr(p, kVornSearchPathSeparator);
        std::string element = end ? std::string(p, end) : std::string(p);
        bool known = std::any_of(searchPath_.begin(), searchPath_.end(),
                                 [&](const VornString& s) { return element == s.text(); });
        if (!element.empty() && !known) searchPath_.emplace_back(element.c_str());
        if (!end) break;
        p = end + 1;
    }
}

const std::vector<VornDesign*>& VornDesignCatalog::designs() const { return vorn_designs_in_memory(); }

// Designs enter and leave the list themselves when made and destroyed; these keep the environment's
// fields in step for callers that manage designs by hand.
void VornDesignCatalog::add(VornDesign*) {}

void VornDesignCatalog::remove(VornDesign* design)
{
    if (!design) return;
    if (vorn_default_design() == design) vorn_set_default_design(nullptr);
    if (VornEnvironment::builtinSchema() == design) VornEnvironment::setBuiltinSchema(nullptr);
}

VornDesign* VornDesignCatalog::findInMemory(const char* text) const
{
    if (!text || !*text) return nullptr;
    const std::vector<VornDesign*>& all = designs();
    if (!vorn_path_has_dir(text)) {
        std::string ext = extensionOf(text);
        VornString name;
        vorn_path_name(name, text);
        for (VornDesign* d : all) {
            if (!name.text() || vorn_path_compare(name.text(), d->name()) != 0) continue;
            // "part.stp" is not the in-memory design "part" unless that design came from a .stp file.
            const char* own = d->extension() ? d->extension() : "";
            if (ext.empty() || vorn_path_compare(ext.c_str(), own) == 0) return d;
        }
    }
    for (VornDesign* d : all)
        if (*d->path() && vorn_path_compare(text, d->path()) == 0) return d;
    return nullptr;
}

const char* VornDesignCatalog::findFile(VornString& out, const char* text) const
{
    out.assign(static_cast<const char*>(nullptr));
    if (!text || !*text) return nullptr;
    VornString dir, name, ext;
    vorn_path_dir(dir, text);
    vorn_path_name(name, text);
    vorn_path_ext(ext, text);
    VornString found;
    bool hit = false;
    if (dir.text()) {
        if (vorn_path_exists(text)) {
            found.assign(text);
            hit = true;
        } else {
            hit = findIn(found, dir.text(), name.text(), ext.text());
        }
    } else if (searchPath_.empty()) {
        hit = findIn(found, nullptr, name.text(), ext.text());
    } else {
        for (const VornString& d : searchPath_)
            if ((hit = findIn(found, d.text(), name.text(), ext.text()))) break;
    }
    if (hit) out = found;
    return out.text();
}

bool VornDesignCatalog::exists(const char* text) const
{
    VornString path;
    return findInMemory(text) || findFile(path, text);
}

VornDesign* VornDesignCatalog::findDesign(const char* text)
{
    if (!text || !*text) return nullptr;
    if (VornDesign* d = findInMemory(text)) {
        if (d->state() != kVornDesignReading) return d;
        reportCycle(text);
        return nullptr;
    }
    VornString path;
    if (!findFile(path, text)) return nullptr;
    return read(path.text());
}

VornDesign* VornDesignCatalog::readFile(const char* text)
{
    VornString path;
    if (!text || !*text || !findFile(path, text)) return nullptr;
    return read(path.text());
}

VornDesign* VornDesignCatalog::findDesignByName(const char* name)
{
    if (!name || !*name || vorn_path_has_dir(name) || std::strstr(name, "..")) return nullptr;
    if (VornDesign* d = findInMemory(name)) {
        if (d->state() != kVornDesignReading) return d;
        reportCycle(name);
        return nullptr;
    }
    VornString path;
    for (const VornString& d : searchPath_) {
        VornString ext, base;
        vorn_path_ext(ext, name);
        vorn_path_name(base, name);
        if (findIn(path, d.text(), base.text(), ext.text())) return read(path.text());
    }
    return nullptr;
}

VornDesign* VornDesignCatalog::read(const char* path)
{
    for (const std::string& p : g_reading)
        if (vorn_path_compare(p.c_str(), path) == 0) {
            reportCycle(path);
            return nullptr;
        }
    {
        VornErrorReporter* reporter = vorn_error_reporter();
        reporter->pushLocation(nullptr);
        vorn_message(vorn_errors(), "Reading: %s", path);
        reporter->popLocation();
    }
    if (!g_reader) return nullptr;
    g_reading.emplace_back(path);
    VornDesign* design = g_reader(path);
    g_reading.pop_back();
    if (design) {
        // The file it came from, also when the reader already named it (a bare name takes a default
        // extension, which is no file).
        design->setPath(path);
        design->activate();
    }
    return design;
}
