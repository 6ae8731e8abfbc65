// Zip member streams, 4096 bytes at a time: a member's data read from the archive's FILE and checked; minizip writes.
#include "vorn/io/VornZipMembers.h"

#include <sys/types.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vorn/core/VornMessage.h"

namespace {

// Moves member data between an archive and the stream buffers. On reading, fill() seeks to the
// data once, then copies or inflates one buffer at a time while adding up size and CRC-32; when no
// bytes come, finish() compares the totals with the directory entry. Faults go through fail(),
// which sets ended_ so that later fills deliver nothing. As the seek is not repeated, the file
// position must not be moved by others between fills. On writing, flush() hands the buffer to the
// member already open in the zip handle.
constexpr uint16_t kStored = 0;
constexpr size_t kPackedChunk = 64 * 1024;  // compressed bytes read from the file at a time

std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

}  // namespace

VornInputZipMember::VornInputZipMember(FILE* file, const VornZipEntry& entry, uint64_t dataOffset, const char* name)
    : file_(file), entry_(entry), dataOffset_(dataOffset), packedLeft_(entry.packedSize) {
    setName(name);
}

VornInputZipMember::~VornInputZipMember() {
    // Null for a stored member, before the first fill and after a failed inflate start, so
    // inflateEnd gets only a stream that was set up.
    if (!zstream_) return;
    inflateEnd(zstream_);
    delete zstream_;
}

uint64_t VornInputZipMember::fail(const std::string& what) {
    ended_ = true;
    const std::string text = "zip member '" + vorn_zip_shown_name(entry_.name) + "' " + what;
    setFailed(text.c_str());
    vorn_error(vorn_p21_errors(), "%s: %s", name() ? name() : "stream", text.c_str());
    return delivered(0);
}

bool VornInputZipMember::readPacked(unsigned char* into, uint64_t bytes) {
    // A short count is either a read error or the end of the file; ferror tells which one to
    // report.
    if (fread(into, 1, bytes, file_) == bytes) {
        packedLeft_ -= bytes;
        return true;
    }
    fail(ferror(file_) ? std::string("could not be read: ") + std::strerror(errno) : "is cut short: the file ends inside its data");
    return false;
}

uint64_t VornInputZipMember::fill() {
    if (!file_ || ended_) return delivered(0);
    if (!started_) {
        started_ = true;
        if (dataOffset_ > static_cast<uint64_t>(INT64_MAX) || fseeko(file_, static_cast<off_t>(dataOffset_), SEEK_SET) != 0)
            return fail(std::string("could not be read: ") + std::strerror(errno));
        if (entry_.method != kStored) {
            // The parentheses zero the struct: inflateInit2 reads the allocator and input fields,
            // and zero selects zlib's own allocator.
            zstream_ = new z_stream();
            // Negative window bits mean raw deflate, as zip members hold it, without zlib's header
            // and checksum; the CRC is therefore kept here.
            if (inflateInit2(zstream_, -MAX_WBITS) != Z_OK) {
                delete zstream_;
                zstream_ = nullptr;
                return fail("could not be read: inflate could not start");
            }
            packed_.resize(kPackedChunk);
        }
    }
    const uint64_t n = entry_.method == kStored ? fillStored() : fillInflated();
    // Both helpers answer 0 for a fault as well as for the end of data. ended_ tells them apart,
    // so that finish() does not report a second fault.
    if (ended_) return delivered(0);
    if (n == 0) return finish();
    crc_ = static_cast<uint32_t>(crc32(crc_, buffer() + start(), static_cast<uInt>(n)));
    total_ += n;
    // A member that inflates past its recorded size is no good one: stop before reading any further.
    if (total_ > entry_.size)
        return fail("is damaged: it holds more than the " + std::to_string(entry_.size) + " bytes recorded for it");
    return delivered(n);
}

uint64_t VornInputZipMember::fillStored() {
    // With a capacity of 4096 and 5000 bytes left, the fills give 4096, 904 and then 0, which
    // leads to finish().
    const uint64_t n = std::min<uint64_t>(capacity(), packedLeft_);
    return n && !readPacked(buffer() + start(), n) ? 0 : n;
}

uint64_t VornInputZipMember::fillInflated() {
    uint64_t n = 0;
    while (n < capacity() && !streamEnded_) {
        // Refilled only when zlib has used up its input, because next_in points into packed_.
        // Unused input stays there for the next fill.
        if (zstream_->avail_in == 0 && packedLeft_ > 0) {
            const uint64_t chunk = std::min<uint64_t>(packed_.size(), packedLeft_);
            if (!readPacked(packed_.data(), chunk)) return 0;
            zstream_->next_in = packed_.data();
            zstream_->avail_in = static_cast<uInt>(chunk);
        }
        zstream_->next_out = buffer() + start() + n;
        zstream_->avail_out = static_cast<uInt>(capacity() - n);
        const int rc = inflate(zstream_, Z_NO_FLUSH);
        // Counts the whole buffer, not just this pass: if 1096 of 4096 bytes are still free, n is
        // 3000 and the next pass writes from there.
        n = capacity() - zstream_->avail_out;
        if (rc == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (rc == Z_BUF_ERROR) {
            // There is room for output, so zlib wants input: the recorded bytes ended before the deflate data.
            fail("is damaged: its deflate data does not end within the " + std::to_string(entry_.packedSize) +
                 " compressed bytes recorded for it");
            return 0;
        } else if (rc != Z_OK) {
            fail(std::string("is damaged: its compressed data cannot be inflated (") +
                 (zstream_->msg ? zstream_->msg : "zlib error " + std::to_string(rc)) + ")");
            return 0;
        }
    }
    return n;
}

uint64_t VornInputZipMember::finish() {
    ended_ = true;
    // The method test must come first, as a stored member has no zstream_.
    if (entry_.method != kStored && (!streamEnded_ || packedLeft_ > 0 || zstream_->avail_in > 0)) {
        // Bytes read but not consumed do not count. With 100000 recorded and deflate data ending
        // after 60000, the first chunk of 65536 leaves 34464 unread and 5536 unused, so used is
        // 60000.
        const uint64_t used = entry_.packedSize - packedLeft_ - zstream_->avail_in;
        return fail("is damaged: its compressed data takes " + std::to_string(used) + " bytes, the archive records " +
                    std::to_string(entry_.packedSize));
    }
    // Only too few bytes can show up here; fill() has already stopped at too many.
    if (total_ != entry_.size)
        return fail("is damaged: it holds " + std::to_string(total_) + " bytes, the archive records " +
                    std::to_string(entry_.size));
    if (crc_ != entry_.crc)
        return fail("is damaged: its CRC-32 is " + hex32(crc_) + ", the archive records " + hex32(entry_.crc));
    return delivered(0);
}

VornOutputZipMember::VornOutputZipMember(void* zip, const char* name) : zip_(zip) { setName(name); }

int32_t VornOutputZipMember::flush() {
    if (count() == 0 || !zip_) return error();
    if (zipWriteInFileInZip(zip_, buffer(), static_cast<unsigned>(count())) != ZIP_OK) {
        setError(1);
        vorn_error(vorn_p21_errors(), "Error writing to zip");
    }
    // Emptied after a failed write too, so a later flush does not send the same bytes again; the
    // failure is told by error().
    setCount(0);
    return error();
}
