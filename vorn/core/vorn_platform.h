// Platform queries: the registry stand-in, the process id and the clock.
#ifndef VORN_CORE_VORN_PLATFORM_H
#define VORN_CORE_VORN_PLATFORM_H

#include <cstdint>

#include "vorn/core/VornString.h"

enum class VornRegistryRoot { CurrentUser, LocalMachine };

// String value of a registry key. There is no registry here: always "no key" (null, out null),
// so the runtime directory comes from VORN_RUNTIME alone.
const char* vorn_registry_string(VornString& out, VornRegistryRoot root, const char* subKey, const char* valueName);
// Id of the running process.
uint32_t vorn_process_id();
// Whole seconds since 1970-01-01 UTC.
int64_t vorn_clock_seconds();

#endif
