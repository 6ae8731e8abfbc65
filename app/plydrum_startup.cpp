// The program's one ordered start-up table: schema classes, format layer, reader, mesh layer, store.
#include "app/plydrum_startup.h"

#include <cstddef>

#include "kest/KestMesh.h"
#include "merlo/classes/merlo_startup.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/vorn_startup.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornNativeBinary.h"
#include "vorn/io/VornNativeText.h"
#include "vorn/io/VornP21Reader.h"
#include "vorn/io/VornP21Writer.h"
#include "vorn/io/vorn_io_startup.h"
#include "vorn/mesh/jobs/VornMeshJobMgr.h"
#include "vorn/mesh/patch/facet_patches.h"
#include "vorn/mesh/uv/facet_delaunay.h"

namespace {

void install_patches(VornTypeRegistry&) { vorn_mesh_install_patches(); }

// Between the schema classes and the object store's steps, in this order.
constexpr VornStartupStep kHooks[] = {
    {"format layer", &vorn_io_startup},
    {"native text format", &vorn_native_text_startup},
    {"native binary format", &vorn_native_binary_startup},
    {"exchange-file reader", &vorn_p21_reader_startup},
    {"exchange-file writer", &vorn_p21_writer_startup},
    {"mesh job manager", &vorn_mesh_job_mgr_register},
    {"faceting: parameter-space triangulation", &vorn_mesh_startup_delaunay},
    {"faceting: parameter-patch subdivision", &install_patches},
};

}  // namespace

void plydrum_startup()
{
    static bool done = false;
    if (done) return;
    done = true;
    kest_force_link();
    merlo_startup_install(kHooks, sizeof(kHooks) / sizeof(kHooks[0]));
    vorn_startup_run();
    vorn_format_table_init();
    // Every class is registered by the table above; one registered later would be missing from the
    // dictionary that the schemas were built from.
    VornEnvironment::closeRegistrationOnStart();
    VornEnvironment::initialize();
}
