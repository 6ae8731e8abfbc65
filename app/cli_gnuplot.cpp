// The gnuplot files of a layer: their paths, and the section's points.
#include "app/cli_gnuplot.h"

#include "app/cli_units.h"
#include "app/cli_writer.h"
#include "vorn/geom/VornTransform.h"

std::string cli_gp_path(const std::string& dir, const char* stem, uint32_t index)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04u.txt", stem, index);
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void CliGnuplotFiles::open(CliWriter& writer, uint32_t index, uint32_t count)
{
    const std::string layer_name = cli_gp_path(writer.gp_dir, "layer", index);
    const std::string slice_name = cli_gp_path(writer.gp_dir, "slice", index);
    layer_fp = std::fopen(layer_name.c_str(), "w");
    slice_fp = std::fopen(slice_name.c_str(), "w");
    if (layer_fp)
        layer.reset(new CliOutput(layer_fp));
    if (slice_fp)
        slice.reset(new CliOutput(slice_fp));
    writer.gp_layer_file = layer.get();
    writer.gp_slice_file = slice.get();
    cli_say(writer, "  gp_file:: %s: %u/%u\n", slice_name.c_str(), index, count);
}

void CliGnuplotFiles::close(CliWriter& writer)
{
    writer.gp_layer_file = nullptr;
    writer.gp_slice_file = nullptr;
    if (layer)
        layer->flush();
    if (slice)
        slice->flush();
    layer.reset();
    slice.reset();
    if (layer_fp)
        std::fclose(layer_fp);
    if (slice_fp)
        std::fclose(slice_fp);
    layer_fp = slice_fp = nullptr;
}

void cli_write_slice_points(CliOutput& gp, const VornVec<double>& points, const VornTransform& frame)
{
    for (uint32_t i = 0; i + 1 < points.count(); i += 2) {
        if (points[i] == kCliUnset) {
            gp.put('\n');
            continue;
        }
        const double layer[3] = {points[i], points[i + 1], 0.0};
        double model[3];
        vorn_transform_apply_point(model, &frame, layer);
        gp.general(model[0]);
        gp.put(' ');
        gp.general(model[1]);
        gp.put('\n');
    }
}
