// The program's start-up table: the schema class groups in order, then hooks, then the object store.
#ifndef MERLO_CLASSES_MERLO_STARTUP_H
#define MERLO_CLASSES_MERLO_STARTUP_H

#include <cstddef>

#include "vorn/core/vorn_startup.h"

// Installs the table: every schema group, then `hooks` (the mesh job manager's, from the layer that
// owns it), then the object store's own steps. Only before the type registry's first use; false after.
bool merlo_startup_install(const VornStartupStep* hooks = nullptr, size_t hookCount = 0);

#endif
