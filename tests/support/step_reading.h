// Test helper: the start-up a STEP-reading program runs, and designs read from Part 21 text or files.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "merlo/classes/merlo_startup.h"
#include "merlo/merlo_init.h"
#include "support/message_capture.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornObject.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/vorn_startup.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/design_file_io.h"
#include "vorn/io/VornP21Reader.h"
#include "vorn/io/vorn_io_startup.h"

// Once per process: the start-up table with the format layer and the exchange-file reader as hooks,
// the environment, and the schema library with the merged schema loaded.
inline void step_reading_setup()
{
    static const bool done = [] {
        static const VornStartupStep hooks[] = {
            {"format layer", &vorn_io_startup},
            {"exchange-file reader", &vorn_p21_reader_startup},
        };
        merlo_startup_install(hooks, sizeof(hooks) / sizeof(hooks[0]));
        vorn_startup_run();
        vorn_format_table_init();
        VornEnvironment::initialize();
        capture_messages([] { merlo_init(); });
        return true;
    }();
    (void)done;
}

// A whole exchange file around `data` (instances, one per line), its header naming `schema`.
inline std::string step_file_text(const std::string& data, const std::string& schema = "AUTOMOTIVE_DESIGN")
{
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
           "FILE_NAME('t.stp','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('" +
           schema + "'));\nENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Reads a file into a design through the format layer; the reader's messages go to `messages`.
inline VornDesign* read_step_file(const std::string& path, std::string* messages = nullptr)
{
    step_reading_setup();
    VornDesign* design = nullptr;
    std::string text = capture_messages([&] { design = vorn_read_design_file(path.c_str()); });
    if (messages) *messages = text;
    return design;
}

// Writes `data` as an exchange file of `schema` in the temporary folder under `name` and reads it. The
// process id keeps test programs running side by side from reading each other's files.
inline VornDesign* read_step_text(const std::string& data, const std::string& name,
                                  std::string* messages = nullptr, const std::string& schema = "AUTOMOTIVE_DESIGN")
{
    const std::string path = std::string(P_tmpdir) + "/" + name + "-" + std::to_string(getpid()) + ".stp";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const std::string text = step_file_text(data, schema);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    VornDesign* design = read_step_file(path, messages);
    std::remove(path.c_str());
    return design;
}

// The instance of a read design with entity id `eid`, or null.
inline VornObject* step_instance(VornDesign* design, uint32_t eid)
{
    return design ? static_cast<VornObject*>(design->findByEid(eid)) : nullptr;
}

// The entity a holder's attribute refers to, through selects or the first element of an aggregate.
inline VornObject* step_referenced(VornObject* holder, const char* attribute)
{
    VornObject* value = holder ? holder->getObject(attribute, 0) : nullptr;
    for (int depth = 0; value && depth < 4; ++depth) {
        VornDomain* d = vorn_object_domain(value);
        if (!d || d->isEntity()) break;
        value = value->getObject(0);
    }
    return value;
}
