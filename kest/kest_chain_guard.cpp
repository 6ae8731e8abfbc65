#include "kest/kest_chain_guard.h"

#include <unordered_set>

#include "kest/kest_access.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/vorn_thread_own.h"

namespace {

// Mesh jobs of different shapes run on their own threads, each with its own chains.
thread_local int t_depth = 0;
// Set once a chain has been cut; the frames unwinding from it add nothing.
thread_local bool t_reported = false;
// Instances where a chain was cut: the same cycle met again (the bounding box, then the mesh, walk the
// same edges) is not reported again.
using CutAt = std::unordered_set<const VornObject*>;
CutAt& cut_at() { return vorn_thread_own<CutAt, CutAt>(); }

}  // namespace

KestChainGuard::KestChainGuard(const VornObject* at)
{
    ok_ = ++t_depth <= kKestChainLimit;
    if (!ok_ && !t_reported) {
        t_reported = true;
        if (cut_at().insert(at).second)
            vorn_error(vorn_errors(), "#%lu (%s): reference cycle or references nested more than %d deep",
                       kest_id(at), kest_type_name(at), kKestChainLimit);
    }
}

KestChainGuard::~KestChainGuard()
{
    if (--t_depth == 0) t_reported = false;
}
