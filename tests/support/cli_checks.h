// Consistency checker of CLI text for tests: record shapes, closed polylines, ascending layers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Reads a CLI text line by line and stops with an assertion failure at the first broken rule it
// meets. Control moves from the header through the geometry section to the ended state, and the
// state decides which records are accepted. Each layer record opens a new summary entry, and the
// settings, polylines and hatches after it are added to that entry. Record values go through one
// comma splitter that reports malformed fields by a flag. Totals that need the whole text are
// compared after the loop.
struct CliLayerSummary {
    double height = 0.0;
    std::vector<int> polyline_points;  // n of each "$$POLYLINE" record, in order
    std::vector<int> hatch_counts;     // n of each "$$HATCHES" record, in order
    std::vector<std::string> settings; // "$$POWER/..", "$$SPEED/..", "$$FOCUS/.." lines, in order
};

struct CliSummary {
    std::vector<std::string> header;  // the eight lines from "$$HEADERSTART" to "$$GEOMETRYSTART"
    // Stays -1 when the header has no such line, which can equal no layer count.
    long header_layers = -1;          // n of "$$LAYERS/n"
    std::vector<CliLayerSummary> layers;
};

namespace cli_checks_detail {

// A bad field clears ok but still adds its value, so the size is always the field count: "1,,2"
// gives 1, 0, 2 with ok false. Empty text gives one bad field, not an empty list.
inline std::vector<double> numbers(const std::string& text, bool& ok)
{
    std::vector<double> values;
    ok = true;
    size_t pos = 0;
    // The bound includes the end so that a trailing comma counts as one more, empty field: "1,"
    // comes back with pos 2 and fails.
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        const std::string field = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char* end = nullptr;
        values.push_back(std::strtod(field.c_str(), &end));
        // An empty field needs its own test, since strtod then leaves end on the terminating zero
        // as it does after a full parse.
        if (field.empty() || *end != '\0')
            ok = false;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return values;
}

}  // namespace cli_checks_detail

// Checks the text and fills the summary. With whole_range, "$$LAYERS" must equal the number of layer
// records (a file written with "-first" / "-last" holds fewer).
inline testing::AssertionResult check_cli_text(const std::string& text, CliSummary* summary = nullptr,
                                               bool whole_range = true)
{
    using cli_checks_detail::numbers;
    CliSummary local;
    CliSummary& s = summary ? *summary : local;
    // A reused summary starts afresh; after a failure it holds what was read before the bad
    // record.
    s = CliSummary();
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    auto failure = [&](const std::string& why) {
        return testing::AssertionFailure() << "line " << line_no << " \"" << line.substr(0, 80) << "\": " << why;
    };
    const char* const kHeadStart = "$$HEADERSTART";
    bool in_header = false, in_geometry = false, ended = false;
    while (std::getline(in, line)) {
        ++line_no;
        if (ended)
            return failure("text after $$GEOMETRYEND");
        if (line_no == 1 && line != kHeadStart)
            return failure("file does not start with $$HEADERSTART");
        if (line == kHeadStart) {
            in_header = true;
        }
        if (in_header) {
            // Stored before the state changes, so "$$GEOMETRYSTART" is itself one of the eight
            // header lines.
            s.header.push_back(line);
            if (line.rfind("$$LAYERS/", 0) == 0)
                s.header_layers = std::strtol(line.c_str() + 9, nullptr, 10);
            if (line == "$$GEOMETRYSTART") {
                in_header = false;
                in_geometry = true;
            }
            continue;
        }
        if (!in_geometry)
            return failure("record outside the geometry section");
        if (line == "$$GEOMETRYEND") {
            ended = true;
            continue;
        }
        const size_t slash = line.find('/');
        const std::string key = line.substr(0, slash);
        // A record without a slash gets empty text, which the number splitter rejects.
        const std::string rest = slash == std::string::npos ? std::string() : line.substr(slash + 1);
        bool ok = false;
        if (key == "$$LAYER") {
            const std::vector<double> v = numbers(rest, ok);
            if (!ok || v.size() != 1)
                return failure("layer record needs one number");
            // The negated comparison refuses equal heights and also a NaN, which strtod can
            // return.
            if (!s.layers.empty() && !(v[0] > s.layers.back().height))
                return failure("layer heights do not ascend");
            s.layers.emplace_back();
            s.layers.back().height = v[0];
            continue;
        }
        if (s.layers.empty())
            return failure("record before the first layer");
        CliLayerSummary& layer = s.layers.back();
        if (key == "$$POWER" || key == "$$SPEED" || key == "$$FOCUS") {
            numbers(rest, ok);
            if (!ok)
                return failure("setting is not a number");
            layer.settings.push_back(line);
        } else if (key == "$$POLYLINE") {
            const std::vector<double> v = numbers(rest, ok);
            if (!ok || v.size() < 3)
                return failure("bad polyline record");
            const size_t n = static_cast<size_t>(v[2]);
            // Two fields, then n, then n coordinate pairs: n = 5 needs 13 values.
            if (v.size() != 3 + 2 * n)
                return failure("polyline field count does not match n");
            // Testing n first guarantees that v[3] and v[4] exist. The comparison is exact: with n
            // = 5, v[11] and v[12] must equal them.
            if (n < 2 || v[3] != v[3 + 2 * (n - 1)] || v[4] != v[4 + 2 * (n - 1)])
                return failure("polyline does not repeat its first point");
            layer.polyline_points.push_back(static_cast<int>(n));
        } else if (key == "$$HATCHES") {
            const std::vector<double> v = numbers(rest, ok);
            if (!ok || v.size() < 2)
                return failure("bad hatches record");
            const size_t n = static_cast<size_t>(v[1]);
            // Four numbers per hatch after two leading fields: n = 3 needs 14 values.
            if (n == 0 || v.size() != 2 + 4 * n)
                return failure("hatch field count does not match n");
            layer.hatch_counts.push_back(static_cast<int>(n));
        } else {
            return failure("unknown record");
        }
    }
    if (!ended)
        return testing::AssertionFailure() << "no $$GEOMETRYEND";
    if (s.header.size() != 8)
        return testing::AssertionFailure() << "header has " << s.header.size() << " lines, not 8";
    if (whole_range && s.header_layers != static_cast<long>(s.layers.size()))
        return testing::AssertionFailure() << "$$LAYERS/" << s.header_layers << " but " << s.layers.size()
                                           << " layer records";
    return testing::AssertionSuccess();
}
