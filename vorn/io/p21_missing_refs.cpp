// Ids of instances missing from the file, kept as a manager of the objects that referred to them.
#include "vorn/io/p21_missing_refs.h"

#include <atomic>

#include "vorn/core/VornObject.h"

namespace {

std::atomic<bool> g_seen{false};

}  // namespace

uint32_t VornMissingReferences::kind()
{
    static const uint32_t number = vorn_next_serial();
    return number;
}

// One manager per holder collects the ids. Repeated ids are not merged, and the flag is raised
// only once an id is really stored.
void vorn_missing_reference_keep(VornObject* holder, uint32_t id)
{
    if (!holder) return;
    auto* kept = static_cast<VornMissingReferences*>(holder->findManager(VornMissingReferences::kind()));
    if (!kept) {
        kept = new VornMissingReferences();
        holder->addManager(kept);
    }
    kept->ids.push_back(id);
    g_seen.store(true, std::memory_order_relaxed);
}

uint32_t vorn_missing_reference(const VornObject* holder)
{
    // The flag is tested first, so a process that kept no missing reference never searches the
    // managers.
    if (!holder || !vorn_missing_references_seen()) return 0;
    auto* kept = static_cast<VornMissingReferences*>(holder->findManager(VornMissingReferences::kind()));
    // With ids 12 and 40 kept in that order the answer is 12. An unreadable reference answers
    // kVornUnreadableReference, so a result is not always a real id.
    return kept && !kept->ids.empty() ? kept->ids.front() : 0;
}

bool vorn_missing_references_seen() { return g_seen.load(std::memory_order_relaxed); }
