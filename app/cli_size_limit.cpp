#include "app/cli_size_limit.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <cstdio>
#include <new>
#include <thread>
#include <vector>

#include "app/cli_writer.h"
#include "app/edge_pairs.h"
#include "app/mesh_slice.h"
#include "vorn/core/VornThread.h"

namespace {

// Layers sampled, spread over the range: enough that a part wide at the bottom and narrow at the top
// (or the other way round) is not judged by one end; few enough to cost nothing beside the layers.
constexpr uint32_t kSamples = 8;
// Below this many layers the samples would be a large share of the work.
constexpr uint32_t kLeastSampledLayers = 4 * kSamples;

// The bytes of one layer's records, sliced on the calling thread into a sink that only counts them;
// `error` gets what made the layer fail, if it did.
double sample_layer_bytes(const CliWriter& base, uint32_t index, uint32_t layer_count, double z, std::string& error)
{
    CliParams params = *base.params;
    params.gp = 0;  // no gnuplot files of a sample
    VornMeshSlicer slicer(*base.slicer, VornMeshSlicer::kSharedTables);
    std::FILE* sink = std::fopen("/dev/null", "w");
    double bytes = 0.0;
    {
        CliOutput out(sink);
        CliConsoleLog log;  // its lines are not printed
        CliWriter writer = base;
        writer.params = &params;
        writer.file = &out;
        writer.log = &log;
        writer.slicer = &slicer;
        writer.report = CliWriteReport();
        writer.error.clear();
        try {
            if (!write_layer(writer, index, layer_count, z)) error = writer.error;
        } catch (const std::bad_alloc&) {
            // Memory is not the same when the layer's turn comes: it is named then if it runs out again.
        }
        bytes = static_cast<double>(out.total());
        out.flush();
    }
    if (sink) std::fclose(sink);
    VornEdgePairs::releaseSpare();
    return bytes;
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

double cli_estimated_bytes(CliWriter& writer, uint32_t first_layer, uint32_t end, uint32_t layer_count, double zmin,
                           double dz)
{
    const double so_far = writer.file ? static_cast<double>(writer.file->total()) : 0.0;
    if (!writer.slicer || end <= first_layer || end - first_layer < kLeastSampledLayers) return so_far;
    const uint32_t layers = end - first_layer;
    std::vector<double> bytes(kSamples, 0.0);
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
    for (uint32_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(take_samples);
        } catch (const std::system_error&) {
            break;
        }
    }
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
    double total = 0.0;
    for (double b : bytes) total += b;
    return so_far + total / kSamples * layers;
}

bool cli_size_allowed(CliWriter& writer, double bytes, uint32_t layers)
{
    char text[400];
    const std::string estimate = "about " + cli_size_text(bytes);
    const std::string each = layers ? " (" + std::to_string(layers) + " layers of about " +
                                          cli_size_text(bytes / layers) + ")"
                                    : std::string();
    if (bytes > writer.max_bytes) {
        std::snprintf(text, sizeof text,
                      "The CLI file would take %s%s: more than the %s a run may write; -max-size raises the limit "
                      "(in GB)",
                      estimate.c_str(), each.c_str(), cli_size_text(writer.max_bytes).c_str());
        fail_once(writer, text);
        return false;
    }
    std::FILE* fp = writer.file ? writer.file->file() : nullptr;
    struct statvfs fs {};
    if (!fp || fstatvfs(fileno(fp), &fs) != 0) return true;
    const double free_bytes = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    const double to_come = bytes - static_cast<double>(writer.file->total());
    if (to_come <= free_bytes) return true;
    std::snprintf(text, sizeof text, "The CLI file would take %s%s: more than the %s free where it is written (%s)",
                  estimate.c_str(), each.c_str(), cli_size_text(free_bytes).c_str(), writer.written_at.c_str());
    fail_once(writer, text);
    return false;
}

bool cli_size_so_far_allowed(CliWriter& writer, double bytes)
{
    if (bytes <= writer.max_bytes) return true;
    fail_once(writer, "The CLI file has reached " + cli_size_text(bytes) + ": more than the " +
                          cli_size_text(writer.max_bytes) + " a run may write; -max-size raises the limit (in GB)");
    return false;
}
