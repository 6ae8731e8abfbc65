// Part 21 writer: a design written as an ISO 10303-21 exchange structure, with its settings.
#pragma once

#include <cstdint>
#include <vector>

class VornAggregate;
class VornAttribute;
class VornDesign;
class VornDesignSection;
class VornObject;
class VornOutputStream;
class VornTypeRegistry;
struct VornSchemaSet;

// Writer settings, read by every write (an embedding program may change them between writes).
extern uint32_t vorn_p21_write_edition;      // edition asked for (2)
extern uint32_t vorn_p21_max_edition;        // highest edition used (3)
extern uint32_t vorn_p21_conformance_class;  // 2: instances of subtypes in the external-mapping form (1)
extern uint32_t vorn_p21_line_length;        // soft line length; 0: no line breaks (70)
extern uint32_t vorn_p21_real_precision;     // significant digits of reals, at most 15 (15)
extern uint32_t vorn_p21_sparse_ratio;       // keep-ids numbering fills gaps above this max id / count (5)
extern bool vorn_p21_keep_ids;               // keep the instances' ids, numbering only those without (off)
extern bool vorn_p21_sort_by_id;             // with keep ids: data instances in increasing id order (off)
extern int32_t vorn_p21_write_utf8;          // strings keep their bytes of 128 and above (0)
extern int32_t vorn_p21_write_raw;           // strings as raw bytes, only ' and \ doubled (0)
extern int32_t vorn_p21_short_names;         // short entity names where domains have them (0)
extern int32_t vorn_p21_keep_header;         // leave FILE_NAME's system fields as they are (0)
// Numbers the instances in place of the default numbering; a nonzero answer ends the write.
extern int32_t (*vorn_p21_renumber_hook)(VornDesign* design);
// The FILE_SCHEMA name of a schema design; null leaves it out.
extern const char* (*vorn_p21_schema_name_hook)(VornDesign* design, VornDesign* schema);
// Writes its own text at the top of the header section.
extern void (*vorn_p21_header_comment_hook)(VornOutputStream* stream);
// Called every vorn_p21_progress_interval data instances (0: never) with the count; nonzero stops.
extern int32_t (*vorn_p21_progress_hook)(class VornP21Writer* writer, uint32_t count);
extern uint32_t vorn_p21_progress_interval;
// May replace the name written for an enumeration value.
extern const char* (*vorn_p21_enum_name_hook)(VornObject* owner, VornAttribute* attribute, const char* name,
                                               int32_t ordinal);

// The state of one write.
class VornP21Writer {
public:
    VornP21Writer();

    // 0 when written without a stream error, 1 on a stream error, or the numbering's nonzero answer
    // (then nothing is written).
    uint32_t write(VornOutputStream* out, VornDesign* written);
    // Ids 10, 11, ... to the entity instances of the data sections, then of the reference sections;
    // with vorn_p21_keep_ids, new ids only for instances without a unique one. 0 on success.
    int32_t renumber(VornDesign* written);

    // One data-section instance; true when the stream has no error afterwards.
    bool writeInstance(VornObject* object);
    void writeEntity(VornObject* object, bool comments);
    void writeComplexEntity(VornObject* object);
    void writeValue(void* slot, VornObject* owner, VornAttribute* attribute, uint32_t index);

    void writeReal(double x);
    void writeInteger(int32_t v);
    void writeLogical(uint8_t b);
    void writeString(const char* text);
    void writeBinary(const char* text);
    void writeEnum(void* slot, VornAttribute* attribute, VornObject* owner);
    void writeReference(VornObject* object, VornObject* owner, VornAttribute* attribute);
    void writeObject(VornObject* object, VornObject* owner, VornAttribute* attribute);
    void writeSelect(VornObject* select, VornObject* owner, VornAttribute* attribute);
    // The form of edition 1: the value named by its select path where the tree needs it.
    void writeSelectPath(VornObject* select);
    void writeAggregate(VornAggregate* aggregate);
    void writeUrl(const char* text);
    void writeUpper(const char* name);
    // A schema's or section's name in quotes (upper case: a schema's), escaped where it needs it.
    void writeHeaderName(const char* name, bool upper);
    void writeSeparator();
    void writeId(unsigned long id);
    void writeTerminator();

    // Set the stream alone, for writing single values.
    void bind(VornOutputStream* out, VornDesign* written);
    uint32_t column() const { return column_; }
    uint32_t edition() const { return edition_; }

private:
    void put(const char* text);
    void putChar(char c);
    void newline();
    void breakBefore(uint32_t length, uint32_t extra);
    bool usesEdition3() const;
    bool usesEdition4() const;
    void writeAnchors();
    void writeReferences();
    uint32_t dataSectionCount() const;
    void collectSchemaSets();
    void writeHeader();
    void writeOptions();
    void writeData();
    VornObject* objectIn(void* slot, VornObject* owner, VornAttribute* attribute) const;
    uint32_t maxEntityId() const;
    void checkUniqueIds();
    void keepIds(bool fillGaps);
    void fillIdGaps(int32_t sectionKind);

    VornOutputStream* stream_ = nullptr;
    uint32_t column_ = 0;
    VornDesign* design_ = nullptr;
    uint32_t edition_ = 2;
    uint32_t index_ = 0;  // position of the value being written inside its aggregate
    std::vector<VornSchemaSet*> schemaSets_;
};

// The "step" format's writer: 0 for a null design or stream, without writing.
int32_t vorn_p21_write(VornDesign* design, VornOutputStream* stream);
// Writes text that stands inside a comment so that it cannot end it; answers the characters written.
int32_t vorn_p21_comment_text(VornOutputStream* stream, const char* text);
// Installs vorn_p21_write as the writer of the "step" format.
void vorn_p21_writer_install();
// The same as a row of the program's start-up table.
void vorn_p21_writer_startup(VornTypeRegistry& registry);
