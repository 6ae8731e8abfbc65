// Start-up step of the format layer: the registry reaches designs through VornDesign, and designs save through it.
#include "vorn/io/vorn_io_startup.h"

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignCatalog.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornP21Reader.h"
#include "vorn/io/design_file_io.h"

namespace {

// Plain functions around the members of VornDesign, so that the table below can hold their
// addresses.
const char* designName(VornDesign* design) { return design->name(); }
const char* designFormat(VornDesign* design) { return design->format(); }
void setDesignFormat(VornDesign* design, const char* format) { design->setFormat(format); }
const char* designZipMember(VornDesign* design) { return design->zipMember(); }
void setDesignZipMember(VornDesign* design, const char* member) { design->setZipMember(member); }

// The initialisers go by position. The three getters share one signature, so exchanging two of
// them would still compile and mix up name, format and zip member.
const VornDesignAccess kDesignAccess = {designName, designFormat, setDesignFormat, designZipMember,
                                        setDesignZipMember};

// Answers with the registry's own spelling of the name, or null when the registry knows no such
// format.
const char* canonicalFormat(const char* name) {
    const VornFormat* format = vorn_format_find(name);
    return format ? format->name : nullptr;
}

const VornDesignFormats kDesignFormats = {canonicalFormat, vorn_format_extension};

int writeDesign(VornDesign* design, const char* path, const char* format) {
    return vorn_write_design(design, path, format);
}

}  // namespace

// Only addresses are handed over here. The two tables are constants of static storage, so they
// outlast every design that reaches them. The type registry argument is not used.
void vorn_io_startup(VornTypeRegistry&) {
    vorn_format_set_design_access(&kDesignAccess);
    vorn_set_design_writer(writeDesign);
    vorn_set_design_formats(&kDesignFormats);
    vorn_set_design_file_reader(vorn_read_design_file);
    vorn_set_schema_finder(vorn_find_schema);
}
