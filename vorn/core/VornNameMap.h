// VornNameMap: short list of named values, newest first, searched linearly by name.
#ifndef VORN_CORE_VORNNAMEMAP_H
#define VORN_CORE_VORNNAMEMAP_H

#include <cstdint>

#include "vorn/core/VornString.h"

// A map holds either pointer values or string values, never both; the caller decides by the calls it makes.
// Set caseInsensitive while the map is still empty.
class VornNameMap {
public:
    struct Entry {
        VornString name;  // never null
        Entry* next;      // next older entry
        Entry* prev;      // next newer entry, null for the head
        void* pointer;
        VornString string;
    };

    VornNameMap() = default;
    explicit VornNameMap(bool foldCase) : caseInsensitive(foldCase ? 1 : 0) {}
    VornNameMap(const VornNameMap&) = delete;
    VornNameMap& operator=(const VornNameMap&) = delete;
    ~VornNameMap() { clearStrings(); }

    // The first entry from the head whose name matches; null for a null name.
    Entry* find(const char* name) const;
    // Sets the value of the matching entry, else a new entry becomes the head (nothing for a null name).
    void putPointer(const char* name, void* value);
    void putString(const char* name, const char* value);
    void* getPointer(const char* name) const;
    // Null when absent or when the value is the null string.
    const char* getString(const char* name) const;
    Entry* first() const { return head; }
    // Frees every entry and its name, not what pointer values point to.
    void clearPointers();
    // Frees every entry, its name and its string value.
    void clearStrings();

    Entry* head = nullptr;
    int32_t caseInsensitive = 0;

private:
    Entry* findOrAdd(const char* name);
};

#endif
