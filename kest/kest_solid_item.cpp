// Which shape items are solids: by kind, and for shells by whether their faces close.
#include "kest/kest_solid_item.h"

#include "kest/kest_access.h"
#include "kest/kest_shell_closure.h"
#include "kest/kest_tessellated.h"
#include "merlo/classes/c/stp_closed_shell.h"
#include "merlo/classes/core/SetOfstp_shell.h"
#include "merlo/classes/core/stp_connected_face_set.h"
#include "merlo/classes/core/stp_manifold_solid_brep.h"
#include "merlo/classes/core/stp_shell_based_surface_model.h"
#include "merlo/classes/core/stp_tessellated_shell.h"
#include "merlo/classes/core/stp_tessellated_solid.h"

bool kest_is_solid_item(VornObject* item)
{
    if (!item) return false;
    if (kest_isa(item, &stp_manifold_solid_brep::s_type) || kest_isa(item, &stp_tessellated_solid::s_type)) {
        return true;
    }
    // Taken at its declared kind, without counting edges. This test has to stay above the next
    // one, since a closed_shell is a connected_face_set as well.
    if (kest_isa(item, &stp_closed_shell::s_type)) return true;
    if (kest_isa(item, &stp_connected_face_set::s_type)) return kest_shell_closure(item).closes();
    if (kest_isa(item, &stp_tessellated_shell::s_type)) return kest_tessellated_closure(item).closes();
    auto* model = kest_as<stp_shell_based_surface_model>(item);
    if (!model) return false;
    SetOfstp_shell* shells = model->get_sbsm_boundary();
    const uint32_t n = shells ? shells->count() : 0;
    for (uint32_t i = 0; i < n; ++i) {
        // A single shell that does not close makes the whole model a surface; the other shells are
        // then not looked at. Each boundary entry is a select, so its entity is taken out first.
        if (!kest_shell_closure(kest_select_entity(shells->get(i))).closes()) return false;
    }
    // A model with no shells gets through the loop untested and must not count as a solid.
    return n > 0;
}
