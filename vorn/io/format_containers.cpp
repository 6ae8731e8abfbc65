// gzip and zip container formats: unwrap on reading, wrap the inner writer's output on writing.
#include "vorn/io/format_containers.h"

#include <unzip.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "vorn/core/VornMessage.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornGzipStreams.h"
#include "vorn/io/VornZipMembers.h"
#include "vorn/io/design_file_io.h"

namespace {

constexpr int kCaseInsensitive = 2;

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

bool locateMember(unzFile zip) {
    static const char* const kMembers[] = {"ISO-10303-21.txt", "ISO-10303-28.xml", "iso_10303_28.xml"};
    for (const char* member : kMembers) {
        if (unzLocateFile(zip, member, kCaseInsensitive) == UNZ_OK) return true;
    }
    return unzGoToFirstFile(zip) == UNZ_OK;
}

std::string currentMemberName(unzFile zip, bool* ok) {
    unz_file_info info;
    *ok = false;
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
    std::vector<char> name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return {};
    *ok = true;
    return std::string(name.data(), info.size_filename);
}

}  // namespace

VornDesign* vorn_gzip_read(VornInputStream* stream) {
    if (!stream) return nullptr;
    VornInputGzipStream gzip(stream);
    VornDesign* design = vorn_read_design_stream(&gzip);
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
    rewind(file);
    zlib_filefunc_def functions = fileFunctions(file);
    unzFile zip = unzOpen2(nullptr, &functions);
    if (!zip) {
        vorn_error(vorn_p21_errors(), "%s: Could not scan zip file", label);
        return nullptr;
    }
    if (!locateMember(zip)) {
        vorn_error(vorn_p21_errors(), "%s: Could not find a zip member", label);
        unzClose(zip);
        return nullptr;
    }
    bool named = false;
    std::string member = currentMemberName(zip, &named);
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        vorn_error(vorn_p21_errors(), "%s: Could open zip member", label);
        unzClose(zip);
        return nullptr;
    }
    VornDesign* design = nullptr;
    {
        VornInputZipMember input(zip, stream->name());
        design = vorn_read_design_stream(&input);
        if (input.stoppedEarly()) stream->setStoppedEarly(input.stopReason());
    }
    unzClose(zip);
    if (design) {
        vorn_format_design_access()->setZipMember(design, named ? member.c_str() : nullptr);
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
