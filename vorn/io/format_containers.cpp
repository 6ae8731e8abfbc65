// gzip and zip container formats: unwrap on reading, wrap the inner writer's output on writing.
#include "vorn/io/format_containers.h"

#include <zip.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "vorn/core/VornMessage.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornGzipStreams.h"
#include "vorn/io/VornZipMembers.h"
#include "vorn/io/design_file_io.h"
#include "vorn/io/format_sniff.h"
#include "vorn/io/zip_directory.h"

namespace {

// minizip reaches the archive through the caller's FILE, which it must neither open nor close.
voidpf ZCALLBACK openGivenFile(voidpf opaque, const char*, int) { return opaque; }
int ZCALLBACK keepFileOpen(voidpf, voidpf) { return 0; }

zlib_filefunc_def fileFunctions(FILE* file) {
    zlib_filefunc_def functions;
    fill_fopen_filefunc(&functions);
    functions.zopen_file = openGivenFile;
    functions.zclose_file = keepFileOpen;
    functions.opaque = file;
    return functions;
}

// Gives a container-read design the container's form of its format ("step" -> "step-gzip").
void markContainerFormat(VornDesign* design, const char* suffix) {
    const VornDesignAccess* access = vorn_format_design_access();
    const char* format = access->format(design);
    if (!format || !*format) return;
    std::string wrapped = std::string(format) + suffix;
    if (const VornFormat* record = vorn_format_find(wrapped.c_str())) access->setFormat(design, record->name);
}

constexpr uint16_t kStored = 0, kDeflated = 8;
constexpr uint16_t kEncrypted = 1;  // flag bit of an encrypted member

// A zip archive that gives no design: said once, and kept as the reason the read stopped.
VornDesign* refuse(VornInputStream* stream, const std::string& why) {
    vorn_error(vorn_p21_errors(), "%s: %s", stream->name() ? stream->name() : "stream", why.c_str());
    stream->setStoppedEarly(why.c_str());
    return nullptr;
}

// What a member's first bytes (in `input`'s buffer) are when no design can be read from them, said
// after the member's name; empty when they are of a format that can be read from a member.
std::string unreadableContent(VornInputStream& input, bool some) {
    if (!some) return " is empty";
    const unsigned char* bytes = input.buffer() + input.pos();
    const uint64_t length = input.end() - input.pos();
    const char* sniffed = vorn_format_sniff(bytes, length);
    const VornFormat* format = sniffed ? vorn_format_find(sniffed) : nullptr;
    // A zip archive is read from a FILE only, not from inside another one.
    if (format && format->reader && format->reader != vorn_zip_read) return "";
    if (format && format->reader) return " is a zip archive, not a STEP file";
    if (sniffed && std::string(sniffed) == "xml") return " is an XML file, not a STEP file";
    if (sniffed) return std::string(" is a file of format '") + sniffed + "', not a STEP file";
    if (const char* packed = vorn_compression_sniff(bytes, length))
        return std::string(" is compressed with ") + packed + ", which is not read";
    // Its first line, so that the user sees what it is.
    std::string shown;
    for (uint64_t i = 0; i < length && i < 24 && bytes[i] != '\n' && bytes[i] != '\r'; ++i)
        shown += bytes[i] >= 0x20 && bytes[i] != 0x7F && bytes[i] != '"' ? static_cast<char>(bytes[i]) : '?';
    return " is not a STEP file: it begins \"" + shown + "\"";
}

// Reads what is left of a container's content once its reader is done: a STEP reader stops at the
// file's end marker, while a gzip or zip member's checksum and size are checked only at the member's
// end, so without this a damaged byte before the marker would read as good data.
void readToEnd(VornInputStream* content) {
    content->setPos(content->end());
    while (!content->failed() && content->fill() > 0) {
    }
}

}  // namespace

VornDesign* vorn_gzip_read(VornInputStream* stream) {
    if (!stream) return nullptr;
    VornInputGzipStream gzip(stream);
    // A zip archive is read from a file only, not from inside the gzip stream.
    if (gzip.fill() > 0 && !gzip.failed()) {
        const char* inner = vorn_format_sniff(gzip.buffer() + gzip.pos(), gzip.end() - gzip.pos());
        if (inner && std::string(inner) == "zip")
            return refuse(stream, "a zip archive compressed with gzip, which is not read: unpack the gzip first");
    }
    VornDesign* design = vorn_read_design_stream(&gzip);
    if (design) readToEnd(&gzip);
    if (gzip.stoppedEarly()) stream->setStoppedEarly(gzip.stopReason());
    if (design) markContainerFormat(design, "-gzip");
    return design;
}

VornDesign* vorn_zip_read(VornInputStream* stream) {
    if (!stream) return nullptr;
    const char* label = stream->name() ? stream->name() : "stream";
    FILE* file = stream->file();
    if (!file) {
        vorn_error(vorn_p21_errors(), "%s: Can only read zip from FILE stream", label);
        return nullptr;
    }
    VornZipChoice choice;
    std::string why;
    if (!vorn_zip_choose_member(file, &choice, &why)) return refuse(stream, "Could not scan zip file: " + why);
    if (!choice.found) {
        vorn_error(vorn_p21_errors(), "%s: Could not find a zip member", label);
        return nullptr;
    }
    const VornZipEntry& entry = choice.entry;
    // Which member was taken, and why that one, for every message that refuses it.
    const std::string member = "zip member '" + vorn_zip_shown_name(entry.name) + "'" +
                               (choice.byName ? "" : " (the first; none is named ISO-10303-21.txt)");
    if (entry.isDirectory()) return refuse(stream, member + " is a directory, not a STEP file");
    if (entry.flags & kEncrypted) return refuse(stream, member + " is encrypted");
    if (entry.method != kStored && entry.method != kDeflated)
        return refuse(stream, member + " is compressed by method " + std::to_string(entry.method) +
                                  "; only stored and deflated members can be read");
    uint64_t dataOffset = 0;
    if (!vorn_zip_data_offset(file, entry, &dataOffset, &why))
        return refuse(stream, "Could open zip member: " + member + ": " + why);
    VornDesign* design = nullptr;
    {
        VornInputZipMember input(file, entry, dataOffset, stream->name());
        const bool some = input.fill() > 0;
        const std::string content = input.failed() ? "" : unreadableContent(input, some);
        if (content.empty()) design = vorn_read_design_stream(&input);
        if (design) readToEnd(&input);
        if (input.stoppedEarly()) stream->setStoppedEarly(input.stopReason());
        if (!content.empty()) return refuse(stream, member + content);
    }
    if (design) {
        vorn_format_design_access()->setZipMember(design, entry.name.c_str());
        markContainerFormat(design, "-zip");
    }
    return design;
}

int32_t vorn_gzip_write(VornDesign* design, VornOutputStream* stream, const char* inner) {
    if (!design || !stream) return 0;
    if (!inner) {
        vorn_error(vorn_p21_errors(), "No file format given to gzip compress");
        return 1;
    }
    const VornFormat* format = vorn_format_find(inner);
    if (!format || !format->writer) {
        vorn_error(vorn_p21_errors(), "No writer for %s format to gzip", inner);
        return 1;
    }
    VornOutputGzipStream gzip(stream);
    int32_t status = format->writer(design, &gzip);
    if (status == 0) status = gzip.finish();
    return status;
}

int32_t vorn_zip_write(VornDesign* design, VornOutputStream* stream, const char* member, const char* inner) {
    if (!design || !stream) return 0;
    const char* label = stream->name() ? stream->name() : "stream";
    FILE* file = stream->file();
    if (!file) {
        vorn_error(vorn_p21_errors(), "%s: Can only write zip to FILE stream", label);
        return 1;
    }
    if (!member) {
        vorn_error(vorn_p21_errors(), "%s: Missing zip member name", label);
        return 1;
    }
    if (!inner) {
        vorn_error(vorn_p21_errors(), "%s: Missing file format to zip compress", label);
        return 1;
    }
    zlib_filefunc_def functions = fileFunctions(file);
    zipFile zip = zipOpen2(nullptr, APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip) {
        vorn_error(vorn_p21_errors(), "%s: Could not open zip file", label);
        return 1;
    }
    zip_fileinfo info = {};
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year);
    if (zipOpenNewFileInZip(zip, member, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK) {
        vorn_error(vorn_p21_errors(), "%s: Could not add %s to zip file", label, member);
        zipClose(zip, nullptr);
        return 1;
    }
    const VornFormat* format = vorn_format_find(inner);
    if (!format || !format->writer) {
        vorn_error(vorn_p21_errors(), "No writer for %s format in zipped file", inner);
        zipClose(zip, nullptr);
        return 1;
    }
    VornOutputZipMember output(zip, stream->name());
    int32_t status = format->writer(design, &output);
    // A member whose last bytes could not be written is no saved file.
    if (output.flush() != 0 && status == 0) status = 1;
    if (zipClose(zip, nullptr) != ZIP_OK) {
        vorn_error(vorn_p21_errors(), "%s: Problems closing zip file", label);
        status = 1;
    }
    return status;
}

int32_t vorn_step_gzip_write(VornDesign* design, VornOutputStream* stream) {
    return vorn_gzip_write(design, stream, "step");
}

int32_t vorn_step_zip_write(VornDesign* design, VornOutputStream* stream) {
    const char* member = design ? vorn_format_design_access()->zipMember(design) : nullptr;
    return vorn_zip_write(design, stream, member && *member ? member : "ISO-10303-21.txt", "step");
}
