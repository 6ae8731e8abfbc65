// merlo_gen: writes the schema classes from the merged schema data file and its registration table.
#include <cstdio>
#include <string>

#include "merlo/gen/merlo_emit.h"
#include "merlo/gen/merlo_schema_reader.h"

// Reads the schema into memory, emits every output file from it and hands the result to the
// writer, so the output root is touched only after reading and emitting have both succeeded.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: merlo_gen <schema.exp> <schema.units> <output root>\n");
        return 2;
    }
    MerloSchema schema;
    MerloFiles files;
    std::string error;
    if (!merlo_read_schema_files(argv[1], argv[2], schema, error) || !merlo_emit_all(schema, files, error)) {
        std::fprintf(stderr, "merlo_gen: %s\n", error.c_str());
        return 1;
    }
    int written = merlo_write_changed(argv[3], files, error);
    // Zero is a normal result here; only a negative count means failure.
    if (written < 0) {
        std::fprintf(stderr, "merlo_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("merlo_gen: %zu files, %d rewritten\n", files.size(), written);
    return 0;
}
