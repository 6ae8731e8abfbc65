// gzip input and output streams over another stream, using zlib with window bits 31 (gzip wrapper).
#include "vorn/io/VornGzipStreams.h"

#include <zlib.h>

#include <string>

#include "vorn/core/VornMessage.h"

namespace {
constexpr int kGzipWindowBits = 31;
constexpr unsigned char kGzipMagic = 0x1F;  // first byte of every gzip member
}

VornInputGzipStream::VornInputGzipStream(VornInputStream* inner) { setSource(inner); }

VornInputGzipStream::~VornInputGzipStream() { endInflate(); }

void VornInputGzipStream::endInflate() {
    if (!zstream_) return;
    inflateEnd(zstream_);
    delete zstream_;
    zstream_ = nullptr;
}

void VornInputGzipStream::setSource(VornInputStream* inner) {
    inner_ = inner;
    setName(inner ? inner->name() : nullptr);
    endInflate();
    memberEnded_ = false;
    members_ = 1;
    zstream_ = new z_stream();
    if (inflateInit2(zstream_, kGzipWindowBits) != Z_OK) {
        delete zstream_;
        zstream_ = nullptr;
        vorn_error(vorn_p21_errors(), "Could not initialize gzip stream for reading");
    }
}

void VornInputGzipStream::reportDamaged(const char* what) {
    setFailed(what);
    vorn_error(vorn_p21_errors(), "%s: %s", name() ? name() : "stream", what);
}

namespace {

// zlib's words for a member whose trailer does not match its data, said in the format's terms.
std::string damageText(const char* zlibMessage) {
    const std::string said = zlibMessage ? zlibMessage : "";
    if (said == "incorrect data check") return "damaged gzip data: its CRC-32 does not match the one recorded";
    if (said == "incorrect length check") return "damaged gzip data: its size does not match the one recorded";
    return "damaged gzip data: " + (said.empty() ? std::string("inflate failed") : said);
}

}  // namespace

// Fills the whole buffer when the data allows, so that the content sniffed from the first
// buffer does not depend on where the compressed input happened to be cut.
uint64_t VornInputGzipStream::fill() {
    if (!zstream_ || !inner_) return delivered(0);
    uint64_t n = 0;
    while (n < capacity()) {
        if (inner_->pos() >= inner_->end() && inner_->fill() == 0) {
            // The input ended: cleanly only between members.
            bool between = memberEnded_ || (members_ > 1 && zstream_->total_in == 0);
            if (!between) reportDamaged("Unexpected end of gzip data, file truncated");
            endInflate();
            break;
        }
        if (memberEnded_) {
            // More bytes follow a finished member: the next member of a multi-member file, or, when
            // they do not open with the gzip magic byte, something else after the last member.
            if (inner_->buffer()[inner_->pos()] != kGzipMagic) {
                vorn_warning(vorn_p21_errors(), "%s: Trailing garbage after gzip data ignored",
                             name() ? name() : "stream");
                endInflate();
                break;
            }
            inflateReset(zstream_);
            memberEnded_ = false;
            ++members_;
        }
        unsigned char* in = inner_->buffer() + inner_->pos();
        zstream_->next_in = in;
        zstream_->avail_in = static_cast<uInt>(inner_->end() - inner_->pos());
        zstream_->next_out = buffer() + start() + n;
        zstream_->avail_out = static_cast<uInt>(capacity() - n);
        int rc = inflate(zstream_, Z_NO_FLUSH);
        inner_->setPos(inner_->pos() + static_cast<uint64_t>(zstream_->next_in - in));
        n = capacity() - zstream_->avail_out;
        if (rc == Z_STREAM_END) {
            memberEnded_ = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            reportDamaged(damageText(zstream_->msg).c_str());
            endInflate();
            break;
        }
    }
    return delivered(n);
}

VornOutputGzipStream::VornOutputGzipStream(VornOutputStream* inner) { setTarget(inner); }

VornOutputGzipStream::~VornOutputGzipStream() { endDeflate(); }

void VornOutputGzipStream::endDeflate() {
    if (!zstream_) return;
    deflateEnd(zstream_);
    delete zstream_;
    zstream_ = nullptr;
}

void VornOutputGzipStream::setTarget(VornOutputStream* inner) {
    inner_ = inner;
    setName(inner ? inner->name() : nullptr);
    endDeflate();
    zstream_ = new z_stream();
    if (deflateInit2(zstream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        delete zstream_;
        zstream_ = nullptr;
        vorn_error(vorn_p21_errors(), "Could not initialize gzip stream for writing");
    }
}

int32_t VornOutputGzipStream::flush() {
    if (count() == 0) return error();
    return deflateBuffered(Z_NO_FLUSH);
}

int32_t VornOutputGzipStream::finish() {
    return deflateBuffered(Z_FINISH);
}

int32_t VornOutputGzipStream::deflateBuffered(int mode) {
    if (!zstream_ || !inner_) return error() ? error() : 1;
    zstream_->next_in = buffer();
    zstream_->avail_in = static_cast<uInt>(count());
    for (;;) {
        if (inner_->count() >= inner_->capacity()) {
            int32_t rc = inner_->flush();
            if (rc == 0 && inner_->count() >= inner_->capacity()) rc = 1;
            if (rc != 0) {
                setError(rc);
                endDeflate();
                return rc;
            }
        }
        uint64_t room = inner_->capacity() - inner_->count();
        zstream_->next_out = inner_->buffer() + inner_->count();
        zstream_->avail_out = static_cast<uInt>(room);
        int rc = deflate(zstream_, mode);
        if (rc == Z_STREAM_ERROR) {
            setError(-2);
            endDeflate();
            return -2;
        }
        inner_->setCount(inner_->capacity() - zstream_->avail_out);
        if (rc == Z_STREAM_END || zstream_->avail_out > 0) break;
    }
    setCount(0);
    if (mode == Z_FINISH) endDeflate();
    return 0;
}
