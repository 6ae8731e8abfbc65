// The program's one ordered start-up table: schema classes, format layer, reader, mesh layer, store.
#pragma once

// Runs once, before anything else of the libraries is used: the start-up table (every schema class
// group, then the format layer, the exchange-file reader and writer, the mesh job manager and the two faceting
// algorithms, then the object store's own steps), the format table and the library environment.
// The schema library itself (merlo_init) is set up later by main, at its own step.
void plydrum_startup();
