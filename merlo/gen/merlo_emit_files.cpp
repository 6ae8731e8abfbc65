// Assembles the generated files: headers, fixed shards and one registry per group, the step table.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "merlo/gen/merlo_emit.h"

namespace {

// Turns a schema into generated sources, held in memory as a map from path to text, and then
// brings a directory tree up to date with that map. merlo_emit_all builds the layout first, since
// headers, shards and registries look up their classes in it, then runs emitShards and
// emitRegistry per group, emitSteps once and the tables last. The functions that emitRegistry
// defines are declared and listed by emitSteps, so both take the name from merlo_group_ident.
// merlo_write_changed is a separate step that takes the finished map.
std::string shardName(const std::string& group, int i)
{
    char n[16];
    std::snprintf(n, sizeof n, "%02d", i + 1);
    return "merlo/classes/" + group + "/" + group + "_" + n + ".cpp";
}

// The set sorts the paths and drops repeats, so the text does not depend on the order in which
// classes asked for their headers.
std::string includes(const std::set<std::string>& paths)
{
    std::string s;
    for (const std::string& p : paths) s += "#include \"" + p + "\"\n";
    return s;
}

// Classes of the group in name order, dealt out in contiguous runs over the shards.
void emitShards(const MerloSchema& schema, const MerloLayout& layout, const MerloGroup& group, MerloFiles& files)
{
    std::vector<const MerloLayout::Class*> classes;
    for (const auto& [name, c] : layout.classes)
        if (c.group == group.name) classes.push_back(&c);
    // Rounds up so that the shards together hold every class. With 10 classes and 8 shards, per is
    // (10 + 7) / 8 = 2: the first five shards take two classes each and the last three start at
    // 10, past the end.
    size_t per = (classes.size() + kMerloShards - 1) / kMerloShards;
    for (int i = 0; i < kMerloShards; ++i) {
        size_t from = std::min(classes.size(), i * per), to = std::min(classes.size(), (i + 1) * per);
        std::set<std::string> paths{"vorn/core/VornType.h", "vorn/core/vorn_builtin_types.h",
                                    "vorn/core/vorn_type_rows.h"};
        std::string body;
        for (size_t k = from; k < to; ++k) {
            for (const std::string& p : merlo_body_includes(schema, layout, *classes[k])) paths.insert(p);
            body += "\n" + merlo_emit_class_body(schema, layout, *classes[k]);
        }
        std::string text = merlo_banner(schema);
        // An empty run still yields a file with the banner alone, so the number of source files of
        // a group does not change with its class count.
        if (from < to) {
            text += includes(paths);
            text += "\nnamespace {\nconst char kMerloSchema[] = \"" + schema.name + "\";\n}  // namespace\n" + body;
        }
        files[shardName(group.name, i)] = text;
    }
}

void emitRegistry(const MerloSchema& schema, const MerloLayout& layout, const MerloGroup& group, MerloFiles& files)
{
    std::set<std::string> paths{"merlo/classes/merlo_schema_steps.h", "vorn/core/vorn_type_rows.h"};
    std::string rows;
    for (const MerloUnit& u : group.units) {
        if (!u.type.empty()) {
            rows += merlo_emit_registry_row(layout.classes.at("stp_" + u.type), u.type);
            paths.insert(merlo_header_path(layout, "stp_" + u.type));
        }
        for (const std::string& a : u.aggregates) {
            // The layout is keyed by class name, so the aggregate's schema name is first turned
            // into its className. at() throws when the layout has no such class.
            MerloAggregateClass c;
            std::string ignored;
            merlo_aggregate_class(schema, a, c, ignored);
            rows += merlo_emit_registry_row(layout.classes.at(c.className), a);
            paths.insert(merlo_header_path(layout, c.className));
        }
    }
    std::string id = merlo_group_ident(group.name);
    std::string s = merlo_banner(schema) + includes(paths);
    s += "\n// One row per unit's type, then one per aggregate of the unit, in start-up order.\n";
    s += "static constexpr VornTypeRow kRows[] = {\n" + rows + "};\n\n";
    s += "void merlo_register_" + id + "(VornTypeRegistry& registry) { registry.add(kRows); }\n";
    files["merlo/classes/" + group.name + "/" + group.name + "_registry.cpp"] = s;
}

void emitSteps(const MerloSchema& schema, MerloFiles& files)
{
    std::string h = merlo_banner(schema) + "#pragma once\n\n#include <cstddef>\n\n#include \"vorn/core/vorn_startup.h\"\n\n";
    h += "// Registration of one group of schema classes (its units in order).\n";
    std::string c = merlo_banner_with_hash(schema) + "#include \"merlo/classes/merlo_schema_steps.h\"\n\n";
    c += "static constexpr VornStartupStep kSteps[] = {\n";
    for (const MerloGroup& g : schema.groups) {
        h += "void merlo_register_" + merlo_group_ident(g.name) + "(VornTypeRegistry& registry);\n";
        c += "    {\"schema classes: " + g.name + "\", &merlo_register_" + merlo_group_ident(g.name) + "},\n";
    }
    h += "\n// The schema's registration steps, in start-up order.\n";
    h += "const VornStartupStep* merlo_schema_steps(size_t* count);\n";
    c += "};\n\nconst VornStartupStep* merlo_schema_steps(size_t* count)\n{\n";
    c += "    if (count) *count = sizeof kSteps / sizeof kSteps[0];\n    return kSteps;\n}\n";
    files["merlo/classes/merlo_schema_steps.h"] = h;
    files["merlo/classes/merlo_schema_steps.cpp"] = c;
}

}  // namespace

bool merlo_emit_all(const MerloSchema& schema, MerloFiles& files, std::string& error)
{
    MerloLayout layout;
    if (!merlo_build_layout(schema, layout, error)) return false;
    for (const auto& [name, c] : layout.classes)
        files[merlo_header_path(layout, name)] = merlo_emit_class_header(schema, layout, c);
    for (const MerloGroup& g : schema.groups) {
        emitShards(schema, layout, g, files);
        emitRegistry(schema, layout, g, files);
    }
    emitSteps(schema, files);
    // The tables can still fail after the other files are in the map, so files is complete only
    // when this returns true.
    return merlo_emit_tables(schema, files, error);
}

// Returns the number of files rewritten, or -1 at the first one that cannot be written; those
// before it stay changed. Files on disk that the map does not name are not visited.
int merlo_write_changed(const std::string& root, const MerloFiles& files, std::string& error)
{
    namespace fs = std::filesystem;
    int written = 0;
    for (const auto& [path, text] : files) {
        fs::path p = fs::path(root) / path;
        // Both streams are binary, so the comparison and the written bytes match text exactly,
        // with no newline translation. An identical file is left untouched and keeps its
        // modification time.
        std::ifstream in(p, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text) continue;
        }
        std::error_code ec;
        fs::create_directories(p.parent_path(), ec);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        if (!out || !(out << text) || !out.flush()) {
            error = p.string() + ": cannot write";
            return -1;
        }
        ++written;
    }
    return written;
}
