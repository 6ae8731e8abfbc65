// The library environment: lazy start, default design, built-in schema, catalog and schema generation.
#include "vorn/core/VornEnvironment.h"

#include <cstdarg>
#include <cstring>

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignCatalog.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/VornReference.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_startup.h"
#include "vorn/core/vorn_text.h"

namespace {

// Starts the library on first use and hands out what that start creates: the mutex, the design
// catalog and the default design. This state moves from kNotStarted through kStarting to kReady
// and is never set back, so the start runs once. Accessors that depend on it go through
// ensureStarted. Schema generation then turns registered types into domains of a design. The
// message functions go straight to the error reporter without starting anything, which lets the
// start itself print.
int32_t g_state = VornEnvironment::kNotStarted;
VornDesign* g_builtinSchema = nullptr;
VornDesignCatalog* g_catalog = nullptr;  // lives until the process ends
VornMutex g_mutex = nullptr;
bool g_closeRegistration = false;

const char* const kBanner[] = {
    "plydrum object library",
    "Vorn 3.0",
    "",
    "Licensed for use with plydrum.",
    "No warranty of any kind is given.",
};

// Does nothing in kStarting, so accessors called from inside the start don't recurse into it, but
// they may see objects that aren't created yet.
void ensureStarted()
{
    if (g_state == VornEnvironment::kNotStarted) VornEnvironment::initialize();
}

// Domain of a type inside the schema being generated, else the type's own domain.
VornDomain* domainFor(VornDesign* design, VornTypePtr* handle)
{
    // Null for an unresolved handle, and callers then skip that link. An object of the same name
    // that isn't a domain fails the cast and falls through to the type's own domain.
    VornType* t = vorn_type_get(handle);
    if (!t) return nullptr;
    if (auto* d = dynamic_cast<VornDomain*>(design->findObject(t->name()))) return d;
    return vorn_type_domain(handle);
}

// A type without a schema name matches nothing, so it is left out of generated schemas.
bool inSchema(const VornType* t, const char* name) { return t->schema() && std::strcmp(t->schema(), name) == 0; }

// Consumes args; the caller keeps the matching va_start and va_end.
void reportSeverity(uint32_t severity, const char* format, va_list args)
{
    VornErrorReporter* reporter = vorn_error_reporter();
    reporter->reportSeverity(vorn_errors(), 1, severity, format, args);
}

}  // namespace

void VornEnvironment::initialize()
{
    if (g_state != kNotStarted) return;
    if (vorn_mutex_init(&g_mutex, VORN_MUTEX_RECURSIVE) != VORN_THREAD_OK || !g_mutex)
        vorn_fatal(vorn_errors(), "Mutex initialization failed.");
    // Set before the steps below, since one that comes back through ensureStarted would otherwise
    // run initialize again.
    g_state = kStarting;
    vorn_print_banner();
    vorn_type_get(&VornObject::s_type);  // completes every registered type
    vorn_type_get(&VornReference::s_type);
    vorn_oid_index();
    if (!g_catalog) {
        g_catalog = new VornDesignCatalog();
        g_catalog->initialize();
    }
    // The finder dereferences the catalog with no null check, so it is installed only after the
    // catalog exists.
    vorn_set_design_finder([](const char* name) { return g_catalog->findDesignByName(name); });
    vorn_set_default_design(new VornDesign("unnamed"));
    g_state = kReady;
    if (g_closeRegistration) vorn_type_registration_close();
}

// Works at whatever moment it is called: before or during the start the flag is picked up at the
// end of initialize, and once ready the registration closes here.
void VornEnvironment::closeRegistrationOnStart()
{
    g_closeRegistration = true;
    if (g_state == kReady) vorn_type_registration_close();
}

bool VornEnvironment::isInitialized() { return g_state == kReady; }
int32_t VornEnvironment::state() { return g_state; }

VornDesign* VornEnvironment::defaultDesign()
{
    ensureStarted();
    return vorn_default_design();
}

VornDesign* VornEnvironment::builtinSchema()
{
    ensureStarted();
    return g_builtinSchema;
}

void VornEnvironment::setBuiltinSchema(VornDesign* design) { g_builtinSchema = design; }

VornDesignCatalog* VornEnvironment::designCatalog()
{
    ensureStarted();
    return g_catalog;
}

const std::vector<VornDesign*>& VornEnvironment::designs()
{
    ensureStarted();
    return vorn_designs_in_memory();
}

VornDesign* VornEnvironment::findDesign(const char* nameOrPath)
{
    ensureStarted();
    // The catalog is still null while the start completes the types, hence the check.
    return g_catalog ? g_catalog->findDesign(nameOrPath) : nullptr;
}

VornDesign* VornEnvironment::findDesignInMemory(const char* nameOrPath)
{
    ensureStarted();
    return g_catalog ? g_catalog->findInMemory(nameOrPath) : nullptr;
}

// The new design also becomes the default one, so later defaultDesign calls return it.
VornDesign* VornEnvironment::newDesign(const char* name, VornDesign* schema)
{
    ensureStarted();
    auto* design = new VornDesign(name, schema);
    vorn_set_default_design(design);
    return design;
}

// Works in passes: create a domain for each type of the schema that has none, link them, mark
// them, then activate them. A design already in memory is reused and its existing domains stay
// untouched, so a second run only adds domains for types that lack one.
VornDesign* VornEnvironment::generateSchema(const char* name, bool save)
{
    if (!name) {
        vorn_report_code(vorn_errors(), 1033);
        return nullptr;
    }
    ensureStarted();
    VornDesign* design = g_catalog ? g_catalog->findInMemory(name) : nullptr;
    if (!design) {
        VornString file;
        bool onPath = g_catalog && g_catalog->findFile(file, name);
        design = new VornDesign(name, g_builtinSchema);
        // A file found on the path changes only the message, 1032 instead of 1034; its content
        // isn't loaded here and the design starts out new.
        vorn_report_code(vorn_errors(), onPath ? 1032 : 1034, name);
    }
    VornTypeRegistry& registry = vorn_type_registry();
    bool builtin = std::strcmp(name, "divazizu3_0") == 0;
    std::vector<std::pair<VornType*, VornDomain*>> made;
    for (size_t i = 0; i < registry.typeCount(); ++i) {
        VornType* t = registry.typeAt(i);
        if (!inSchema(t, name)) continue;
        auto* d = dynamic_cast<VornDomain*>(design->findObject(t->name()));
        if (!d) {
            if (!t->oid() && builtin) vorn_report_code(vorn_errors(), 1052, t->name());
            if (!builtin) vorn_report_code(vorn_errors(), 1031, name, t->name());
            d = VornDomain::make(design, t->name());
            if (!d) continue;
            // Set directly from the type, because a domain with kind 0 would have it computed from
            // its first supertype.
            d->kind_ = t->nodeType();
            d->complex = t->isComplex() ? 1 : 0;
            // Built-in domains carry their type's fixed identifier (null-prefix block), so references
            // to them read the same in every file.
            if (builtin && t->oid()) {
                d->setOID(t->oid());
                vorn_oid_index()->setObject(t->oid(), design, d);
            }
            // The schema's domain describes the type from now on, unless the type's objects already live
            // under a domain of some design (the built-in types: their domains are in use everywhere).
            VornDomain* bound = t->boundDomain();
            if (!builtin && bound && !vorn_object_design(bound)) t->bindDomain(d);
            // Only domains created in this run are collected, so the later passes leave the ones
            // found in the design alone.
            made.emplace_back(t, d);
        }
    }
    // Linking waits until all new domains exist. If A has supertype B and B is registered after A,
    // a single pass would not find B in the design and would link A to the domain bound to B's
    // type instead.
    for (auto& [t, d] : made) {
        for (VornTypeSuper* s : t->dictSupers())
            if (VornDomain* super = domainFor(design, s->super)) d->addSuper(super);
        // Enumerations get their supertypes but no attributes.
        if (t->nodeType() == kVornNodeEnum) continue;
        for (size_t i = 0; i < t->declaredCount(); ++i)
            if (VornDomain* value = domainFor(design, t->declared(i).type)) d->addAttribute(t->declared(i).name, value);
    }
    // Marking and activation come after linking because an active domain refuses addSuper and
    // addAttribute with message 1023.
    for (auto& [t, d] : made) {
        (void)t;
        d->markForActivation();
    }
    for (auto& [t, d] : made) {
        (void)t;
        d->activate();
    }
    if (save) design->save();
    return design;
}

bool VornEnvironment::oidText(uint32_t oid, char* out)
{
    ensureStarted();
    // A null buffer gives false before the index is asked.
    return out && vorn_oid_index()->oidText(oid, out);
}

bool VornEnvironment::oidFromText(const char* text, uint32_t* oid)
{
    ensureStarted();
    return vorn_oid_index()->fromText(text, oid);
}

VornErrorReporter* VornEnvironment::errorTrace() { return vorn_error_reporter(); }

VornMutex VornEnvironment::mutex()
{
    ensureStarted();
    // Created before the state leaves kNotStarted, so it exists even for calls made during the
    // start. It is recursive: a thread holding it may lock it again.
    return g_mutex;
}

void VornEnvironment::message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportSeverity(VORN_SEV_PLAIN, format, args);
    va_end(args);
}

void VornEnvironment::warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportSeverity(VORN_SEV_WARNING, format, args);
    va_end(args);
}

void VornEnvironment::error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportSeverity(VORN_SEV_ERROR, format, args);
    va_end(args);
}

void vorn_print_banner()
{
    VornErrorReporter* reporter = vorn_error_reporter();
    // The null location applies to the banner lines only; popLocation at the end must stay paired
    // with this push.
    reporter->pushLocation(nullptr);
    char line[128];
    // One buffer serves all lines, as each is printed before the next overwrites it. Its 128
    // characters leave room beyond the width of 80.
    for (const char* text : kBanner) VornEnvironment::message("%s", vorn_str_center(line, text, 80));
    VornEnvironment::message("%s", " ");
    VornEnvironment::message("%s", vorn_str_center(line, "-----------------------------------------", 80));
    reporter->popLocation();
}
