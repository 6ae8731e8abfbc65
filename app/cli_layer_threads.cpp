// The layer loop of the CLI writer: layers are independent once the mesh is built, so they are sliced on
// several threads, each into its own memory text, and written to the file and console strictly in order.
#include "app/cli_writer.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/mesh_slice.h"
#include "vorn/core/VornThread.h"

namespace {

// Layers in flight per thread: enough to keep every thread busy while one large layer is written,
// few enough that memory stays bounded by a handful of layers' text.
constexpr uint32_t kLayersPerThread = 3;
constexpr uint32_t kMaxThreads = 64;

// One layer being made or waiting for its turn.
struct LayerSlot {
    CliOutput text;  // memory
    CliConsoleLog log;
    CliWriteReport report;  // what the layer gave
    bool done = false;
    bool ok = false;
    std::string error;
};

class LayerPipeline {
public:
    LayerPipeline(CliWriter& writer, uint32_t begin, uint32_t end, uint32_t count, double zmin, double dz,
                  uint32_t threads)
        : writer_(writer), base_(writer), begin_(begin), end_(end), count_(count), zmin_(zmin), dz_(dz), next_(begin),
          written_(begin), slots_(threads * kLayersPerThread)
    {
        for (auto& slot : slots_)
            slot.reset(new LayerSlot);
        for (uint32_t t = 0; t < threads; ++t)
            workers_.emplace_back([this] { work(); });
    }

    ~LayerPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_workers_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    // Writes every layer in order as it becomes ready; stops at the first failed one.
    bool run()
    {
        CliOutput& out = *writer_.file;
        for (uint32_t i = begin_; i < end_; ++i) {
            LayerSlot& slot = slotOf(i);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                layer_ready_.wait(lock, [&] { return slot.done; });
            }
            slot.log.print();
            if (!slot.ok) {
                if (writer_.error.empty())
                    writer_.error = slot.error;
                return false;
            }
            writer_.report.addLayers(slot.report);
            out.putLarge(slot.text.data(), slot.text.size());
            slot.text.clear();
            slot.log.lines.clear();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.done = false;
                written_ = i + 1;
            }
            wake_workers_.notify_all();
        }
        return true;
    }

private:
    LayerSlot& slotOf(uint32_t i) { return *slots_[(i - begin_) % slots_.size()]; }

    void work()
    {
        // Each thread slices with its own working state over the mesh's shared tables.
        VornMeshSlicer slicer(*base_.slicer, VornMeshSlicer::kSharedTables);
        for (;;) {
            uint32_t i;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_workers_.wait(lock, [&] { return stop_ || (next_ < end_ && next_ - written_ < slots_.size()); });
                if (stop_)
                    return;
                i = next_++;
            }
            LayerSlot& slot = slotOf(i);
            CliWriter writer = base_;
            writer.file = &slot.text;
            writer.slicer = &slicer;
            writer.log = &slot.log;
            writer.error.clear();
            bool ok = false;
            try {
                ok = write_layer(writer, i, count_, i * dz_ + zmin_) != 0;
                if (!ok && writer.error.empty())
                    writer.error = "Writing the CLI file failed";
            } catch (const std::bad_alloc&) {
                writer.error = "Out of memory while slicing a layer";
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.ok = ok;
                slot.error = writer.error;
                slot.report = std::move(writer.report);
                slot.done = true;
            }
            layer_ready_.notify_all();
        }
    }

    CliWriter& writer_;      // the main thread's: the file and the first error
    const CliWriter base_;   // what every worker's writer starts from
    const uint32_t begin_, end_, count_;
    const double zmin_, dz_;
    std::mutex mutex_;
    std::condition_variable wake_workers_, layer_ready_;
    uint32_t next_;     // the next layer a worker takes
    uint32_t written_;  // the next layer to be written: slots before it are free
    bool stop_ = false;
    std::vector<std::unique_ptr<LayerSlot>> slots_;
    std::vector<std::thread> workers_;
};

}  // namespace

int write_layer_range(CliWriter& writer, uint32_t begin, uint32_t end, uint32_t layer_count, double zmin, double dz)
{
    const uint32_t wanted = writer.threads ? writer.threads : vorn_processor_count();
    const uint32_t threads = std::min({wanted, end - begin, kMaxThreads});
    if (threads <= 1) {
        for (uint32_t i = begin; i < end; ++i)
            if (!write_layer(writer, i, layer_count, i * dz + zmin))
                return 0;
        return 1;
    }
    LayerPipeline pipeline(writer, begin, end, layer_count, zmin, dz, threads);
    return pipeline.run() ? 1 : 0;
}
