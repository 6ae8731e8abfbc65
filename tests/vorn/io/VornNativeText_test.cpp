// Native text format: objects inline where first met, the spelling of values, forward references,
// and the reader's errors and messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "native_sample.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/vorn_slot.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornNativeText.h"
#include "vorn/io/VornOutputStream.h"

namespace {

// Binds the text writer to the shared writeWith helper. The answer and the messages are optional,
// so a test that wants the text alone passes just the design.
std::string writeText(VornDesign* design, int32_t* answer = nullptr, std::string* said = nullptr)
{
    return writeWith(&vorn_vorntxt_write, design, answer, said);
}

// The caller owns the returned design and deletes it. An error that ends the read gives null,
// while a read that merely reported something still gives a design, so tests check the pointer and
// the messages separately.
VornDesign* readText(const std::string& text, std::string* said = nullptr)
{
    return readWith(&vorn_vorntxt_read, text, said);
}

TEST(VornNativeText, ObjectIsInlineWhereFirstMetAndAReferenceAfter)
{
    Sample m = makeSample();
    const std::string text = writeText(m.design);
    // As it stands in the file, the label has its quote written as \", its backslash doubled,
    // newline and tab as \n and \t, byte 1 as \1, and the two UTF-8 bytes C3 A9 as the octal
    // escapes \303 and \251.
    const std::string label = "label: \"q\\\"b\\\\s\\n\\t\\1\\303\\251 end\"";
    size_t at = text.find(label);
    ASSERT_NE(at, std::string::npos) << text;
    // The search restarts one character past the first hit, so finding nothing means the other
    // holders of the point refer to it without spelling it out again.
    EXPECT_EQ(text.find(label, at + 1), std::string::npos) << "the shared point is written once";
    delete m.design;
}

// A small file by hand: forward references by OID and local number, booleans in any case.
std::string handFile(const std::string& objects, const std::string& oids = "\t(0 = 0x00000000000000000000000000000000000AB000)\n")
{
    // The default OID table gives block 0 the bits ending in AB000, so <0-1> in the objects stands
    // for the OID ending in AB001. Local numbers such as <#7> need no entry in the table.
    return "Format = \"vorn_r3.0\"\n\nVORN_OIDS (\n" + oids + ")\n\nVORN_DESIGN (VornDesign\n)\n\nSTEP_OBJECTS (\n" +
           objects + "\n)\n";
}

TEST(VornNativeText, ForwardReferencesAndLogicalSpellings)
{
    // Both elements of the list and the target are used before they are defined. The integer 2 has
    // to arrive as the real 2.0, and the comment inside <#7> has to be skipped.
    const std::string text = handFile(
        "\t(<0-1> p_item\n\t\tflag: true\n\t\ttarget: <0-2>\n\t\tpoints: (<#1> SetOftst_point\n\t\t\t<#7>\n\t\t\t<0-2>))\n"
        "\t(<0-2> tst_point\n\t\tx: 2)\n\t(<#7> tst_point /* a comment */ x: -1.5e1)\n"
        "\t(<0-3> p_item flag: Unknown)\n\t(<0-4> p_item flag: MAYBE)\n");
    std::string said;
    VornDesign* design = readText(text, &said);
    ASSERT_NE(design, nullptr) << said;
    // A bad boolean costs a message but not the design, unlike the faults in
    // ErrorsEndTheReadWithoutADesign.
    EXPECT_NE(said.find("Unknown enum \"MAYBE\" for boolean in attribute \"flag\"."), std::string::npos) << said;
    VornOIDIndex* index = vorn_oid_index();
    VornOIDBlock* block = nullptr;
    ASSERT_TRUE(index->blockOfText("0x00000000000000000000000000000000000AB000", &block));
    // The low bits of the block are zero, so or-ing in the object's number gives its full OID.
    VornObject* item = vorn_find_by_oid(design, block->bits | 1);
    VornObject* point = vorn_find_by_oid(design, block->bits | 2);
    ASSERT_TRUE(item && point);
    EXPECT_EQ(slot<uint8_t>(item, "flag"), 1);
    EXPECT_EQ(slot<uint8_t>(vorn_find_by_oid(design, block->bits | 3), "flag"), 2);
    EXPECT_EQ(slot<double>(point, "x"), 2.0);
    EXPECT_EQ(field(item, "target"), point);
    auto* points = dynamic_cast<VornAggregate*>(field(item, "points"));
    ASSERT_TRUE(points && points->count() == 2);
    // elementAddress gives the place of the element, not the element, so the pointer stored there
    // takes one more dereference.
    VornObject* local = *static_cast<VornObject**>(points->elementAddress(0));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(slot<double>(local, "x"), -15.0);
    EXPECT_EQ(*static_cast<VornObject**>(points->elementAddress(1)), point);
    delete design;
}

TEST(VornNativeText, ErrorsEndTheReadWithoutADesign)
{
    // The fragments differ in where they break: a missing section, block 5 that the OID table
    // lacks, an unknown domain, an unclosed object, a bare number as an object or as a target, and
    // a design section naming another domain.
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
    // The same stream with a null design answers 0, not 1, so having nothing to write is not
    // treated as a refusal.
    EXPECT_EQ(vorn_vorntxt_write(nullptr, &memory), 0);
    delete m.design;
}

// A second definition of an OID or local number is reported and skipped; the first object stays.
TEST(VornNativeText, RepeatedDefinitionIsSkipped)
{
    const std::string text = handFile("\t(<0-1> tst_point x: 1)\n\t(<0-1> tst_point x: 2 label: \"again\")\n"
                                      "\t(<#4> tst_point x: 3)\n\t(<#4> tst_point x: 4)\n");
    std::string said;
    VornDesign* design = readText(text, &said);
    ASSERT_NE(design, nullptr) << said;
    EXPECT_NE(said.find("Object <0-1> already defined, skipping."), std::string::npos) << said;
    EXPECT_NE(said.find("Object <#4> already defined, skipping."), std::string::npos) << said;
    // One object for <0-1> and one for <#4>; the skipped definitions add nothing to the design.
    EXPECT_EQ(design->size(), 2u);
    VornOIDBlock* block = nullptr;
    ASSERT_TRUE(vorn_oid_index()->blockOfText("0x00000000000000000000000000000000000AB000", &block));
    VornObject* point = vorn_find_by_oid(design, block->bits | 1);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(slot<double>(point, "x"), 1.0);
    delete design;
}

TEST(VornNativeText, ReferenceToAnObjectNeverDefinedIsReported)
{
    std::string said;
    VornDesign* design = readText(handFile("\t(<0-1> p_item target: <0-9> points: (<#1> SetOftst_point <#5>))\n"), &said);
    ASSERT_NE(design, nullptr) << said;
    // <0-9> is reported by its full OID, AB000 with 9 or-ed in, while a local number is reported
    // as it was written.
    EXPECT_NE(said.find("Object 0x00000000000000000000000000000000000AB009 is referred to but not defined."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Object <#5> is referred to but not defined."), std::string::npos) << said;
    delete design;
}

TEST(VornNativeText, OneObjectIsListedWithWhatItHoldsInline)
{
    Sample m = makeSample();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(vorn_io_vorn()->writeObject(file, m.second));
    const std::string text = fileText(file);
    std::fclose(file);
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    EXPECT_EQ(text.rfind("\n(<", 0), 0u) << text;
    EXPECT_NE(text.find(" p_item\n"), std::string::npos) << text;
    // This listing has not written the target before, so it opens inline with a parenthesis
    // instead of standing as a bare <...> reference.
    EXPECT_NE(text.find("target: (<"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), ")\n\n") << text;
    delete m.design;
}

}  // namespace
