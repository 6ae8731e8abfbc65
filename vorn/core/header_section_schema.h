// The six classes of the Part 21 header section ("header_section_schema"), built into the library.
#ifndef VORN_CORE_HEADER_SECTION_SCHEMA_H
#define VORN_CORE_HEADER_SECTION_SCHEMA_H

#include <cstdint>

#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornObject.h"

// Texts live in the string pool of the object's design; list attributes are made on first access.
class file_description : public virtual VornStructure {
public:
    ~file_description() override;
    VornTypePtr* classType() const override { return &s_type; }
    // The list, made empty on first use (the design is marked modified); null when it cannot be resolved.
    ListOfString* description();

    ListOfString* description_ = nullptr;
    const char* implementation_level = nullptr;
    uint8_t ownedLists_ = 0;  // lists made outside any section, freed with the object
    static inline VornTypePtr s_type = nullptr;
};

class file_name : public virtual VornStructure {
public:
    ~file_name() override;
    VornTypePtr* classType() const override { return &s_type; }
    ListOfString* author();
    ListOfString* organization();

    const char* name = nullptr;
    const char* time_stamp = nullptr;
    ListOfString* author_ = nullptr;
    ListOfString* organization_ = nullptr;
    const char* preprocessor_version = nullptr;
    const char* originating_system = nullptr;
    const char* authorisation = nullptr;
    uint8_t ownedLists_ = 0;
    static inline VornTypePtr s_type = nullptr;
};

class file_schema : public virtual VornStructure {
public:
    ~file_schema() override;
    VornTypePtr* classType() const override { return &s_type; }
    ListOfString* schema_identifiers();

    ListOfString* schema_identifiers_ = nullptr;
    uint8_t ownedLists_ = 0;
    static inline VornTypePtr s_type = nullptr;
};

class file_population : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }

    const char* governing_schema = nullptr;
    const char* determination_method = nullptr;
    SetOfString* governed_sections = nullptr;
    static inline VornTypePtr s_type = nullptr;
};

class section_context : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }

    const char* section = nullptr;
    ListOfString* context_identifiers = nullptr;
    static inline VornTypePtr s_type = nullptr;
};

class section_language : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }

    const char* section = nullptr;
    const char* default_language = nullptr;
    static inline VornTypePtr s_type = nullptr;
};

// Start-up step: registers the six classes in the schema "header_section_schema".
void vorn_register_header_section_types(VornTypeRegistry& registry);

#endif
