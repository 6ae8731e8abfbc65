// Native text format: designs written and read back with the same values and references, the
// spelling of values, and the reader's errors and messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/message_capture.h"
#include "support/p21_test_schema.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/vorn_slot.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornNativeText.h"
#include "vorn/io/VornOutputStream.h"

namespace {

template <class T>
T& slot(VornObject* object, const char* name)
{
    VornAttribute* a = vorn_object_domain(object)->findAttribute(name);
    EXPECT_NE(a, nullptr) << name;
    return *static_cast<T*>(a->slotAddress(object));
}

VornObject* make(VornDesign* design, const char* domainName)
{
    VornDomain* domain = vorn_find_in_schemas(domainName, p21_schema().design);
    EXPECT_NE(domain, nullptr) << domainName;
    return vorn_create_object(design, domain, 0);
}

// The object an entity field holds, as its VornObject part.
VornObject* field(VornObject* owner, const char* name)
{
    VornAttribute* a = vorn_object_domain(owner)->findAttribute(name);
    void* value = *static_cast<void**>(a->slotAddress(owner));
    VornType* t = vorn_type_get(a->valueType());
    return value && value != static_cast<void*>(kVornUnresolved) ? t->castToObject(value)
                                                                   : static_cast<VornObject*>(value);
}

std::string fileText(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// Writes the design; the text written, the writer's answer in `answer`.
std::string writeText(VornDesign* design, int32_t* answer = nullptr, std::string* said = nullptr)
{
    std::FILE* file = std::tmpfile();
    if (!file) return "<no temporary file>";
    int32_t result = -1;
    std::string messages = capture_messages([&] {
        VornOutputFile stream(file, "native.vorn");
        result = vorn_vorntxt_write(design, &stream);
    });
    if (answer) *answer = result;
    if (said) *said = messages;
    std::string text = fileText(file);
    std::fclose(file);
    return text;
}

// Reads a design from text; messages in `said`.
VornDesign* readText(const std::string& text, std::string* said = nullptr)
{
    p21_schema();
    std::FILE* file = std::tmpfile();
    if (!file) return nullptr;
    std::fwrite(text.data(), 1, text.size(), file);
    VornDesign* design = nullptr;
    std::string messages = capture_messages([&] {
        VornInputFile stream(file, "native_read.vorn");
        design = vorn_vorntxt_read(&stream);
    });
    std::fclose(file);
    if (said) *said = messages;
    return design;
}

// A design of every value kind the test schema holds, with shared and nested objects.
struct Sample {
    VornDesign* design;
    VornObject *target, *other, *first, *second;
};

Sample makeSample()
{
    P21Schema& s = p21_schema();
    Sample m{};
    m.design = new VornDesign("native_sample", s.design);
    m.target = make(m.design, "tst_point");
    slot<double>(m.target, "x") = 1.0 / 3.0;
    slot<const char*>(m.target, "label") = vorn_design_strdup(m.target, "q\"b\\s\n\t\x01\xc3\xa9 end");
    m.other = make(m.design, "tst_point");
    slot<double>(m.other, "x") = DBL_MIN;
    m.first = make(m.design, "p_item");
    slot<const char*>(m.first, "name") = vorn_design_strdup(m.first, "first");
    slot<int32_t>(m.first, "count") = -7;
    slot<uint8_t>(m.first, "flag") = 2;
    slot<int32_t>(m.first, "mode") = 1;
    slot<const char*>(m.first, "data") = vorn_design_strdup(m.first, "2A0F");
    vorn_put_slot_value(m.first, vorn_object_domain(m.first)->findAttribute("target"), 0, &m.target,
                        &VornObject::s_type);
    auto* reals = dynamic_cast<VornAggregate*>(make(m.design, "ListOfdouble"));
    const double values[] = {0.1 + 0.2, -0.0, 1e300};
    for (uint32_t i = 0; i < 3; ++i) {
        reals->size(i + 1, kVornEnd);
        *static_cast<double*>(reals->elementAddress(i)) = values[i];
    }
    slot<VornObject*>(m.first, "reals") = reals;
    auto* points = dynamic_cast<VornAggregate*>(make(m.design, "SetOftst_point"));
    points->size(2, kVornEnd);
    *static_cast<VornObject**>(points->elementAddress(0)) = m.other;
    *static_cast<VornObject**>(points->elementAddress(1)) = m.target;
    slot<VornObject*>(m.first, "points") = points;
    auto* value = dynamic_cast<VornUnion*>(make(m.design, "p_value"));
    VornAttribute* asLabel = vorn_object_domain(value)->findAttribute("as_label");
    value->setAttribute(asLabel);
    value->value.text = vorn_design_strdup(value, "chosen");
    slot<VornObject*>(m.first, "value") = value;
    m.second = make(m.design, "p_item");
    slot<int32_t>(m.second, "count") = INT32_MIN;
    vorn_put_slot_value(m.second, vorn_object_domain(m.second)->findAttribute("target"), 0, &m.target,
                        &VornObject::s_type);
    return m;
}

VornObject* byOid(VornDesign* design, VornObject* original)
{
    return vorn_find_by_oid(design, original->oid());
}

TEST(VornNativeText, DesignReadsBackWithItsValuesReferencesAndOids)
{
    Sample m = makeSample();
    int32_t answer = -1;
    std::string said;
    const std::string text = writeText(m.design, &answer, &said);
    ASSERT_EQ(answer, 0) << said;
    EXPECT_EQ(text.rfind("Format = \"vorn_r3.0\"\n\nVORN_OIDS (\n\t(0 = 0x", 0), 0u) << text;

    VornDesign* back = readText(text, &said);
    ASSERT_NE(back, nullptr) << said << text;
    EXPECT_EQ(said, "");
    EXPECT_EQ(back->size(), m.design->size());

    VornObject* target = byOid(back, m.target);
    VornObject* other = byOid(back, m.other);
    VornObject* first = byOid(back, m.first);
    VornObject* second = byOid(back, m.second);
    ASSERT_TRUE(target && other && first && second) << text;
    EXPECT_EQ(slot<double>(target, "x"), 1.0 / 3.0);
    EXPECT_STREQ(slot<const char*>(target, "label"), "q\"b\\s\n\t\x01\xc3\xa9 end");
    EXPECT_EQ(slot<double>(other, "x"), DBL_MIN);
    EXPECT_STREQ(slot<const char*>(first, "name"), "first");
    EXPECT_EQ(slot<int32_t>(first, "count"), -7);
    EXPECT_EQ(slot<uint8_t>(first, "flag"), 2);
    // Enumerations travel by name, binaries as text.
    EXPECT_NE(text.find("mode: \"fast\""), std::string::npos) << text;
    EXPECT_EQ(slot<int32_t>(first, "mode"), 1);
    EXPECT_STREQ(slot<const char*>(first, "data"), "2A0F");
    EXPECT_EQ(slot<const char*>(second, "name"), nullptr);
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

    delete back;
    delete m.design;
}

TEST(VornNativeText, ObjectIsInlineWhereFirstMetAndAReferenceAfter)
{
    Sample m = makeSample();
    const std::string text = writeText(m.design);
    const std::string label = "label: \"q\\\"b\\\\s\\n\\t\\1\\303\\251 end\"";
    size_t at = text.find(label);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(label, at + 1), std::string::npos) << "the shared point is written once";
    delete m.design;
}

TEST(VornNativeText, ReferenceToAnotherDesignReadsBackUnresolved)
{
    P21Schema& s = p21_schema();
    auto* elsewhere = new VornDesign("native_elsewhere", s.design);
    VornObject* far = make(elsewhere, "tst_point");
    auto* design = new VornDesign("native_refs", s.design);
    VornObject* item = make(design, "p_item");
    vorn_put_slot_value(item, vorn_object_domain(item)->findAttribute("target"), 0, &far, &VornObject::s_type);
    const std::string text = writeText(design);
    EXPECT_NE(text.find("target: <\"native_elsewhere\" "), std::string::npos) << text;

    std::string said;
    VornDesign* back = readText(text, &said);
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

// A small file by hand: forward references by OID and local number, booleans in any case.
std::string handFile(const std::string& objects, const std::string& oids = "\t(0 = 0x00000000000000000000000000000000000000AB000)\n")
{
    return "Format = \"vorn_r3.0\"\n\nVORN_OIDS (\n" + oids + ")\n\nVORN_DESIGN (VornDesign\n)\n\nSTEP_OBJECTS (\n" +
           objects + "\n)\n";
}

TEST(VornNativeText, ForwardReferencesAndLogicalSpellings)
{
    const std::string text = handFile(
        "\t(<0-1> p_item\n\t\tflag: true\n\t\ttarget: <0-2>\n\t\tpoints: (<#1> SetOftst_point\n\t\t\t<#7>\n\t\t\t<0-2>))\n"
        "\t(<0-2> tst_point\n\t\tx: 2)\n\t(<#7> tst_point /* a comment */ x: -1.5e1)\n"
        "\t(<0-3> p_item flag: Unknown)\n\t(<0-4> p_item flag: MAYBE)\n");
    std::string said;
    VornDesign* design = readText(text, &said);
    ASSERT_NE(design, nullptr) << said;
    EXPECT_NE(said.find("Unknown enum \"MAYBE\" for boolean in attribute \"flag\"."), std::string::npos) << said;
    VornOIDIndex* index = vorn_oid_index();
    VornOIDBlock* block = nullptr;
    ASSERT_TRUE(index->blockOfText("0x00000000000000000000000000000000000000AB000", &block));
    VornObject* item = vorn_find_by_oid(design, block->bits | 1);
    VornObject* point = vorn_find_by_oid(design, block->bits | 2);
    ASSERT_TRUE(item && point);
    EXPECT_EQ(slot<uint8_t>(item, "flag"), 1);
    EXPECT_EQ(slot<uint8_t>(vorn_find_by_oid(design, block->bits | 3), "flag"), 2);
    EXPECT_EQ(slot<double>(point, "x"), 2.0);
    EXPECT_EQ(field(item, "target"), point);
    auto* points = dynamic_cast<VornAggregate*>(field(item, "points"));
    ASSERT_TRUE(points && points->count() == 2);
    VornObject* local = *static_cast<VornObject**>(points->elementAddress(0));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(slot<double>(local, "x"), -15.0);
    EXPECT_EQ(*static_cast<VornObject**>(points->elementAddress(1)), point);
    delete design;
}

TEST(VornNativeText, ErrorsEndTheReadWithoutADesign)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"Format = \"vorn_r3.0\"\nVORN_DESIGN (VornDesign)", "\"VORN_OIDS\" keyword missing."},
        {handFile("\t(<5-1> tst_point)\n"), "Bad Object Identifier."},
        {handFile("\t(<0-1> no_such_domain)\n"), "Unknown domain \"no_such_domain\"."},
        {handFile("\t(<0-1> tst_point x: 1\n"), "Closing parenthesis not found."},
        {handFile("\t7\n"), "Must be an object definition."},
        {handFile("\t(<0-1> p_item target: 5)\n"), "Expecting an object type"},
        {"Format = \"vorn_r3.0\"\nVORN_OIDS ()\nVORN_DESIGN (tst_point)", "Domain \"tst_point\" not found."},
    };
    for (const auto& c : cases) {
        std::string said;
        VornDesign* design = readText(c.text, &said);
        EXPECT_EQ(design, nullptr) << c.text;
        EXPECT_NE(said.find(c.message), std::string::npos) << c.text << "\n" << said;
        delete design;
    }
}

TEST(VornNativeText, StreamWithoutFileIsRefused)
{
    VornOutputStream memory;
    Sample m = makeSample();
    int32_t answer = 0;
    std::string said = capture_messages([&] { answer = vorn_vorntxt_write(m.design, &memory); });
    EXPECT_EQ(answer, 1);
    EXPECT_NE(said.find("VORN text format only writes to FILE stream"), std::string::npos) << said;
    EXPECT_EQ(vorn_vorntxt_write(nullptr, &memory), 0);
    delete m.design;
}

}  // namespace
