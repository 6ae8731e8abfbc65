// Within a scope, an error or warning line already printed is not printed again: every walk over
// the shapes that share a faulty instance (the bounding boxes, the mesh, each face along a shared
// edge) meets its fault, and one line names it. Nor is a line that follows one about the same
// instance of the file being read. And of the reader's messages of one kind (one text with its
// values left out: "Unknown type '%s', entity ignored."), the first few are printed and the rest
// counted, for one line that says how many were not shown: a file of a million unknown instances
// wrote a million lines.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

class RepeatedMessagesDropped {
public:
    // Lines of one kind of the reader's printed before the rest are counted.
    static constexpr uint64_t kShownPerKind = 10;

    // Starts a scope of its own, inside any scope already open (which does not see its lines).
    RepeatedMessagesDropped();
    // Says what was counted and not yet said (see summarize).
    ~RepeatedMessagesDropped();
    RepeatedMessagesDropped(const RepeatedMessagesDropped&) = delete;
    RepeatedMessagesDropped& operator=(const RepeatedMessagesDropped&) = delete;

    // Whether the line is new to the scope (and now known to it).
    bool firstTime(const std::string& line) { return printed_.insert(line).second; }
    // Whether the line was printed in the scope.
    bool known(const std::string& line) const { return printed_.count(line) != 0; }
    // Whether a line about `instance` (a file's instance, "" for none) does not follow one about the
    // same instance; it is now the last one.
    bool otherInstance(const std::string& instance)
    {
        const bool other = instance.empty() || instance != lastInstance_;
        lastInstance_ = instance;
        return other;
    }
    // Whether a line of `kind` is to be printed (one of the first of its kind); when not, it is
    // counted, with `file`, `severity` and `body` kept for the line that says so.
    bool shownOfKind(const std::string& kind, const std::string& file, uint32_t severity, const std::string& body);
    // One line per kind whose lines were counted since the last call: "FILE: warning: N more messages
    // like "BODY" not shown" (BODY the last one printed); the counts start anew.
    void summarize();
    // Errors of the reader reported in the scope (shown or counted).
    uint64_t readerErrors() const { return readerErrors_; }
    void countReaderError() { ++readerErrors_; }

private:
    struct Kind {
        uint64_t seen = 0;
        uint64_t unsaid = 0;  // counted and not yet said
        uint32_t severity = 0;
        std::string file;
        std::string body;  // the last one printed
    };
    std::set<std::string> printed_;
    std::string lastInstance_;
    std::map<std::string, Kind> kinds_;
    uint64_t readerErrors_ = 0;
    RepeatedMessagesDropped* enclosing_;
};
