#include "app/cli_size_limit.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "app/cli_save.h"
#include "app/cli_writer.h"
#include "app/edge_pairs.h"
#include "app/mesh_slice.h"
#include "app/thread_start.h"
#include "vorn/core/VornThread.h"

namespace {

// Layers sampled, spread over the range: enough that a part wide at the bottom and narrow at the top
// (or the other way round) is not judged by one end; few enough to cost nothing beside the layers.
constexpr uint32_t kSamples = 8;
// Below this many layers the samples would be a large share of the work.
constexpr uint32_t kLeastSampledLayers = 4 * kSamples;

// The bytes of one layer's records (and of its gnuplot files, with -gp), sliced on the calling thread
// into sinks that only count them; `error` gets what made the layer fail, if it did.
CliSizeEstimate sample_layer_bytes(const CliWriter& base, uint32_t index, uint32_t layer_count, double z,
                                   std::string& error)
{
    CliParams params = *base.params;
    params.gp = 0;  // no gnuplot files of a sample: their text is counted instead
    VornMeshSlicer slicer(*base.slicer, VornMeshSlicer::kSharedTables);
    std::FILE* sink = std::fopen("/dev/null", "w");
    CliSizeEstimate bytes;
    {
        CliOutput out(sink), gp_layer(sink), gp_slice(sink);
        CliConsoleLog log;  // its lines are not printed
        CliWriter writer = base;
        writer.params = &params;
        writer.file = &out;
        if (base.params->gp) {
            writer.gp_layer_file = &gp_layer;
            writer.gp_slice_file = &gp_slice;
        }
        writer.log = &log;
        writer.slicer = &slicer;
        writer.report = CliWriteReport();
        writer.error.clear();
        try {
            if (!write_layer(writer, index, layer_count, z)) error = writer.error;
        } catch (const std::bad_alloc&) {
            // Memory is not the same when the layer's turn comes: it is named then if it runs out again.
        }
        bytes.cli = static_cast<double>(out.total());
        bytes.gnuplot = static_cast<double>(gp_layer.total() + gp_slice.total());
        out.flush();
        gp_layer.flush();
        gp_slice.flush();
    }
    if (sink) std::fclose(sink);
    VornEdgePairs::releaseSpare();
    return bytes;
}

// Free bytes and device of the file system holding the open file fp, or else the path; false when
// neither can be told.
bool free_space(std::FILE* fp, const std::string& path, double* free_bytes, dev_t* device)
{
    struct statvfs fs {};
    struct stat st {};
    const bool known = fp ? fstatvfs(fileno(fp), &fs) == 0 && fstat(fileno(fp), &st) == 0
                          : statvfs(path.c_str(), &fs) == 0 && stat(path.c_str(), &st) == 0;
    if (!known) return false;
    *free_bytes = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    *device = st.st_dev;
    return true;
}

void fail_once(CliWriter& writer, const std::string& message)
{
    if (writer.error.empty()) writer.error = message;
}

}  // namespace

std::string cli_size_text(double bytes)
{
    char text[64];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.3g GB", bytes / 1e9);
    else if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.3g MB", bytes / 1e6);
    else if (bytes >= 1e3)
        std::snprintf(text, sizeof text, "%.3g KB", bytes / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    return text;
}

CliSizeEstimate cli_estimated_bytes(CliWriter& writer, uint32_t first_layer, uint32_t end, uint32_t layer_count,
                                    double zmin, double dz)
{
    CliSizeEstimate estimate;
    estimate.cli = writer.file ? static_cast<double>(writer.file->total()) : 0.0;
    if (!writer.slicer || end <= first_layer || end - first_layer < kLeastSampledLayers) return estimate;
    const uint32_t layers = end - first_layer;
    std::vector<CliSizeEstimate> bytes(kSamples);
    std::vector<std::string> errors(kSamples);
    auto sample = [&](uint32_t k) {
        // Sample k one layer further along than an even spread: layers turn by the same angle each,
        // so evenly spread samples could all stand at one angle, with one count of hatch lines.
        const uint32_t index = first_layer + static_cast<uint32_t>((k + 0.5) * (layers - kSamples) / kSamples) + k;
        bytes[k] = sample_layer_bytes(writer, index, layer_count, index * dz + zmin, errors[k]);
    };
    // The samples are taken in turn by this thread and its helpers: a helper the system cannot start
    // leaves its share to the others, and a sample that throws (memory running out) ends the estimate
    // with that exception on this thread once every helper has stopped.
    std::atomic<uint32_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto take_samples = [&] {
        try {
            for (uint32_t k; !failed.load() && (k = next.fetch_add(1)) < kSamples;) sample(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    const uint32_t wanted = writer.threads ? writer.threads : vorn_processor_count();
    const uint32_t threads = std::min(wanted, kSamples);
    std::vector<std::thread> helpers;
    start_threads(helpers, threads > 1 ? threads - 1 : 0, take_samples);
    take_samples();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    // A sampled layer that fails (a fill refused as too large) would end the run in its turn: it ends it
    // now, before any layer is written.
    for (const std::string& error : errors) {
        if (error.empty()) continue;
        fail_once(writer, error);
        break;
    }
    for (const CliSizeEstimate& b : bytes) {
        estimate.cli += b.cli / kSamples * layers;
        estimate.gnuplot += b.gnuplot / kSamples * layers;
    }
    return estimate;
}

bool cli_size_allowed(CliWriter& writer, const CliSizeEstimate& bytes, uint32_t layers)
{
    char text[512];
    const std::string estimate = "about " + cli_size_text(bytes.cli);
    const std::string each = layers ? " (" + std::to_string(layers) + " layers of about " +
                                          cli_size_text(bytes.cli / layers) + ")"
                                    : std::string();
    const std::string gnuplot =
        bytes.gnuplot > 0.0 ? ", and its gnuplot files about " + cli_size_text(bytes.gnuplot) : std::string();
    if (bytes.cli + bytes.gnuplot > writer.max_bytes) {
        std::snprintf(text, sizeof text,
                      "The CLI file would take %s%s%s: more than the %s a run may write; -max-size raises the limit "
                      "(in GB)",
                      estimate.c_str(), each.c_str(), gnuplot.c_str(), cli_size_text(writer.max_bytes).c_str());
        fail_once(writer, text);
        return false;
    }
    double cli_free = 0.0, gp_free = 0.0;
    dev_t cli_device = 0, gp_device = 0;
    std::FILE* fp = writer.file ? writer.file->file() : nullptr;
    const bool cli_known = fp && free_space(fp, "", &cli_free, &cli_device);
    const std::string gp_dir = writer.gp_dir.empty() ? "." : writer.gp_dir;
    const bool gp_known = bytes.gnuplot > 0.0 && free_space(nullptr, gp_dir, &gp_free, &gp_device);
    const bool together = cli_known && gp_known && cli_device == gp_device;
    const double to_come = bytes.cli - static_cast<double>(writer.file ? writer.file->total() : 0);
    if (cli_known && to_come + (together ? bytes.gnuplot : 0.0) > cli_free) {
        std::snprintf(text, sizeof text, "The CLI file would take %s%s%s: more than the %s free where %s written (%s)",
                      estimate.c_str(), each.c_str(), together ? gnuplot.c_str() : "", cli_size_text(cli_free).c_str(),
                      together ? "they are" : "it is", writer.written_at.c_str());
        fail_once(writer, text);
        return false;
    }
    if (gp_known && !together && bytes.gnuplot > gp_free) {
        std::snprintf(text, sizeof text,
                      "The gnuplot files of the layers would take about %s: more than the %s free where they are "
                      "written (%s)",
                      cli_size_text(bytes.gnuplot).c_str(), cli_size_text(gp_free).c_str(),
                      cli_full_directory(gp_dir).c_str());
        fail_once(writer, text);
        return false;
    }
    return true;
}

bool cli_size_so_far_allowed(CliWriter& writer, double bytes)
{
    if (bytes <= writer.max_bytes) return true;
    fail_once(writer, "The CLI file has reached " + cli_size_text(bytes) + ": more than the " +
                          cli_size_text(writer.max_bytes) + " a run may write; -max-size raises the limit (in GB)");
    return false;
}
