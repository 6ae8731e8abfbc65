// Within a scope, an error or warning line already printed is not printed again: every walk over
// the shapes that share a faulty instance (the bounding boxes, the mesh, each face along a shared
// edge) meets its fault, and one line names it.
#pragma once

#include <set>
#include <string>

class RepeatedMessagesDropped {
public:
    // Starts a scope of its own, inside any scope already open (which does not see its lines).
    RepeatedMessagesDropped();
    ~RepeatedMessagesDropped();
    RepeatedMessagesDropped(const RepeatedMessagesDropped&) = delete;
    RepeatedMessagesDropped& operator=(const RepeatedMessagesDropped&) = delete;

    // Whether the line is new to the scope (and now known to it).
    bool firstTime(const std::string& line) { return printed_.insert(line).second; }

private:
    std::set<std::string> printed_;
    RepeatedMessagesDropped* enclosing_;
};
