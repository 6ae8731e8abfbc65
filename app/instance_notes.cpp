// What meshing noted about the file's instances, taken from the kest notes and printed.
#include "app/instance_notes.h"

#include <algorithm>
#include <cstdio>

#include "kest/kest_access.h"
#include "vorn/io/p21_missing_refs.h"

namespace {

// Sorted and without repeats: a note taken twice (before and while meshing) is printed once.
template <class T>
void merge(std::vector<T>& into, const std::vector<T>& from)
{
    into.insert(into.end(), from.begin(), from.end());
    std::sort(into.begin(), into.end());
    into.erase(std::unique(into.begin(), into.end()), into.end());
}

}  // namespace

InstanceNotes InstanceNotes::take()
{
    InstanceNotes notes;
    notes.missing = kest_missing_take();
    notes.misfits = kest_misfits_take();
    notes.unreadable = kest_unreadable_take();
    notes.extra_coordinates = kest_extra_coordinates_take();
    notes.zero_axes = kest_zero_axes_take();
    notes.unheld = kest_parts_unheld_take();
    return notes;
}

void InstanceNotes::add(const InstanceNotes& other)
{
    merge(missing, other.missing);
    merge(misfits, other.misfits);
    merge(unreadable, other.unreadable);
    merge(extra_coordinates, other.extra_coordinates);
    merge(zero_axes, other.zero_axes);
    merge(unheld, other.unheld);
}

bool report_instance_notes(const InstanceNotes& notes, const std::string& user)
{
    const char* who = user.c_str();
    // An instance missing from the file was named by the read ("Unresolved reference to instance #N"),
    // where the fault is found: it counts here, for the run's status, without a second line.
    for (uint32_t id : notes.missing) {
        if (id == kVornUnreadableReference)
            std::printf("A reference %s follows could not be read: the instance it names is unknown\n", who);
    }
    for (uint32_t id : notes.misfits)
        std::printf("Instance #%u, which %s uses, refers to an instance of a type that does not belong there\n", id,
                    who);
    for (uint32_t id : notes.unreadable)
        std::printf("Instance #%u, which %s uses, holds a value that could not be read\n", id, who);
    for (uint32_t id : notes.extra_coordinates)
        std::printf("Instance #%u, which %s uses, has more than three coordinates (a point or direction in space has "
                    "three): the part is sliced from its first three\n", id, who);
    // A direction whose numbers could not be read was named for that: its length is no second fault.
    std::vector<uint32_t> unreadable = notes.unreadable;
    std::sort(unreadable.begin(), unreadable.end());
    for (uint32_t id : notes.zero_axes) {
        if (std::binary_search(unreadable.begin(), unreadable.end(), id)) continue;
        std::printf("Direction #%u, the axis of a placement %s uses, has zero length\n", id, who);
    }
    for (const auto& [id, parts] : notes.unheld)
        std::printf("Instance #%u, which %s uses, is read without its part%s %s: the reader knows no combination of "
                    "all of its types\n",
                    id, who, parts.find(',') == std::string::npos ? "" : "s", parts.c_str());
    return !notes.empty();
}
