// Zip member streams: minizip reads and writes of the open member, 4096 bytes at a time.
#include "vorn/io/VornZipMembers.h"

#include <unzip.h>
#include <zip.h>

#include "vorn/core/VornMessage.h"

VornInputZipMember::VornInputZipMember(void* zip, const char* name) : zip_(zip) { setName(name); }

uint64_t VornInputZipMember::fill() {
    if (!zip_ || ended_) return delivered(0);
    int n = unzReadCurrentFile(zip_, buffer() + start(), static_cast<unsigned>(capacity()));
    if (n > 0) {
        total_ += static_cast<uint64_t>(n);
        return delivered(static_cast<uint64_t>(n));
    }
    ended_ = true;
    // The end of the member is also where its CRC is checked: a mismatch means damaged data. A member
    // whose data inflates short can still pass that check, so the byte count must match its record.
    unz_file_info64 info;
    const bool sized = unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
    const bool whole = sized && info.uncompressed_size == total_;
    if (n < 0 || unzCloseCurrentFile(zip_) != UNZ_OK || !whole) {
        setFailed();
        vorn_error(vorn_p21_errors(), "%s: Damaged zip member data", name() ? name() : "stream");
    }
    return delivered(0);
}

VornOutputZipMember::VornOutputZipMember(void* zip, const char* name) : zip_(zip) { setName(name); }

int32_t VornOutputZipMember::flush() {
    if (count() == 0 || !zip_) return error();
    if (zipWriteInFileInZip(zip_, buffer(), static_cast<unsigned>(count())) != ZIP_OK) {
        setError(1);
        vorn_error(vorn_p21_errors(), "Error writing to zip");
    }
    setCount(0);
    return error();
}
