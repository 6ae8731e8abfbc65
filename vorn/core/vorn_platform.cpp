// Platform queries on Linux: no registry, getpid and the C clock.
#include "vorn/core/vorn_platform.h"

#include <ctime>

#include <unistd.h>

const char* vorn_registry_string(VornString& out, VornRegistryRoot, const char*, const char*)
{
    out.release();
    return nullptr;
}

uint32_t vorn_process_id() { return static_cast<uint32_t>(getpid()); }

int64_t vorn_clock_seconds() { return static_cast<int64_t>(std::time(nullptr)); }
