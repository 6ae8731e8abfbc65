// Defaults of the parameter record, the option table and the command-line parser.
#include "app/CliParams.h"

#include "app/cli_units.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

void init_cli_params(CliParams& params)
{
    params.length = 20.0;
    params.width = 30.0;
    params.theta = 0.0;
    params.hatch = 0.12;
    params.stripe_overlap = 0.12;
    params.offset_hatch = 0.14;
    params.offset1 = 0.08;
    params.offset2 = 0.16;
    params.layer_thickness = 0.05;
    params.layer_count = kCliNoLayer;
    params.polyline = 1;
    params.fill_pattern = kFillStripe;
    params.hatch_pass = {1000.0, 250.0, kCliUnset};
    params.contour1_pass = {300.0, 90.0, kCliUnset};
    params.contour2_pass = {300.0, 80.0, kCliUnset};
    params.init_rot = 0.0;
    params.rot = 45.0;
    params.scale = 1.0;
    params.int_coords = 0;
    params.unit = kUnitMillimetre;
    params.use_part_unit = 0;
    params.gp = 0;
    params.quick = 0;
}

void reset_cli_params(CliParams& params)
{
    init_cli_params(params);
}

namespace {

enum class ValueKind { kNone, kDouble, kUInt, kText };

struct OptionValue {
    double real = 0.0;
    uint32_t whole = 0;
    const char* text = nullptr;
};

// console: the option's console line, if it has one, is appended there.
using ApplyOption = void (*)(CliParams&, RunOptions&, const OptionValue&, std::string& console);

// "name=%g" and a newline.
std::string console_value(const char* name, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s=%g\n", name, value);
    return text;
}

struct OptionRow {
    const char* name;
    ValueKind kind;
    ApplyOption apply;
};

#define PD_SET(expr) [](CliParams& p, RunOptions& r, const OptionValue& v, std::string& c) { \
        (void)p; (void)r; (void)v; (void)c; expr; }

// Tried in this order; names are whole and case-sensitive.
const OptionRow kOptions[] = {
    {"-clear", ValueKind::kNone, PD_SET(reset_cli_params(p))},
    {"-polyline", ValueKind::kNone, PD_SET(p.polyline = 1)},
    {"-nopolyline", ValueKind::kNone, PD_SET(p.polyline = 0)},
    {"-chess", ValueKind::kNone, PD_SET(p.fill_pattern = kFillChess)},
    {"-rect", ValueKind::kNone, PD_SET(p.fill_pattern = kFillChess)},
    {"-stripe", ValueKind::kNone, PD_SET(p.fill_pattern = kFillStripe)},
    {"-tol", ValueKind::kDouble, PD_SET(r.abs_tolerance = v.real)},
    {"-ftol", ValueKind::kDouble, PD_SET(r.rel_tolerance = v.real)},
    {"-coarse", ValueKind::kNone, PD_SET(r.rel_tolerance = 0.002)},
    {"-o", ValueKind::kText, PD_SET(r.output_path = v.text)},
    {"-unit", ValueKind::kText, nullptr},  // looked up and checked by the parser
    {"-scale", ValueKind::kDouble, PD_SET(p.scale = v.real)},
    {"-offset1", ValueKind::kDouble, PD_SET(p.offset1 = v.real)},
    {"-offset2", ValueKind::kDouble, PD_SET(p.offset2 = v.real)},
    {"-offset-hatch", ValueKind::kDouble, PD_SET(p.offset_hatch = v.real)},
    {"-speed-hatch", ValueKind::kDouble, PD_SET(p.hatch_pass.speed = v.real)},
    {"-speed-contour1", ValueKind::kDouble, PD_SET(p.contour1_pass.speed = v.real)},
    {"-speed-contour2", ValueKind::kDouble, PD_SET(p.contour2_pass.speed = v.real)},
    {"-power-hatch", ValueKind::kDouble, PD_SET(p.hatch_pass.power = v.real)},
    {"-power-contour1", ValueKind::kDouble, PD_SET(p.contour1_pass.power = v.real)},
    {"-power-contour2", ValueKind::kDouble, PD_SET(p.contour2_pass.power = v.real)},
    {"-focus-hatch", ValueKind::kDouble, PD_SET(p.hatch_pass.focus = v.real)},
    {"-focus-contour1", ValueKind::kDouble, PD_SET(p.contour1_pass.focus = v.real)},
    {"-focus-contour2", ValueKind::kDouble, PD_SET(p.contour2_pass.focus = v.real)},
    {"-layer_thickness", ValueKind::kDouble, PD_SET(p.layer_thickness = v.real)},
    {"-layer", ValueKind::kDouble, PD_SET(p.layer_thickness = v.real)},
    // A layer count stands in for the thickness (which would otherwise leave it unused) until a
    // later -layer.
    {"-layer_count", ValueKind::kUInt, PD_SET(p.layer_count = v.whole; p.layer_thickness = kCliUnset)},
    {"-layer-count", ValueKind::kUInt, PD_SET(p.layer_count = v.whole; p.layer_thickness = kCliUnset)},
    {"-length", ValueKind::kDouble, PD_SET(p.length = v.real)},
    {"-width", ValueKind::kDouble, PD_SET(p.width = v.real)},
    {"-stripe-overlap", ValueKind::kDouble, PD_SET(p.stripe_overlap = v.real)},
    {"-theta", ValueKind::kDouble, PD_SET(p.theta = v.real)},
    {"-layer-rot", ValueKind::kDouble, PD_SET(p.rot = v.real; c += console_value("rot", p.rot))},
    {"-rot", ValueKind::kDouble, PD_SET(p.rot = v.real; c += console_value("rot", p.rot))},
    {"-init-rot", ValueKind::kDouble, PD_SET(p.init_rot = v.real; c += console_value("init_rot", p.init_rot))},
    {"-hatch", ValueKind::kDouble, PD_SET(p.hatch = v.real)},
    {"-first", ValueKind::kUInt, PD_SET(r.first_layer = v.whole)},
    {"-last", ValueKind::kUInt, PD_SET(r.last_layer = v.whole)},
    {"-int", ValueKind::kNone, PD_SET(p.int_coords = 1)},
    {"-quick", ValueKind::kNone, PD_SET(p.quick = 1)},
    {"-simple", ValueKind::kNone, PD_SET(r.simple = true)},
    {"-use-part-unit", ValueKind::kNone, PD_SET(p.use_part_unit = 1)},
    {"-no-part-unit", ValueKind::kNone, PD_SET(p.use_part_unit = 0)},
    {"-noint", ValueKind::kNone, PD_SET(p.scale = 1.0; p.int_coords = 0)},
    {"-max-size", ValueKind::kDouble, PD_SET(r.max_cli_gb = v.real)},
    {"-gp", ValueKind::kNone, PD_SET(p.gp = 1)},
    {"-nogp", ValueKind::kNone, PD_SET(p.gp = 0)},
};

#undef PD_SET

const OptionRow* find_option(const char* arg)
{
    for (const OptionRow& row : kOptions) {
        if (std::strcmp(row.name, arg) == 0)
            return &row;
    }
    return nullptr;
}

// How a value's text read: a number, not one, or one beyond what the option can hold.
enum class ValueRead { kOk, kNotNumber, kTooLarge, kTooSmall };

// A decimal number, the whole text: an optional sign, digits with an optional point, an optional
// exponent. strtod alone would also take "0x10" as 16, "inf", "nan" and leading blanks, and
// "0.05mm" would be read as 0.05 or silently ignored.
bool decimal_text(const char* text)
{
    const char* c = text;
    if (*c == '+' || *c == '-')
        ++c;
    bool digits = false;
    for (; *c >= '0' && *c <= '9'; ++c)
        digits = true;
    if (*c == '.') {
        for (++c; *c >= '0' && *c <= '9'; ++c)
            digits = true;
    }
    if (!digits)
        return false;
    if (*c == 'e' || *c == 'E') {
        ++c;
        if (*c == '+' || *c == '-')
            ++c;
        if (*c < '0' || *c > '9')
            return false;
        while (*c >= '0' && *c <= '9')
            ++c;
    }
    return *c == '\0';
}

// Numbers beyond the reals are too large; those so near 0 that they read as 0 too small (a value
// that reads as a tiny real below the normal range is kept as that).
ValueRead read_real(const char* text, double& out)
{
    if (!decimal_text(text))
        return ValueRead::kNotNumber;
    errno = 0;
    const double value = std::strtod(text, nullptr);
    if (!std::isfinite(value))
        return ValueRead::kTooLarge;
    if (errno == ERANGE && value == 0.0)
        return ValueRead::kTooSmall;
    out = value;
    return ValueRead::kOk;
}

// Digits only (an optional '+'): "%u" would turn "-1" into 4294967295. Counted past 32 bits as too
// large, however many digits follow.
ValueRead read_whole(const char* text, uint32_t& out)
{
    if (*text == '+')
        ++text;
    if (*text == '\0')
        return ValueRead::kNotNumber;
    uint64_t value = 0;
    bool over = false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return ValueRead::kNotNumber;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > 0xFFFFFFFFull) {
            over = true;
            value = 0xFFFFFFFFull + 1;
        }
    }
    if (over)
        return ValueRead::kTooLarge;
    out = static_cast<uint32_t>(value);
    return ValueRead::kOk;
}

std::string bad_value(const char* option, const char* text, const char* expected)
{
    return std::string("Bad value for ") + option + ": \"" + text + "\" is not " + expected;
}

// The refusal of a value that did not read: `named` is what it was given for and its text quoted
// ("Bad value for -layer: \"abc\""), `expected` what it must be, `largest` the most it may be ("" for
// a real, whose largest is no number a user types).
std::string unread_value(const std::string& named, ValueRead read, const char* expected, const char* largest)
{
    if (read == ValueRead::kTooLarge)
        return named + " is too large" + (*largest ? std::string(" (at most ") + largest + ")" : std::string());
    if (read == ValueRead::kTooSmall)
        return named + " is too small: it reads as 0";
    return named + " is not " + expected;
}

std::string quoted_value(const char* option, const char* text)
{
    return std::string("Bad value for ") + option + ": \"" + text + "\"";
}

std::string must_be(const char* what, const char* rule, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    return std::string(what) + " must be " + rule + ", not " + buf;
}

// The command line after the program name, as parse_command_line takes it; console lines to consoleLines.
CliParseStatus parse_arguments(int argc, const char* const* argv, CliParams& params, RunOptions& run,
                               std::string& message, std::string& consoleLines);

}  // namespace

CliParseStatus parse_command_line(int argc, const char* const* argv, CliParams& params, RunOptions& run,
                                  std::string& message, std::FILE* console)
{
    message.clear();
    if (argc < 2)
        return CliParseStatus::kUsage;
    // The options' console lines, shown once every value has been checked: a run refused for a value
    // does not first echo the values it refuses.
    std::string consoleLines;
    const CliParseStatus status = parse_arguments(argc, argv, params, run, message, consoleLines);
    if (status == CliParseStatus::kOk && console) std::fputs(consoleLines.c_str(), console);
    return status;
}

namespace {

CliParseStatus parse_arguments(int argc, const char* const* argv, CliParams& params, RunOptions& run,
                               std::string& message, std::string& consoleLines)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            if (run.file_name.empty()) {
                run.file_name = arg;
                continue;
            }
            uint32_t id = 0;
            if (const ValueRead read = read_whole(arg, id); read != ValueRead::kOk) {
                message = unread_value(std::string("Bad entity id: \"") + arg + "\"", read, "a whole number", "4294967295");
                return CliParseStatus::kError;
            }
            run.entity_ids.push_back(id);
            continue;
        }

        const OptionRow* row = find_option(arg);
        if (!row) {
            message = std::string("Unknown paramter: ") + arg;
            return CliParseStatus::kUsage;
        }
        OptionValue value;
        if (row->kind != ValueKind::kNone) {
            if (i + 1 >= argc) {
                message = std::string("Missing value for ") + arg;
                return CliParseStatus::kUsage;
            }
            const char* text = argv[++i];
            value.text = text;
            const ValueRead read = row->kind == ValueKind::kDouble ? read_real(text, value.real)
                                   : row->kind == ValueKind::kUInt ? read_whole(text, value.whole)
                                                                   : ValueRead::kOk;
            if (read != ValueRead::kOk) {
                const bool real = row->kind == ValueKind::kDouble;
                message = unread_value(quoted_value(arg, text), read, real ? "a number" : "a whole number",
                                       real ? "" : "4294967294");
                return CliParseStatus::kError;
            }
            // An empty name is no file: without this it would read as "-o not given".
            if (row->kind == ValueKind::kText && !*text && std::strcmp(arg, "-o") == 0) {
                message = bad_value(arg, text, "a file name");
                return CliParseStatus::kError;
            }
            // The largest whole number marks a layer or count as unset: taken as given it would read as
            // no count at all, or as the layers' end.
            if (row->kind == ValueKind::kUInt && value.whole == kCliNoLayer) {
                message = bad_value(arg, text, "below 4294967295");
                return CliParseStatus::kError;
            }
        }
        if (row->apply) {
            row->apply(params, run, value, consoleLines);
            continue;
        }
        // "-unit": the parameters are converted from this unit, so it must be a known length unit.
        const int32_t unit = cli_length_unit(value.text);
        if (unit <= 0) {
            message = bad_value(arg, value.text, "a known length unit");
            return CliParseStatus::kError;
        }
        params.unit = unit;
    }

    if (!check_cli_params(params, message))
        return CliParseStatus::kError;
    // A relative chord tolerance of 0 would facet without end; 0 as the absolute one means "derive it".
    if (run.rel_tolerance != kCliUnset && !(run.rel_tolerance > 0.0)) {
        message = must_be("Relative faceting tolerance", "a positive number", run.rel_tolerance);
        return CliParseStatus::kError;
    }
    if (run.abs_tolerance < 0.0) {
        message = must_be("Faceting tolerance", "zero or positive", run.abs_tolerance);
        return CliParseStatus::kError;
    }
    if (!(run.max_cli_gb > 0.0)) {
        message = must_be("The largest CLI file size (-max-size)", "a positive number of GB", run.max_cli_gb);
        return CliParseStatus::kError;
    }
    // The last layer is exclusive: a range that ends where it starts would write no layer at all.
    const uint32_t first = run.first_layer == kCliNoLayer ? 0 : run.first_layer;
    if (run.last_layer != kCliNoLayer && run.last_layer <= first) {
        message = "No layer between -first " + std::to_string(first) + " and -last " + std::to_string(run.last_layer) +
                  ": the last layer is not written, so -last must be above -first";
        return CliParseStatus::kError;
    }
    return CliParseStatus::kOk;
}

}  // namespace

bool check_cli_params(const CliParams& params, std::string& message)
{
    message.clear();
    // The layer count is used only when the thickness is the unset marker.
    if (params.layer_thickness == kCliUnset) {
        if (params.layer_count == 0)
            message = must_be("Layer count", "a positive number", 0);
        else if (params.layer_count == kCliNoLayer)
            message = "A layer count is needed when the layer thickness is unset";
    } else if (!(params.layer_thickness > 0.0)) {
        message = must_be("Layer thickness", "a positive number", params.layer_thickness);
    }
    // The header states 1 / scale millimetres per unit, so that must be a number too.
    if (message.empty() && !(params.scale > 0.0 && std::isfinite(1.0 / params.scale)))
        message = must_be("Scale", "a positive number", params.scale);
    const bool fills = params.fill_pattern == kFillChess || params.fill_pattern == kFillStripe;
    if (message.empty() && fills && !(params.hatch > 0.0))
        message = must_be("Hatch spacing", "a positive number", params.hatch);
    if (message.empty() && params.fill_pattern == kFillChess) {
        if (!(params.length > 0.0))
            message = must_be("Cell length", "a positive number", params.length);
        else if (!(params.width > 0.0))
            message = must_be("Cell width", "a positive number", params.width);
    }
    if (message.empty() && params.fill_pattern == kFillStripe && !(params.width - params.stripe_overlap > 0.0))
        message = must_be("Stripe step (width - overlap)", "a positive number", params.width - params.stripe_overlap);
    // Stripes set farther apart than their width leave unhatched gaps between them.
    if (message.empty() && params.fill_pattern == kFillStripe && !(params.stripe_overlap >= 0.0))
        message = must_be("Stripe overlap", "zero or positive", params.stripe_overlap);
    // One turn either way reaches every direction; beyond that the multiples taken per layer (or per
    // cell) lose their precision, and overflow to no angle at all.
    const struct {
        double value;
        const char* name;
        bool used;
    } angles[] = {{params.rot, "Layer rotation", true},
                  {params.init_rot, "Initial rotation", true},
                  {params.theta, "Cell rotation", params.fill_pattern == kFillChess}};
    for (const auto& a : angles) {
        if (message.empty() && a.used && !(std::fabs(a.value) <= 360.0))
            message = must_be(a.name, "between -360 and 360 degrees", a.value);
    }
    // An offset beyond the largest build moves the contours or the hatched region farther than any
    // part reaches: outwards it asks for hatching metres of empty powder.
    double mm_per_unit = cli_unit_factor(params.unit, kUnitMillimetre);
    if (!(mm_per_unit > 0.0) || mm_per_unit == kCliUnset)
        mm_per_unit = 1.0;
    const double largest_offset = kMaxPartExtentMm / mm_per_unit;
    const struct {
        double value;
        const char* name;
    } offsets[] = {{params.offset1, "Contour 1 offset"},
                   {params.offset2, "Contour 2 offset"},
                   {params.offset_hatch, "Hatch offset"}};
    for (const auto& o : offsets) {
        if (message.empty() && !(std::fabs(o.value) <= largest_offset)) {
            char rule[96];
            std::snprintf(rule, sizeof rule, "within %g either way (the largest build, %g mm)", largest_offset,
                          kMaxPartExtentMm);
            message = must_be(o.name, rule, o.value);
        }
    }
    // A pass the machine cannot run: the scan moving backwards or standing, the laser below off.
    const struct {
        const CliPass& pass;
        const char* speed;
        const char* power;
    } passes[] = {{params.hatch_pass, "Hatch speed", "Hatch power"},
                  {params.contour1_pass, "Contour 1 speed", "Contour 1 power"},
                  {params.contour2_pass, "Contour 2 speed", "Contour 2 power"}};
    for (const auto& p : passes) {
        if (message.empty() && !(p.pass.speed > 0.0))
            message = must_be(p.speed, "a positive number", p.pass.speed);
        if (message.empty() && !(p.pass.power >= 0.0))
            message = must_be(p.power, "zero or positive", p.pass.power);
    }
    return message.empty();
}

void write_usage(std::FILE* out)
{
    static const char* const kLines[] = {
        "usage: plydrum <stpfile> [eid] [options]",
        "  create a CLI file for a given STEP file",
        "",
        "The first solid found in the STEP file is sliced and saved as a CLI file.",
        "(You can specify the EID for a different shape_representation instance, to",
        "override this behavior.)",
        "",
        "The output is written, by default, to a file with the same name as the input",
        "STEP file, but the extension is changed to .cli .  You can use the -o option",
        "to write to a different file.",
        "",
        "Options:",
        "   -o <clifile> - save CLI output to given file",
        "   ",
        "   -unit <unit> - set the input units for parameters (default is mm)",
        "   -layer <number>- set the layer thickness.  (default .05mm)",
        "   -layer-count <number>- slice the part's height into this many layers instead",
        "   -width <number>- set the rectangle or stripe width of the hatch fill                        (default 30mm)",
        "   -length <number>- set the rectangle height of the hatch fill (default 20mm)",
        "   -hatch <number>- set the spacing between hatches. (default .12mm)",
        "   -theta <number>- set the hatch rotation between rectangles. (default 0 deg)",
        "   -rot <number>- set the rotation between layers (default 45 deg)",
        "   -init-rot <number> - set the initial rotation (default 0 deg)",
        "",
        "   -stripe-overlap <number> - set the stripe overlap (default .12)",
        "",
        "   -stripe -write fill area as stripes (default)",
        "   -rect, -chess- write fill area as a chessboard",
        "",
        "   -quick - generate a model with only 10 layers",
        "   -simple - use 10x larger parameters for layer and hatch to create ",
        "      simpler geometry.",
        "",
        "   -use-part-unit - use the units in the STEP part in the CLI output.",
        "   -no-part-unit - use mm for the output units. ",
        "      (default)",
        "",
        "   -scale <number> - multiply all coords values by the given value",
        "        and adjust units accordingly.  This has no effect on the geometry",
        "        since the units are also adjusted.  This can be used to force the units",
        "        to be much smaller, so that the -int flag can be used without loss",
        "        of precision.  (Default is 1)",
        "\t",
        "   -int - force all coordinates to be written as integers.",
        "   -noint - force all coordinates to be written as floating point (decimal)",
        "        values and sets the scale to 1. (default)",
        "",
        "   -polyline - write contours as $$POLYLINE.",
        "   -nopolyline - write contours as $$HATCHES",
        "",
        "   Offsets:   -offset1 <val> - set the offset for contour 1 (default .08mm)",
        "   -offset2 <val> - set the offset for contour 2 (default .16mm)",
        "   -offset-hatch <val>  - set the offset for hatching (default .14mm)",
        "",
        "   Set the speed, and power paramers for contours and fill ",
        "   -speed-hatch <number> (default=1000)",
        "   -speed-contour1 <number> (default=300)",
        "   -speed-contour2 <number> (default=300",
        "   -power-hatch <number> (default=250)",
        "   -power-contour1 <number> (default=90)",
        "   -power-contour2 <number> (default=80)",
        "   -focus-hatch, -focus-contour1, -focus-contour2 <number> - write a focus",
        "        for the pass (default: none)",
        "",
        "   Faceting of curved faces:",
        "   -tol <number> - the largest distance of a facet from its face, in the",
        "        parameter unit (default 0: -ftol of the part's diagonal)",
        "   -ftol <number> - that distance as a fraction of the part's diagonal",
        "        (default .0001)",
        "   -coarse - the same as -ftol .002, for a quick look",
        "",
        "   -first <n> - write layers from layer n (default 0)",
        "   -last <n> - write layers up to, not including, layer n (default: all)",
        "   -clear - set the layer, fill, unit, offset and laser options given before it",
        "        back to their defaults",
        "   -max-size <number> - the largest CLI file a run writes, in GB (default 200);",
        "        a run whose file is estimated larger, or larger than the free space",
        "        where it is written, is refused before its layers are written",
        "",
        "   -gp - write a plot file for each layer, suitable for input to Gnuplot.",
        "        a text file called layer-#####.txt is created for each",
        "        slice.  It consists of a sequence of 2D points that can be",
        "        plotted as polylines.  Blank lines indicate breaks between polys.",
        "   -nogp - do not create a plot file for each layer. (default)",
    };
    for (const char* line : kLines)
        std::fprintf(out, "%s\n", line);
}

void print_usage()
{
    write_usage(stdout);
    std::fflush(stdout);
    std::exit(2);
}
