// What meshing noted about the file's instances (missing, unreadable, zero-length axes), gathered
// for the item that was being meshed so that each note is reported against that item.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct InstanceNotes {
    std::vector<uint32_t> missing;     // instances referred to but not in the file
    std::vector<uint32_t> misfits;     // instances referring to an instance of the wrong type
    std::vector<uint32_t> unreadable;  // instances holding a value the reader could not read
    std::vector<uint32_t> extra_coordinates;  // points and directions of more than three coordinates
    std::vector<uint32_t> zero_axes;   // directions of placement axes with zero length
    // complex instances with parts their class does not hold, and those parts' names
    std::vector<std::pair<uint32_t, std::string>> unheld;

    // The notes left since the last take; they are cleared.
    static InstanceNotes take();
    void add(const InstanceNotes& other);
    bool empty() const { return missing.empty() && misfits.empty() && unreadable.empty() && extra_coordinates.empty() && zero_axes.empty() && unheld.empty(); }
};

// One line per note, naming `user` ("the part", "item #12") as what refers to the instance.
// Answers whether there was any.
bool report_instance_notes(const InstanceNotes& notes, const std::string& user);
