// Both native formats: a design of every value kind written and read back with the same values,
// references and OIDs; references to objects of other designs come back unresolved with their record.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "native_sample.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/io/VornNativeBinary.h"
#include "vorn/io/VornNativeText.h"

namespace {

struct NativeFormat {
    const char* name;
    VornFormatWriter write;
    VornFormatReader read;
    std::string start;        // the file begins so
    std::string sampleHas;    // a piece of the sample's file
    std::string otherHas;     // a piece of the file referring to another design
};

void PrintTo(const NativeFormat& f, std::ostream* out) { *out << f.name; }

class NativeRoundTrip : public ::testing::TestWithParam<NativeFormat> {};

// Expects the design read back to hold the sample's objects (found by OID) with their values.
void expectSampleReadBack(const Sample& m, VornDesign* back)
{
    VornObject* target = byOid(back, m.target);
    VornObject* other = byOid(back, m.other);
    VornObject* first = byOid(back, m.first);
    VornObject* second = byOid(back, m.second);
    ASSERT_TRUE(target && other && first && second);
    EXPECT_EQ(slot<double>(target, "x"), 1.0 / 3.0);
    EXPECT_STREQ(slot<const char*>(target, "label"), "q\"b\\s\n\t\x01\xc3\xa9 end");
    EXPECT_EQ(slot<double>(other, "x"), DBL_MIN);
    EXPECT_STREQ(slot<const char*>(first, "name"), "first");
    EXPECT_EQ(slot<int32_t>(first, "count"), -7);
    EXPECT_EQ(slot<uint8_t>(first, "flag"), 2);
    // Enumerations travel by name, binaries as text.
    EXPECT_EQ(slot<int32_t>(first, "mode"), 1);
    EXPECT_STREQ(slot<const char*>(first, "data"), "2A0F");
    EXPECT_STREQ(slot<const char*>(second, "name"), "");
    EXPECT_EQ(slot<const char*>(other, "label"), nullptr);  // null stays null, not empty
    EXPECT_EQ(slot<int32_t>(second, "count"), INT32_MIN);
    // One object, shared by both items.
    EXPECT_EQ(field(first, "target"), target);
    EXPECT_EQ(field(second, "target"), target);

    auto* reals = dynamic_cast<VornAggregate*>(field(first, "reals"));
    ASSERT_NE(reals, nullptr);
    ASSERT_EQ(reals->count(), 3u);
    EXPECT_EQ(*static_cast<double*>(reals->elementAddress(0)), 0.1 + 0.2);
    EXPECT_TRUE(std::signbit(*static_cast<double*>(reals->elementAddress(1))));
    EXPECT_EQ(*static_cast<double*>(reals->elementAddress(2)), 1e300);
    auto* points = dynamic_cast<VornAggregate*>(field(first, "points"));
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->count(), 2u);
    EXPECT_EQ(*static_cast<VornObject**>(points->elementAddress(0)), other);
    EXPECT_EQ(*static_cast<VornObject**>(points->elementAddress(1)), target);
    auto* value = dynamic_cast<VornUnion*>(field(first, "value"));
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->attribute, nullptr);
    EXPECT_STREQ(value->attribute->name(), "as_label");
    EXPECT_STREQ(value->value.text, "chosen");
    auto* empty = dynamic_cast<VornUnion*>(field(second, "value"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->attribute, nullptr);
}

// Objects of the design's internal section (its own tables and their lists).
uint64_t internalCount(VornDesign* design)
{
    VornCursor cursor;
    cursor.sectionKind(kVornSectionInternal);
    cursor.traverse(design);
    return cursor.size();
}

// The design's own attributes: its name, a keyword table, names of two of its objects and its schema.
void addDesignTables(const Sample& m)
{
    m.design->addName("the_target", m.target);
    m.design->addName("first item", m.first);
    auto* keywords = dynamic_cast<DictionaryOfString*>(
        vorn_create_object(m.design, vorn_type_domain(&DictionaryOfString::s_type), 0));
    ASSERT_NE(keywords, nullptr);
    vorn_object_move(keywords, m.design->internalSection(), nullptr);
    keywords->put("PROTOCOL", vorn_design_strdup(keywords, "ap242"));
    m.design->keywordTable = keywords;
}

TEST_P(NativeRoundTrip, DesignAttributesReadBackOnceInTheInternalSection)
{
    const NativeFormat& f = GetParam();
    Sample m = makeSample();
    addDesignTables(m);
    std::string said;
    int32_t answer = -1;
    const std::string bytes = writeWith(f.write, m.design, &answer, &said);
    ASSERT_EQ(answer, 0) << said;

    // Read under another file name: the stored name is the design's.
    VornDesign* back = readWith(f.read, bytes, &said);
    ASSERT_NE(back, nullptr) << said;
    EXPECT_EQ(said, "");
    EXPECT_STREQ(back->name(), "native_sample");
    EXPECT_EQ(back->size(), m.design->size());
    EXPECT_EQ(internalCount(back), internalCount(m.design));

    DictionaryOfVornObject* names = back->nameTable();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(vorn_object_section(names), back->internalSection());
    EXPECT_EQ(names->size(), 2u);
    EXPECT_EQ(back->findObject("the_target"), byOid(back, m.target));
    EXPECT_EQ(back->findObject("first item"), byOid(back, m.first));
    ASSERT_NE(back->keywordTable, nullptr);
    EXPECT_EQ(vorn_object_section(back->keywordTable), back->internalSection());
    EXPECT_STREQ(back->keywordTable->get("PROTOCOL"), "ap242");
    ListOfVornDesign* schemas = back->schemas();
    ASSERT_NE(schemas, nullptr);
    ASSERT_EQ(schemas->count(), 1u);
    EXPECT_EQ(schemas->get(0), p21_schema().design);
    expectSampleReadBack(m, back);

    // Written again, every object once more: a file of the same length (block numbers may change places).
    EXPECT_EQ(writeWith(f.write, back).size(), bytes.size());
    delete back;
    delete m.design;
}

// A property list that a schema design names in its table goes back to the internal section it came from.
TEST(NativeDesignTables, NamedPropertyListReadsBackIntoTheInternalSection)
{
    auto* design = new VornDesign("native_lists", p21_schema().design);
    make(design, "tst_point");
    VornObject* optionals = vorn_create_object(design, vorn_type_domain(&ListOfVornAttribute::s_type), 0);
    ASSERT_NE(optionals, nullptr);
    vorn_object_move(optionals, design->internalSection(), nullptr);
    design->addName("_____VORN_OPTIONALS", optionals);
    const std::string bytes = writeWith(&vorn_vorntxt_write, design);
    std::string said;
    VornDesign* back = readWith(&vorn_vorntxt_read, bytes, &said);
    ASSERT_NE(back, nullptr) << said;
    EXPECT_EQ(back->size(), 1u);
    VornObject* list = back->findObject("_____VORN_OPTIONALS");
    ASSERT_NE(list, nullptr) << bytes;
    EXPECT_EQ(vorn_object_section(list), back->internalSection());
    EXPECT_EQ(internalCount(back), internalCount(design));
    delete back;
    delete design;
}

// A stored name becomes the design's name only when it cannot lead its path elsewhere.
TEST(NativeDesignName, StoredNameIsKeptOnlyWhenItIsABareName)
{
    auto* design = new VornDesign("native_named", p21_schema().design);
    make(design, "tst_point");
    const std::string bytes = writeWith(&vorn_vorntxt_write, design);
    delete design;
    const std::string stored = "name: \"native_named\"";
    ASSERT_NE(bytes.find(stored), std::string::npos) << bytes;
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {"name: \"other part\"", "other part"},
        {"name: \"../up\"", "native_read"},
        {"name: \"dir\\\\part\"", "native_read"},
        {"name: \"..\"", "native_read"},
        {"name: \"\"", "native_read"},
        {"name: $", "native_read"},
    };
    for (const auto& c : cases) {
        std::string text = bytes;
        text.replace(text.find(stored), stored.size(), c.line);
        std::string said;
        VornDesign* back = readWith(&vorn_vorntxt_read, text, &said);
        ASSERT_NE(back, nullptr) << c.line << said;
        EXPECT_STREQ(back->name(), c.name) << c.line;
        EXPECT_EQ(std::string(back->path()).find(".."), std::string::npos) << back->path();
        EXPECT_EQ(back->size(), 1u) << c.line;
        delete back;
    }
}

TEST_P(NativeRoundTrip, SampleReadsBackWithItsValuesReferencesAndOids)
{
    const NativeFormat& f = GetParam();
    Sample m = makeSample();
    int32_t answer = -1;
    std::string said;
    const std::string bytes = writeWith(f.write, m.design, &answer, &said);
    ASSERT_EQ(answer, 0) << said;
    EXPECT_EQ(bytes.rfind(f.start, 0), 0u) << bytes;
    EXPECT_NE(bytes.find(f.sampleHas), std::string::npos) << bytes;

    VornDesign* back = readWith(f.read, bytes, &said);
    ASSERT_NE(back, nullptr) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(back->size(), m.design->size());
    expectSampleReadBack(m, back);
    delete back;
    delete m.design;
}

TEST_P(NativeRoundTrip, ReferenceToAnotherDesignReadsBackUnresolved)
{
    const NativeFormat& f = GetParam();
    P21Schema& s = p21_schema();
    auto* elsewhere = new VornDesign("native_elsewhere", s.design);
    VornObject* far = make(elsewhere, "tst_point");
    auto* design = new VornDesign("native_refs", s.design);
    VornObject* item = make(design, "p_item");
    vorn_put_slot_value(item, vorn_object_domain(item)->findAttribute("target"), 0, &far, &VornObject::s_type);
    const std::string bytes = writeWith(f.write, design);
    EXPECT_NE(bytes.find(f.otherHas), std::string::npos) << bytes;

    std::string said;
    VornDesign* back = readWith(f.read, bytes, &said);
    ASSERT_NE(back, nullptr) << said;
    VornObject* copy = byOid(back, item);
    ASSERT_NE(copy, nullptr);
    VornAttribute* target = vorn_object_domain(copy)->findAttribute("target");
    EXPECT_EQ(*static_cast<void**>(target->slotAddress(copy)), static_cast<void*>(kVornUnresolved));
    VornExternal* record = vorn_find_external_ref(copy, target, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->designName, "native_elsewhere");
    EXPECT_EQ(static_cast<uint32_t>(record->oid), far->oid());
    delete back;
    delete design;
    delete elsewhere;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NativeRoundTrip,
    ::testing::Values(
        // Enumerations travel by name in the text format.
        NativeFormat{"text", &vorn_vorntxt_write, &vorn_vorntxt_read, "Format = \"vorn_r3.0\"\n\nVORN_OIDS (\n\t(0 = 0x",
                     "mode: \"fast\"", "target: <\"native_elsewhere\" "},
        // Strings are a big-endian length and the bytes in the binary format.
        NativeFormat{"binary", &vorn_vornbin_write, &vorn_vornbin_read, "Format = \"standard_3.0\"\n\x01\x04\x07",
                     std::string("\0\0\0\x06" "chosen", 10), std::string("\0\0\0\x10" "native_elsewhere", 20)}),
    [](const ::testing::TestParamInfo<NativeFormat>& info) { return std::string(info.param.name); });

// The start-up rows install each format under its name, so its aliases reach it too.
TEST(NativeFormats, StartUpRowsInstallReaderAndWriter)
{
    vorn_native_text_startup(vorn_type_registry());
    vorn_native_binary_startup(vorn_type_registry());
    const struct {
        const char* alias;
        VornFormatReader reader;
        VornFormatWriter writer;
    } cases[] = {
        {"vorn", &vorn_vorntxt_read, &vorn_vorntxt_write},
        {"vorn_r3.0", &vorn_vorntxt_read, &vorn_vorntxt_write},
        {"standard_3.0", &vorn_vornbin_read, &vorn_vornbin_write},
    };
    for (const auto& c : cases) {
        VornFormat* format = vorn_format_find(c.alias);
        ASSERT_NE(format, nullptr) << c.alias;
        EXPECT_EQ(format->reader, c.reader) << c.alias;
        EXPECT_EQ(format->writer, c.writer) << c.alias;
    }
}

}  // namespace
