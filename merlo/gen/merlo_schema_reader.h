// Reading the schema data file (EXPRESS-like notation) and its registration table into the model.
#ifndef MERLO_GEN_MERLO_SCHEMA_READER_H
#define MERLO_GEN_MERLO_SCHEMA_READER_H

#include <string>

#include "merlo/gen/merlo_schema_model.h"

// Parses the texts; on failure answers false with "name:line: what" in error.
bool merlo_read_schema_text(const std::string& dataText, const std::string& dataName, const std::string& unitsText,
                            const std::string& unitsName, MerloSchema& schema, std::string& error);
// Reads both files, records the data file's name and the hash of both for the generated banner, then
// parses, indexes and checks the schema.
bool merlo_read_schema_files(const std::string& dataPath, const std::string& unitsPath, MerloSchema& schema,
                             std::string& error);

#endif
