// Within a scope, an error or warning line already printed is not printed again: every walk over
// the shapes that share a faulty instance (the bounding boxes, the mesh, each face along a shared
// edge) meets its fault, and one line names it. Nor is a line that follows one about the same
// instance of the file being read.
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
    // Whether a line about `instance` (a file's instance, "" for none) does not follow one about the
    // same instance; it is now the last one.
    bool otherInstance(const std::string& instance)
    {
        const bool other = instance.empty() || instance != lastInstance_;
        lastInstance_ = instance;
        return other;
    }

private:
    std::set<std::string> printed_;
    std::string lastInstance_;
    RepeatedMessagesDropped* enclosing_;
};
