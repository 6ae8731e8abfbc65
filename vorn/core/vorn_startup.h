// The one ordered start-up table of type registrations, run once before any type is used.
#ifndef VORN_CORE_VORN_STARTUP_H
#define VORN_CORE_VORN_STARTUP_H

#include <cstddef>

class VornTypeRegistry;

// One registration step: a named function that registers a group of types or installs a hook.
struct VornStartupStep {
    const char* name;
    void (*run)(VornTypeRegistry& registry);
};

// Installs the program's table (it must list the object store's steps, vorn_core_startup_steps).
// Only before the registry's first use; false (nothing installed) afterwards.
bool vorn_startup_install(const VornStartupStep* steps, size_t count);
template <size_t N>
bool vorn_startup_install(const VornStartupStep (&steps)[N])
{
    return vorn_startup_install(steps, N);
}
// Runs the installed table, or the object store's own steps when none was installed; once.
void vorn_startup_run();
bool vorn_startup_done();

// The object store's steps, in order, for a program table to copy into its own place.
const VornStartupStep* vorn_core_startup_steps(size_t* count);

// Refuses later registrations (message 1065); the environment calls it once ready when the program asked
// (VornEnvironment::closeRegistrationOnStart).
void vorn_type_registration_close();

#endif
