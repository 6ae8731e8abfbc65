// Consistency checks of a read schema: every name defined, every type registered once, fields spellable.
#ifndef MERLO_GEN_MERLO_SCHEMA_CHECK_H
#define MERLO_GEN_MERLO_SCHEMA_CHECK_H

#include <string>

#include "merlo/gen/merlo_schema_model.h"

// False with "file:line: what" for the first fault found.
bool merlo_schema_check(const MerloSchema& schema, std::string& error);

#endif
