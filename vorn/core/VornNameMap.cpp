// VornNameMap: newest-first lookup by exact or ASCII-case-insensitive name.
#include "vorn/core/VornNameMap.h"

#include <cstring>
#include <new>

#include "vorn/core/vorn_text.h"

// Keeps named values in a doubly linked list searched from the head, so a lookup takes time in
// proportion to its length. Both put methods go through findOrAdd(), which reuses a matching entry
// or pushes a new head, so a repeated put replaces the value and leaves the entry where it is.
VornNameMap::Entry* VornNameMap::find(const char* name) const
{
    if (!name) return nullptr;
    for (Entry* entry = head; entry; entry = entry->next) {
        const char* key = entry->name.text();
        if (caseInsensitive ? vorn_strcasecmp(key, name) == 0 : std::strcmp(key, name) == 0) return entry;
    }
    return nullptr;
}

VornNameMap::Entry* VornNameMap::findOrAdd(const char* name)
{
    if (!name) return nullptr;
    Entry* entry = find(name);
    if (entry) return entry;
    entry = new (std::nothrow) Entry{VornString(name), head, nullptr, nullptr, VornString()};
    // Without memory the list stays as it was and the put methods store nothing.
    if (!entry) return nullptr;
    if (head) head->prev = entry;
    head = entry;
    return entry;
}

void VornNameMap::putPointer(const char* name, void* value)
{
    Entry* entry = findOrAdd(name);
    if (entry) entry->pointer = value;
}

void VornNameMap::putString(const char* name, const char* value)
{
    Entry* entry = findOrAdd(name);
    if (entry) entry->string.assign(value);
}

void* VornNameMap::getPointer(const char* name) const
{
    Entry* entry = find(name);
    return entry ? entry->pointer : nullptr;
}

const char* VornNameMap::getString(const char* name) const
{
    Entry* entry = find(name);
    return entry ? entry->string.text() : nullptr;
}

void VornNameMap::clearPointers()
{
    while (head) {
        Entry* next = head->next;
        delete head;
        head = next;
    }
}

// Deleting an entry also destroys its string, so the same walk serves both.
void VornNameMap::clearStrings() { clearPointers(); }
