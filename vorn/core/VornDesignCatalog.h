// VornDesignCatalog: the designs in memory, the design search path, and finding or reading a design.
#ifndef VORN_CORE_VORNDESIGNCATALOG_H
#define VORN_CORE_VORNDESIGNCATALOG_H

#include <vector>

#include "vorn/core/VornString.h"

class VornDesign;

// Reads a design file; installed by the format layer (null: files cannot be read).
using VornDesignFileReader = VornDesign* (*)(const char* path);
void vorn_set_design_file_reader(VornDesignFileReader reader);
// Extensions tried, in order, for a design named without one; a null-terminated list. The format layer
// may install its own list; the default is the library's design extensions.
void vorn_set_design_extensions(const char* const* extensions);
const char* const* vorn_catalog_design_extensions();

class VornDesignCatalog {
public:
    // Builds the built-in schema, then the search path from the environment.
    void initialize();
    // Empties the search path and appends each ";"-separated element once, skipping empty ones.
    void setSearchPath(const char* text);
    const std::vector<VornString>& searchPath() const { return searchPath_; }

    // Designs in memory, in creation order.
    const std::vector<VornDesign*>& designs() const;
    void add(VornDesign* design);
    void remove(VornDesign* design);

    // A design in memory by name (names without a directory part) or by the path it came from. A name
    // with an extension matches a design only when that design carries the same extension.
    VornDesign* findInMemory(const char* nameOrPath) const;
    // The path of the design file, also in `out`; null (out null) when there is none.
    const char* findFile(VornString& out, const char* nameOrPath) const;
    bool exists(const char* nameOrPath) const;
    // The design in memory, else read from its file; null when none. A design asked for while it is
    // being read (a design naming itself, or a cycle) reports message 1067 as an error and gives null.
    VornDesign* findDesign(const char* nameOrPath);
    // For names met inside files: only a plain name (no directory part, no "..") is accepted, and only
    // files on the search path are read.
    VornDesign* findDesignByName(const char* name);
    // Always from its file, even when a design of that name is in memory (a name a user gives is a file
    // to read, not a design the program happens to hold); null when there is no file or it cannot be read.
    VornDesign* readFile(const char* nameOrPath);

private:
    VornDesign* read(const char* path);
    std::vector<VornString> searchPath_;
};

// VORN_DB, or ".;./schemas" when it is not defined. Computed once.
const char* vorn_db_path();
// The schema directory from VORN_SCHEMAS, VORN_RUNTIME (or the registry), VORN; null when none.
const char* vorn_schema_path();
// Forgets the two cached texts (tests that change the environment).
void vorn_path_cache_reset();

#endif
