// VornEnvironment: the library's shared state (current design, built-in schema, catalog), started lazily.
#ifndef VORN_CORE_VORNENVIRONMENT_H
#define VORN_CORE_VORNENVIRONMENT_H

#include <cstdint>
#include <vector>

#include "vorn/core/VornThread.h"

class VornDesign;
class VornDesignCatalog;
class VornErrorReporter;

class VornEnvironment {
public:
    enum : int32_t { kNotStarted = 0, kStarting = 2, kReady = 3 };

    // Starts the environment once: banner, type completion, catalog with the built-in schema and search
    // path, the default design "unnamed". Does nothing while starting or when ready.
    static void initialize();
    static bool isInitialized();
    static int32_t state();

    static VornDesign* defaultDesign();
    static VornDesign* builtinSchema();
    static void setBuiltinSchema(VornDesign* design);
    static VornDesignCatalog* designCatalog();
    static const std::vector<VornDesign*>& designs();
    static VornDesign* findDesign(const char* nameOrPath);
    static VornDesign* findDesignInMemory(const char* nameOrPath);
    // A new design that becomes the default design.
    static VornDesign* newDesign(const char* name, VornDesign* schema);
    // Finds or creates the schema design `name` and builds its dictionary from the types registered in
    // that schema; saved when `save` is set. Null (message 1033) for a null name.
    static VornDesign* generateSchema(const char* name, bool save);
    // Made on first use; does not start the environment.
    static VornErrorReporter* errorTrace();
    static VornMutex mutex();

    // Text form of a composite object identifier ("0x" + 40 hex digits, kVornOIDTextSize bytes with its
    // zero); false when the identifier's block is unknown.
    static bool oidText(uint32_t oid, char* out);
    // Parses the text form, entering its prefix into the index when new; false when it does not parse.
    static bool oidFromText(const char* text, uint32_t* oid);

    // Asks that type registration be refused (message 1065) once the environment is ready; at once when it
    // already is. Programs call it before first use; test programs that register classes late do not.
    static void closeRegistrationOnStart();

    // Ad-hoc messages of the general context (severity 0, 2, 3); they do not start the environment.
    static void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// Prints the product banner as plain messages of the general context, without location prefix.
void vorn_print_banner();
// Builds the built-in dictionary schema "divazizu3_0" with its alias names (once).
VornDesign* vorn_builtin_schema_create();

#endif
