// Values the exchange-file reader could not read, as the file writes them ("1.E400", "NAN"), kept
// beside the entity or aggregate that holds them: the value itself is left unset, and a message about
// it can then say what the file said rather than print the unset marker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/core/VornManager.h"

class VornAttribute;
class VornObject;

class VornUnreadValues : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind();

    struct Entry {
        const VornAttribute* attribute = nullptr;  // the attribute of an entity's value, else null
        uint32_t index = 0;                         // the element of an aggregate's value
        std::string text;
    };
    std::vector<Entry> entries;
};

// Keeps the text of the value of `holder` that `attribute` (an entity's) or `index` (an aggregate's
// element) names.
void vorn_unread_value_keep(VornObject* holder, const VornAttribute* attribute, uint32_t index, std::string text);

// The text kept for element `index` of an aggregate, or for the attribute of that name of an entity;
// null when the reader kept none.
const char* vorn_unread_value(const VornObject* aggregate, uint32_t index);
const char* vorn_unread_value_of(const VornObject* entity, const char* attribute);
