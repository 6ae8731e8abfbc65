// Reading a design by sniffed format, and saving through a "%%%" temporary file renamed over the target.
#include "vorn/io/design_file_io.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_file.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"
#include "vorn/io/format_sniff.h"

namespace {

// The streams move 4096 bytes at a time; a larger C buffer saves a system call for each of them.
// The buffer is ours: the C library keeps its own small one when setvbuf is given none.
constexpr size_t kFileBuffer = 256 * 1024;

std::unique_ptr<char[]> largeBuffer(FILE* file) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileBuffer]);
    if (buffer) setvbuf(file, buffer.get(), _IOFBF, kFileBuffer);
    return buffer;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Offset where the name part of a path begins (after the last '/' or '\').
size_t nameStart(const std::string& path) {
    size_t at = path.size();
    while (at > 0 && !isSeparator(path[at - 1])) --at;
    return at;
}

// Offset of the dot that starts the extension of the name part, or the path's length.
size_t extensionStart(const std::string& path) {
    size_t name = nameStart(path);
    size_t dot = path.rfind('.');
    return dot != std::string::npos && dot > name ? dot : path.size();
}

std::string withExtension(const std::string& path, const char* ext) {
    return path.substr(0, extensionStart(path)) + "." + ext;
}

std::string namePart(const std::string& path) {
    size_t name = nameStart(path);
    return path.substr(name, extensionStart(path) - name);
}

// Whether the last file read on this thread was read to its end.
thread_local bool t_lastReadComplete = true;
// Why it was not, when the reader named it.
thread_local std::string t_lastReadStop;

// Plain progress lines of the library, printed without a location prefix.
void announceWrite(VornDesign* design, const VornFormat* format, const char* path) {
    const char* name = vorn_format_design_access()->name(design);
    VornLocationScope noPrefix(nullptr);
    vorn_message(vorn_errors(), "Writing design \"%s\"", name ? name : "<no-name>");
    vorn_message(vorn_errors(), "  format - %s", format->name);
    vorn_message(vorn_errors(), "  file --- %s", path);
}

}  // namespace

VornDesign* vorn_read_design_stream(VornInputStream* stream) {
    if (!stream) return nullptr;
    if (stream->pos() >= stream->end() && stream->fill() == 0) return nullptr;
    const char* sniffed = vorn_format_sniff(stream->buffer() + stream->pos(), stream->end() - stream->pos());
    if (!sniffed) {
        // Compressed in a form that is not read: said as such, so that the user knows to unpack it.
        if (const char* packed = vorn_compression_sniff(stream->buffer() + stream->pos(), stream->end() - stream->pos())) {
            const std::string why = std::string("compressed with ") + packed + ", which is not read (gzip and zip are)";
            vorn_error(vorn_p21_errors(), "The file is %s", why.c_str());
            stream->setStoppedEarly(why.c_str());
            return nullptr;
        }
        vorn_error(vorn_p21_errors(), "Could not determine format of file");
        return nullptr;
    }
    const VornFormat* format = vorn_format_find(sniffed);
    if (!format || !format->reader) {
        vorn_error(vorn_p21_errors(), "No reader for format '%s'", sniffed);
        return nullptr;
    }
    VornDesign* design = format->reader(stream);
    const VornDesignAccess* access = vorn_format_design_access();
    const char* known = design ? access->format(design) : nullptr;
    if (design && (!known || !*known)) access->setFormat(design, format->name);
    return design;
}

VornDesign* vorn_read_design_file(const char* path) {
    t_lastReadComplete = false;
    t_lastReadStop.clear();
    FILE* file = vorn_fopen(path, "rb");
    if (!file) {
        vorn_report_code(vorn_p21_errors(), 2034, path ? path : "");
        return nullptr;
    }
    // Freed after the fclose below.
    std::unique_ptr<char[]> buffer = largeBuffer(file);
    std::string name = namePart(path);
    VornDesign* design = nullptr;
    bool complete = false;
    {
        VornInputFile stream(file, name.c_str());
        design = vorn_read_design_stream(&stream);
        complete = design && !stream.stoppedEarly() && !ferror(file);
        t_lastReadStop = stream.stopReason();
    }
    fclose(file);
    t_lastReadComplete = complete;
    return design;
}

bool vorn_last_read_complete() { return t_lastReadComplete; }

const char* vorn_last_read_stop_reason() { return t_lastReadComplete ? "" : t_lastReadStop.c_str(); }

int32_t vorn_write_design(VornDesign* design, const char* path, const char* format) {
    if (!design) return 0;
    const char* formatName = format && *format ? format : vorn_format_design_access()->format(design);
    if (!formatName || !*formatName) formatName = "default";
    const VornFormat* record = vorn_format_find(formatName);
    if (!record || !record->writer) {
        vorn_error(vorn_p21_errors(), "No writer for format '%s'", formatName);
        return 1;
    }
    std::string target = path && *path ? std::string(path) : std::string("unnamed") + record->extension;
    std::string temporary = withExtension(target, "%%%");
    announceWrite(design, record, target.c_str());

    FILE* file = vorn_fopen(temporary.c_str(), (record->flags & VORN_FORMAT_BINARY) ? "wb" : "w");
    if (!file) {
        vorn_report_code(vorn_p21_errors(), 2034, temporary.c_str());
        return 1;
    }
    // Freed after the fclose below.
    std::unique_ptr<char[]> buffer = largeBuffer(file);
    int32_t status;
    {
        VornOutputFile stream(file, target.c_str());
        status = record->writer(design, &stream);
        // Only bytes that reached the disk make a saved file: the last flush and the close count too.
        int32_t flushed = stream.flush();
        if (status == 0 && flushed != 0) status = 1;
    }
    if (fclose(file) != 0 && status == 0) status = 1;
    if (status != 0) {
        vorn_report_code(vorn_p21_errors(), 2037, target.c_str());
        vorn_file_remove(temporary.c_str());
        return status;
    }
    // The rename replaces the target in one step, so the old file stays whole until then.
    if (vorn_file_rename(temporary.c_str(), target.c_str()) != 0) {
        vorn_report_code(vorn_p21_errors(), 2036, target.c_str());
        return 1;
    }
    return 0;
}

int32_t vorn_save_schemas(VornDesign* design) {
    if (!design) return 0;
    design->addUsedSchemas();
    ListOfVornDesign* schemas = design->schemas();
    const VornDesign* builtin = vorn_find_design("divazizu3_0");
    int32_t failed = 0;
    for (uint32_t i = 0, n = schemas ? schemas->count() : 0; i < n; ++i) {
        auto* schema = dynamic_cast<VornDesign*>(schemas->get(i));
        if (!schema || schema == design || schema == builtin || !schema->isModified()) continue;
        VornEnvironment::message("Saving schema '%s'.", schema->name() ? schema->name() : "");
        // A design written beside a changed schema it was not saved with would read back differently.
        if (schema->save() != 0) {
            vorn_error(vorn_p21_errors(), "Schema '%s' could not be saved", schema->name() ? schema->name() : "");
            ++failed;
        }
    }
    return failed;
}
