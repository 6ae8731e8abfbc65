// The layer loop of the CLI writer: layers are independent once the mesh is built, so they are sliced on
// several threads, each into its own memory text. Their places in the file follow in layer order, and
// the threads copy the texts there one at a time; console lines are printed strictly in layer order.
#include "app/cli_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/edge_pairs.h"
#include "app/mesh_slice.h"
#include "app/thread_start.h"
#include "vorn/core/VornThread.h"

namespace {

// Layers in flight per thread: enough to keep every thread busy while a large layer is written,
// few enough that memory stays bounded by a handful of layers' text.
constexpr uint32_t kLayersPerThread = 3;
constexpr uint32_t kMaxThreads = 64;
// Text of sliced layers waiting for their turn beyond which no new layer is begun: layers of tens of
// megabytes (thousands of loops, wide hatching) would otherwise hold every slot's worth at once.
constexpr size_t kWaitingTextBudget = size_t(128) << 20;
// Room a free slot keeps for its next layer; what a huge layer needed beyond it is given back.
constexpr size_t kSlotKeep = size_t(4) << 20;

const char* const kOutOfMemory = "Out of memory while slicing a layer";

enum class SlotState { kFree, kSlicing, kSliced, kPlaced };

// One layer being made, waiting for its turn, or waiting to be copied to its place in the file.
struct LayerSlot {
    SlotState state = SlotState::kFree;
    CliOutput text;  // memory
    CliConsoleLog log;
    CliWriteReport report;  // what the layer gave
    bool ok = false;
    std::string error;
    off_t offset = 0;  // where the text goes in the file, once placed
};

// Writes all of text at offset; false with errno set when the file refuses.
bool write_at(int fd, const char* text, size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t n = pwrite(fd, text, length, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        text += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

class LayerPipeline {
public:
    // fd < 0: the texts go through the writer's output in order instead of being placed in the file.
    LayerPipeline(CliWriter& writer, uint32_t begin, uint32_t end, uint32_t count, double zmin, double dz,
                  uint32_t threads, int fd, off_t start)
        : writer_(writer), base_(writer), begin_(begin), end_(end), count_(count), zmin_(zmin), dz_(dz), fd_(fd),
          next_(begin), end_offset_(start), slots_(threads * kLayersPerThread)
    {
        for (auto& slot : slots_)
            slot.reset(new LayerSlot);
        // None started: the caller slices the layers itself.
        start_threads(workers_, threads, [this] { work(); });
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

    // Takes every layer in order as it becomes ready; stops at the first failed one.
    bool run()
    {
        for (uint32_t i = begin_; i < end_; ++i) {
            LayerSlot& slot = slotOf(i);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // A thread that had no memory for its slicing state leaves its share to the others:
                // only with none left is the layer never sliced.
                main_wait_.wait(lock, [&] {
                    return slot.state == SlotState::kSliced || write_errno_ || starved_ == workers_.size();
                });
                if (write_errno_)
                    return write_failed();
                if (slot.state != SlotState::kSliced) {
                    writer_.error = kOutOfMemory;
                    return false;
                }
            }
            slot.log.print();
            slot.log.lines.clear();
            if (!slot.ok) {
                if (writer_.error.empty())
                    writer_.error = slot.error;
                return false;
            }
            writer_.report.addLayers(slot.report);
            double bytes_so_far;
            if (fd_ < 0) {
                writer_.file->putLarge(slot.text.data(), slot.text.size());
                const size_t bytes = slot.text.size();
                slot.text.clearAndShrink(kSlotKeep);
                std::lock_guard<std::mutex> lock(mutex_);
                waiting_bytes_ -= bytes;
                slot.state = SlotState::kFree;
                bytes_so_far = static_cast<double>(writer_.file->total());
            } else {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.offset = end_offset_;
                end_offset_ += static_cast<off_t>(slot.text.size());
                slot.state = SlotState::kPlaced;
                placed_.push_back(i);
                bytes_so_far = static_cast<double>(end_offset_);
            }
            wake_workers_.notify_all();
            if (!cli_layer_written(writer_, bytes_so_far))
                return false;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        main_wait_.wait(lock, [&] { return placed_.empty() && writing_ == 0; });
        return write_errno_ ? write_failed() : true;
    }

    // The end of the layers in the file.
    off_t endOffset() const { return end_offset_; }

    bool started() const { return !workers_.empty(); }

private:
    LayerSlot& slotOf(uint32_t i) { return *slots_[(i - begin_) % slots_.size()]; }

    bool write_failed()
    {
        if (writer_.error.empty())
            writer_.error = "Cannot write CLI file: " + writer_.path + ": " + std::strerror(write_errno_);
        return false;
    }

    // A thread without the memory for its own slicing state ends before it takes a layer, and says
    // so: the others slice its share, or the main thread's wait ends the run when none is left.
    void work()
    {
        try {
            workWith(VornMeshSlicer(*base_.slicer, VornMeshSlicer::kSharedTables));
        } catch (const std::bad_alloc&) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++starved_;
            }
            main_wait_.notify_all();
        }
    }

    // Each thread slices with its own working state over the mesh's shared tables.
    void workWith(VornMeshSlicer&& slicer)
    {
        for (;;) {
            uint32_t i;
            bool write;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Copying placed layers comes first: it frees their room for new ones. One thread
                // copies at a time: the kernel writes to one file one call after the other anyway,
                // and threads waiting there spin on its lock instead of slicing.
                wake_workers_.wait(lock, [&] {
                    return stop_ || (!placed_.empty() && writing_ == 0) ||
                           (next_ < end_ && slotOf(next_).state == SlotState::kFree &&
                            waiting_bytes_ < kWaitingTextBudget);
                });
                if (stop_)
                    return;
                write = !placed_.empty() && writing_ == 0;
                if (write) {
                    i = placed_.front();
                    placed_.pop_front();
                    ++writing_;
                } else {
                    i = next_++;
                    slotOf(i).state = SlotState::kSlicing;
                }
            }
            if (write)
                place(slotOf(i));
            else
                slice(slotOf(i), slicer, i);
        }
    }

    void place(LayerSlot& slot)
    {
        const int failure = write_at(fd_, slot.text.data(), slot.text.size(), slot.offset) ? 0 : errno;
        const size_t bytes = slot.text.size();
        slot.text.clearAndShrink(kSlotKeep);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_bytes_ -= bytes;
            slot.state = SlotState::kFree;
            --writing_;
            if (failure && !write_errno_)
                write_errno_ = failure;
        }
        wake_workers_.notify_all();
        main_wait_.notify_all();
    }

    void slice(LayerSlot& slot, VornMeshSlicer& slicer, uint32_t i)
    {
        bool ok = false;
        CliWriter writer = base_;
        try {
            writer.file = &slot.text;
            writer.slicer = &slicer;
            writer.log = &slot.log;
            writer.error.clear();
            ok = write_layer(writer, i, count_, i * dz_ + zmin_) != 0;
            if (!ok && writer.error.empty())
                writer.error = "Writing the CLI file failed";
        } catch (const std::bad_alloc&) {
            ok = false;
            writer.error = kOutOfMemory;
        }
        // The layer's offsets are done: their arrays would sit idle while the thread cuts its next plane.
        VornEdgePairs::releaseSpare();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.ok = ok;
            slot.error = writer.error;
            slot.report = std::move(writer.report);
            slot.state = SlotState::kSliced;
            waiting_bytes_ += slot.text.size();
        }
        main_wait_.notify_all();
    }

    CliWriter& writer_;     // the main thread's: the file and the first error
    const CliWriter base_;  // what every worker's writer starts from
    const uint32_t begin_, end_, count_;
    const double zmin_, dz_;
    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_workers_, main_wait_;
    uint32_t next_;              // the next layer a worker takes
    off_t end_offset_;           // where the next placed layer goes
    std::deque<uint32_t> placed_;  // layers with a place, waiting to be copied there
    uint32_t writing_ = 0;       // layers being copied
    int write_errno_ = 0;        // the first refused copy
    size_t starved_ = 0;         // threads that could not be given their slicing state
    size_t waiting_bytes_ = 0;   // text of layers sliced and not yet copied to the file
    bool stop_ = false;
    std::vector<std::unique_ptr<LayerSlot>> slots_;
    std::vector<std::thread> workers_;
};

// The layers one after another on this thread.
int write_layers_here(CliWriter& writer, uint32_t begin, uint32_t end, uint32_t layer_count, double zmin, double dz)
{
    for (uint32_t i = begin; i < end; ++i)
        if (!write_layer(writer, i, layer_count, i * dz + zmin) ||
            !cli_layer_written(writer, static_cast<double>(writer.file->total())))
            return 0;
    return 1;
}

}  // namespace

int write_layer_range(CliWriter& writer, uint32_t begin, uint32_t end, uint32_t layer_count, double zmin, double dz)
{
    const uint32_t wanted = writer.threads ? writer.threads : vorn_processor_count();
    const uint32_t threads = std::min({wanted, end - begin, kMaxThreads});
    if (threads <= 1)
        return write_layers_here(writer, begin, end, layer_count, zmin, dz);
    // Layers are placed in the file by position, behind what the writer has written so far.
    CliOutput& out = *writer.file;
    std::FILE* fp = out.file();
    int fd = -1;
    off_t start = 0;
    if (fp) {
        if (!out.flush() || std::fflush(fp) != 0 || (start = ftello(fp)) < 0) {
            writer.error = "Cannot write CLI file: " + writer.path + ": " + std::strerror(errno);
            return 0;
        }
        fd = fileno(fp);
    }
    LayerPipeline pipeline(writer, begin, end, layer_count, zmin, dz, threads, fd, start);
    if (!pipeline.started())
        return write_layers_here(writer, begin, end, layer_count, zmin, dz);
    if (!pipeline.run())
        return 0;
    if (fd >= 0 && fseeko(fp, pipeline.endOffset(), SEEK_SET) != 0) {
        writer.error = "Cannot write CLI file: " + writer.path + ": " + std::strerror(errno);
        return 0;
    }
    return 1;
}
