// Rebuilds dictionary designs from compiled-in tables in two passes, each object under its fixed OID.
#ifndef MERLO_MERLO_EMBEDDED_LOADER_H
#define MERLO_MERLO_EMBEDDED_LOADER_H

#include <cstdint>
#include <vector>

#include "merlo/classes/merlo_schema_tables.h"

class VornDesign;
class VornDomain;
class VornObject;

// Slot k (1 to 43) of the built-in domains; slot 0 stays empty.
struct MerloBuiltinDomains {
    VornDomain* slot[44] = {};
};

// State of one load: a design per schema and whether it was found in memory, one handle per object row.
struct MerloEmbeddedLoad {
    const MerloEmbeddedTables* tables = nullptr;
    MerloBuiltinDomains builtins;
    std::vector<VornDesign*> designs;
    std::vector<bool> reused;
    std::vector<VornObject*> handles;
};

// Fills the built-in slots from the registered types; a type without a domain leaves its slot empty.
void merlo_embedded_builtin_types(MerloBuiltinDomains& builtins);
// The OID of a row: the block of the prefix (made when new) or'ed with the serial. A prefix without a
// block is fatal (exit status 3 when the fatal report returns).
uint32_t merlo_embedded_oid(const MerloEmbeddedTables& tables, int16_t prefix, uint16_t serial);
void merlo_embedded_create_objects(MerloEmbeddedLoad& load, VornDesign* design, uint32_t first, uint32_t end);
void merlo_embedded_find_objects(MerloEmbeddedLoad& load, VornDesign* design, uint32_t first, uint32_t end);
// Applies the reference rows whose owner lies in [first, end).
void merlo_embedded_fill_values(MerloEmbeddedLoad& load, uint32_t first, uint32_t end);
// Creates (or finds, for a reused design), fills and activates the schemas of the given pass.
void merlo_embedded_schema_pass(MerloEmbeddedLoad& load, uint32_t pass);
// Builds every schema of the tables (a design already in memory is reused, with a notice), then gives
// the new designs their short names. The designs in schema-table order.
std::vector<VornDesign*> merlo_embedded_load(const MerloEmbeddedTables& tables);

#endif
