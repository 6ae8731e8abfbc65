// gzip streams layered over another stream: inflate on input, deflate on output (zlib, gzip wrapper).
#pragma once

#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"

struct z_stream_s;

// Decompresses the gzip data of `inner`. Every member of a multi-member file is read;
// damaged or truncated data is reported once and ends the stream (failed() is then true).
class VornInputGzipStream : public VornInputStream {
public:
    explicit VornInputGzipStream(VornInputStream* inner);
    ~VornInputGzipStream() override;

    void setSource(VornInputStream* inner);
    uint64_t fill() override;

private:
    void endInflate();
    void reportDamaged(const char* what);

    VornInputStream* inner_ = nullptr;
    z_stream_s* zstream_ = nullptr;
    bool memberEnded_ = false;   // the last inflate call ended a member
    uint32_t members_ = 0;       // members started so far
};

// Compresses everything put into it into `inner` with a gzip wrapper. The compressed
// bytes wait in the inner stream's buffer until that stream is flushed.
class VornOutputGzipStream : public VornOutputStream {
public:
    explicit VornOutputGzipStream(VornOutputStream* inner);
    ~VornOutputGzipStream() override;

    void setTarget(VornOutputStream* inner);
    int32_t flush() override;
    // Compresses what is buffered with the final flush, writing the gzip trailer: 0 when done.
    int32_t finish();

private:
    int32_t deflateBuffered(int mode);
    void endDeflate();

    VornOutputStream* inner_ = nullptr;
    z_stream_s* zstream_ = nullptr;
};
