// Exchange-file reader: values of every kind, forward references, selects, complex instances, header
// checks, and malformed files that keep everything else they hold.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "io_test_files.h"
#include "support/message_capture.h"
#include "support/p21_test_schema.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornReference.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/header_section_schema.h"
#include "vorn/core/vorn_enum.h"
#include "vorn/io/p21_misfit_refs.h"
#include "vorn/io/p21_missing_refs.h"
#include "vorn/io/p21_unread_values.h"
#include "vorn/io/VornP21Reader.h"

namespace {

const char* kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('test'),'2;1');\n"
    "FILE_NAME('t.stp','2026-12-13T00:00:00',(''),(''),'','','');\n"
    "FILE_SCHEMA(('P21_TST_SCHEMA'));\nENDSEC;\n";

// Owns the design it holds, so objects fetched through at() are gone once the Read leaves scope.
// It is handed around by reference, because a copy would delete the same design twice.
struct Read {
    VornDesign* design = nullptr;
    std::string messages;
    uint32_t edition = 0, conformance = 0;
    ~Read() { delete design; }
    // Also gives null when there is no design at all, so a failed read shows up as a missing
    // instance and not as a crash.
    VornObject* at(uint32_t id) { return design ? design->findByEid(id) : nullptr; }
};

void readText(Read& r, const std::string& text)
{
    // Called for its effect before the read starts, since the headers used here name the test
    // schema and the reader has to find it by that name.
    p21_schema();
    r.messages = capture_messages([&] {
        StringInput input(text, 37, "t.stp");
        VornP21Reader reader;
        r.design = reader.read(&input, "t.stp");
        // Edition and conformance class are copied out here because the reader is local to the
        // lambda and is gone when the capture ends.
        r.edition = reader.edition();
        r.conformance = reader.conformanceClass();
    });
}

// Wraps the entries in one unnamed DATA section behind kHeader. The entries must bring their own
// closing semicolons, as nothing is added between them and ENDSEC.
void readData(Read& r, const std::string& data)
{
    readText(r, std::string(kHeader) + "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n");
}

// T must be the type the slot really stores, for example int32_t for an integer or VornObject* for
// an aggregate, because the cast from the raw address checks nothing. The result is a reference,
// so callers can also take the slot's address, as they do for vorn_enum_get.
template <class T>
T& slot(VornObject* object, const char* name)
{
    VornAttribute* a = vorn_object_domain(object)->findAttribute(name);
    EXPECT_NE(a, nullptr) << name;
    return *static_cast<T*>(a->slotAddress(object));
}

// The object an entity slot refers to, back as its VornObject part.
VornObject* ref(VornObject* object, const char* name)
{
    VornAttribute* a = vorn_object_domain(object)->findAttribute(name);
    // The slot is read as an untyped pointer because it points to the object as the attribute's
    // own value class, which need not be the same address as its VornObject part.
    void* value = *static_cast<void**>(a->slotAddress(object));
    // The attribute's value type knows how to get from that class back to VornObject. Without this
    // step, comparing with r.at() could fail for the very same object. An unset slot stays null.
    return value ? vorn_type_get(a->valueType())->castToObject(value) : nullptr;
}

// An empty part is found in any text, so a case whose message is "" passes this check whatever was
// reported.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Advances one character after each hit, so overlapping occurrences count too: "aa" is found twice
// in "aaa".
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const char* kPoints = "#1=TST_POINT(1.,'one');\n#2=TST_POINT(2.,'two');\n";

TEST(VornP21Reader, ReadsEveryValueKind)
{
    Read r;
    // The ten values fill name, count, flag, mode, data, target, value, points, groups and reals,
    // in that order. The other tests in this file that write a P_ITEM rely on the same order.
    readData(r, std::string(kPoints) +
                    "#3=P_ITEM('It''s \\X2\\00E9\\X0\\',42,.U.,.FAST.,\"0FF\",#1,P_LENGTH(2.5),(#1,#2),"
                    "((#2),(#1,#2),()),(1.,2.5,-3.));\n");
    VornObject* item = r.at(3);
    ASSERT_NE(item, nullptr) << r.messages;
    EXPECT_STREQ(slot<const char*>(item, "name"), "It's \xC3\xA9");
    EXPECT_EQ(slot<int32_t>(item, "count"), 42);
    // A logical is stored as a small number: 1 for true, 2 for unknown and 3 for unset, so .U. and
    // $ stay distinguishable.
    EXPECT_EQ(slot<uint8_t>(item, "flag"), 2);
    EXPECT_EQ(vorn_enum_get(&slot<int32_t>(item, "mode"), p21_schema().mode->type()->handle()), 1);
    EXPECT_STREQ(slot<const char*>(item, "data"), "0FF");
    EXPECT_EQ(ref(item, "target"), r.at(1));

    // The slot is typed as a plain object pointer, so it is cast down to the aggregate. The
    // element count is asserted before any element is fetched.
    auto* points = static_cast<VornAggregate*>(slot<VornObject*>(item, "points"));
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->count(), 2u);
    EXPECT_EQ(points->get(0), r.at(1));
    EXPECT_EQ(points->get(1), r.at(2));

    auto* groups = static_cast<VornAggregate*>(slot<VornObject*>(item, "groups"));
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->count(), 3u);
    std::vector<size_t> sizes;
    for (uint32_t i = 0; i < 3; ++i) sizes.push_back(static_cast<VornAggregate*>(groups->get(i))->count());
    // The last group is written as () and is an aggregate of size 0, not a null element.
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 2, 0}));
    EXPECT_EQ(static_cast<VornAggregate*>(groups->get(1))->get(0), r.at(1));

    auto* reals = static_cast<VornAggregate*>(slot<VornObject*>(item, "reals"));
    ASSERT_NE(reals, nullptr);
    ASSERT_EQ(reals->count(), 3u);
    // Reals lie in the aggregate as raw doubles, so they are read through data() and not through
    // get(), which hands out objects.
    EXPECT_EQ(static_cast<double*>(reals->data())[2], -3.0);
    // Both numbers come from the level '2;1' in kHeader: edition 2 before the semicolon,
    // conformance class 1 after it.
    EXPECT_EQ(r.edition, 2u);
    EXPECT_EQ(r.conformance, 1u);
}

TEST(VornP21Reader, EnumerationNamesMetAgainKeepTheirValues)
{
    // A name met again, in another case or after an unknown one, reads as it did the first time;
    // an unknown name is reported each time it appears.
    Read r;
    const char* names[] = {"FAST", "SLOW", "LOUD", "LOUD", "FAST", "Fast", "slow"};
    // FAST has the value 1 and SLOW the value 0, while -1 is what an unknown name leaves behind.
    // The entry at index i belongs to instance #(i + 1), so the sixth, Fast, is checked on #6.
    const int32_t expected[] = {1, 0, -1, -1, 1, 1, 0};
    std::string data;
    for (size_t i = 0; i < std::size(names); ++i)
        data += "#" + std::to_string(i + 1) + "=P_ITEM('e',1,.T.,." + names[i] + ".,$,$,$,$,$,$);\n";
    readData(r, data);
    for (size_t i = 0; i < std::size(names); ++i) {
        VornObject* item = r.at(static_cast<uint32_t>(i + 1));
        ASSERT_NE(item, nullptr) << names[i] << r.messages;
        EXPECT_EQ(vorn_enum_get(&slot<int32_t>(item, "mode"), p21_schema().mode->type()->handle()), expected[i])
            << names[i];
    }
    size_t unknown = 0;
    for (size_t at = r.messages.find("Unknown enum 'LOUD'"); at != std::string::npos;
         at = r.messages.find("Unknown enum 'LOUD'", at + 1))
        ++unknown;
    EXPECT_EQ(unknown, 2u) << r.messages;
}

TEST(VornP21Reader, NullAndDerivedValuesReadAsUnset)
{
    Read r;
    // The derived mark * stands in the place of count and has to act like the $ around it.
    readData(r, "#3=P_ITEM($,*,$,$,$,$,$,$,$,$);\n");
    VornObject* item = r.at(3);
    ASSERT_NE(item, nullptr) << r.messages;
    EXPECT_EQ(slot<const char*>(item, "name"), nullptr);
    // Types that have no null use a marker of their own for unset: INT32_MIN for an integer, 3 for
    // a logical and -1 for an enumeration. Strings, entities and aggregates use a null pointer.
    EXPECT_EQ(slot<int32_t>(item, "count"), INT32_MIN);
    EXPECT_EQ(slot<uint8_t>(item, "flag"), 3);
    EXPECT_EQ(vorn_enum_get(&slot<int32_t>(item, "mode"), p21_schema().mode->type()->handle()), -1);
    EXPECT_EQ(ref(item, "target"), nullptr);
    EXPECT_EQ(slot<VornObject*>(item, "points"), nullptr);
    EXPECT_FALSE(has(r.messages, "ERROR")) << r.messages;
}

TEST(VornP21Reader, NumbersConvertBetweenKindsAndOutOfRangeValuesAreRefused)
{
    Read r;
    readData(r, "#1=P_GAUGE(2.5);\n#2=P_GAUGE(1.E300);\n#3=P_GAUGE(4);\n"
                "#4=P_ITEM('i',2.7,1,.SLOW.,$,$,$,$,$,(5,-2.E-3));\n#5=P_ITEM('j',-1.E10,$,$,$,$,$,$,$,$);\n"
                "#6=P_ITEM('k',3.,.U.,.SLOW.,$,$,$,$,$,$);\n");
    EXPECT_EQ(slot<float>(r.at(1), "f"), 2.5f);
    // 1.E300 is a valid double but too large for a float, so the slot keeps 0 and the problem is
    // reported. The 4 on #3 is an integer and converts to 4.0 without loss.
    EXPECT_EQ(slot<float>(r.at(2), "f"), 0.0f);
    EXPECT_EQ(slot<float>(r.at(3), "f"), 4.0f);
    // The fraction is cut off and not rounded: 2.7 gives 2, where rounding would give 3.
    EXPECT_EQ(slot<int32_t>(r.at(4), "count"), 2);
    EXPECT_EQ(slot<uint8_t>(r.at(4), "flag"), 1);
    auto* reals = static_cast<VornAggregate*>(slot<VornObject*>(r.at(4), "reals"));
    ASSERT_EQ(reals->count(), 2u);
    EXPECT_EQ(static_cast<double*>(reals->data())[0], 5.0);
    // -1.E10 lies below the smallest int32_t, -2147483648, so the count is left at its unset
    // marker and no clipped number is stored.
    EXPECT_EQ(slot<int32_t>(r.at(5), "count"), INT32_MIN);
    // A fraction where a whole number belongs is a guess the instance keeps beside it; a whole number
    // written as a real, and an unknown in a LOGICAL, are read as they are.
    EXPECT_EQ(vorn_missing_reference(r.at(4)), kVornUnreadableReference);
    EXPECT_EQ(slot<int32_t>(r.at(6), "count"), 3);
    EXPECT_EQ(slot<uint8_t>(r.at(6), "flag"), 2);
    EXPECT_EQ(vorn_missing_reference(r.at(6)), 0u);
    // Conversions inside the list are reported under the aggregate's type, ListOfdouble, while
    // those of single values carry the attribute's name.
    for (const char* m : {"Problems reading real in attribute 'f'.",
                          "Attribute 'count': the real 2.7 is no whole number and is read as 2.",
                          "Attribute 'count': Converting 'real' value to 'integer'.",
                          "Attribute 'flag': Converting 'integer' value to 'logical'.",
                          "ListOfdouble: Converting 'integer' value to 'real'.",
                          "Problems reading integer in attribute 'count'."})
        EXPECT_TRUE(has(r.messages, m)) << m << "\n" << r.messages;
}

// A real the reader cannot read is left unset, and what the file wrote is kept beside its holder for
// the messages about it: the unset marker printed reads as a number of 2.2e-308.
TEST(VornP21Reader, RealsThatCannotBeReadKeepWhatTheFileWrote)
{
    Read r;
    // 1.E400 is beyond the largest double, about 1.8E308. NAN and 'x' are no numbers at all, and $
    // on #4 is a proper unset value that must not be mistaken for a failure.
    readData(r, "#1=TST_POINT(1.E400,'a');\n#2=TST_POINT(NAN,'b');\n#3=TST_POINT('x','c');\n#4=TST_POINT($,'d');\n"
                "#5=P_ITEM('i',1,.T.,.SLOW.,$,$,$,$,$,(1.,-1.E400,INF,.F.,2.5));\n");
    const struct {
        uint32_t id;
        const char* written;
    } points[] = {{1, "1.E400"}, {2, "NAN"}, {3, "'x'"}, {4, nullptr}};
    for (const auto& p : points) {
        ASSERT_NE(r.at(p.id), nullptr) << r.messages;
        // All four slots hold the same marker, DBL_MIN, so the number alone cannot tell an unset
        // value from an unreadable one.
        EXPECT_EQ(slot<double>(r.at(p.id), "x"), DBL_MIN) << p.id;
        const char* kept = vorn_unread_value_of(r.at(p.id), "x");
        // The kept text makes the difference: #3 returns 'x' with its quotes, and #4 returns null
        // because its $ was read as intended. The string comparison accepts null on both sides.
        EXPECT_STREQ(kept, p.written) << p.id;
    }
    ASSERT_NE(r.at(5), nullptr) << r.messages;
    auto* reals = static_cast<VornAggregate*>(slot<VornObject*>(r.at(5), "reals"));
    ASSERT_NE(reals, nullptr);
    // Unreadable elements keep their place in the list, so the index given to vorn_unread_value
    // matches the position in the file.
    ASSERT_EQ(reals->count(), 5u);
    const char* const written[] = {nullptr, "-1.E400", "INF", ".F.", nullptr};
    // Elements 1 to 3 failed and return their spelling; 0 and 4 were read and return null. That
    // 2.5 still arrives shows the list goes on after a bad element.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(vorn_unread_value(reals, i), written[i]) << i;
    EXPECT_EQ(static_cast<double*>(reals->data())[4], 2.5);
}

TEST(VornP21Reader, ForwardReferencesAreFilledWhenTheInstanceArrives)
{
    // #5's list refers to #9 first and last, before #9 exists; the list grows in between.
    std::string list = "#9";
    // Forty elements separate the two mentions of #9, which makes 42 in all. An element's address
    // taken before the list grew may no longer be valid, so the late fill has to reach the first
    // element where it finally lies.
    for (int i = 0; i < 40; ++i) list += ",#1";
    list += ",#9";
    Read r;
    // Reading #5 leaves references open in a plain slot, in a list and in a list within a list. #6
    // follows after #1 is defined, so its target can be set at once.
    readData(r, "#5=P_ITEM('f',1,.T.,.SLOW.,$,#9,$,(" + list + "),((#9)),$);\n#1=TST_POINT(1.,'one');\n" +
                    "#9=P_SUB(9.,'nine',3);\n#6=P_ITEM('g',1,.F.,.SLOW.,$,#1,$,$,$,$);\n");
    VornObject* item = r.at(5);
    ASSERT_NE(item, nullptr) << r.messages;
    EXPECT_EQ(ref(item, "target"), r.at(9));  // a subtype fills a supertype's slot
    auto* points = static_cast<VornAggregate*>(slot<VornObject*>(item, "points"));
    ASSERT_EQ(points->count(), 42u);
    EXPECT_EQ(points->get(0), r.at(9));
    EXPECT_EQ(points->get(1), r.at(1));
    EXPECT_EQ(points->get(41), r.at(9));
    auto* groups = static_cast<VornAggregate*>(slot<VornObject*>(item, "groups"));
    EXPECT_EQ(static_cast<VornAggregate*>(groups->get(0))->get(0), r.at(9));
    EXPECT_EQ(ref(r.at(6), "target"), r.at(1));
    EXPECT_FALSE(has(r.messages, "ERROR")) << r.messages;
}

// The slot stays empty, but the object is kept beside the holder for callers that know the slip.
TEST(VornP21Reader, ReferencesOfTheWrongTypeStayNullAndAreKeptAside)
{
    struct Case {
        const char* data;
        const char* message;
    } cases[] = {
        {"#4=P_OTHER(1);\n#5=P_ITEM('e',1,.T.,.SLOW.,$,#4,$,$,$,$);\n", "Reference to #4 is p_other, not compatible with tst_point."},
        {"#5=P_ITEM('e',1,.T.,.SLOW.,$,#4,$,$,$,$);\n#4=P_OTHER(1);\n", "Reference to #4 on line 8 is p_other, not compatible with tst_point."},
    };
    for (const Case& c : cases) {
        Read r;
        readData(r, c.data);
        ASSERT_NE(r.at(5), nullptr) << c.data;
        EXPECT_EQ(ref(r.at(5), "target"), nullptr) << c.data;
        EXPECT_NE(r.at(4), nullptr) << c.data;
        EXPECT_TRUE(has(r.messages, c.message)) << r.messages;
        // The misfit is filed under the holder and the attribute's name, so asking the same holder
        // about points finds nothing. #4 itself remains an ordinary instance of the design.
        EXPECT_EQ(vorn_misfit_reference(r.at(5), "target"), r.at(4)) << c.data;
        EXPECT_EQ(vorn_misfit_reference(r.at(5), "points"), nullptr) << c.data;
    }
    // In an aggregate the element stays empty and the object is kept beside the aggregate.
    for (const char* data : {"#4=P_OTHER(1);\n#5=P_ITEM('e',1,.T.,.SLOW.,$,$,$,(#1,#4),$,$);\n",
                             "#5=P_ITEM('e',1,.T.,.SLOW.,$,$,$,(#1,#4),$,$);\n#4=P_OTHER(1);\n"}) {
        Read r;
        readData(r, std::string(kPoints) + data);
        ASSERT_NE(r.at(5), nullptr) << data << r.messages;
        auto* points = static_cast<VornAggregate*>(slot<VornObject*>(r.at(5), "points"));
        ASSERT_NE(points, nullptr) << data;
        // #1 fits the list and is not among the misfits. The result has to be the same whether #4
        // is defined before or after the list that names it.
        EXPECT_EQ(vorn_misfit_objects(points), std::vector<VornObject*>{r.at(4)}) << data;
    }
}

TEST(VornP21Reader, SelectValuesChooseTheirMember)
{
    // An untyped number or string is matched to a member by its kind and draws a warning. An
    // instance reference needs no type name, so #1 and #8 draw none; #8 is also defined after its
    // use.
    struct Case {
        const char* value;
        const char* member;
        bool warned;  // 2063: an untyped value in an edition 2 file
    } cases[] = {
        {"P_LENGTH(2.5)", "as_length", false}, {"2.5", "as_length", true},  {"'abc'", "as_label", true},
        {"#1", "as_point", false},             {"#8", "as_point", false},   {"P_AREA(2.5)", "_p_area", false},
    };
    for (const Case& c : cases) {
        Read r;
        readData(r, std::string(kPoints) + "#5=P_ITEM('s',1,.T.,.SLOW.,$,$," + c.value + ",$,$,$);\n" +
                        "#8=P_SUB(8.,'eight',1);\n");
        ASSERT_NE(r.at(5), nullptr) << c.value;
        // The select slot holds a union object, whose attribute tells which member was chosen and
        // therefore which field of value may be read.
        auto* chosen = dynamic_cast<VornUnion*>(slot<VornObject*>(r.at(5), "value"));
        ASSERT_NE(chosen, nullptr) << c.value << r.messages;
        ASSERT_NE(chosen->attribute, nullptr) << c.value;
        EXPECT_STREQ(chosen->attribute->name(), c.member) << c.value;
        EXPECT_EQ(has(r.messages, "in select needs type() qualifier"), c.warned) << c.value << r.messages;
        // Both length and area are kept in the real field, a label in text and a point in object,
        // so the member's name decides which field is compared.
        if (std::strcmp(c.member, "as_length") == 0 || std::strcmp(c.member, "_p_area") == 0) {
            EXPECT_EQ(chosen->value.real, 2.5);
        } else if (std::strcmp(c.member, "as_label") == 0) {
            EXPECT_STREQ(chosen->value.text, "abc");
        } else {
            // atoi starts behind the # sign, so "#8" gives 8 and the chosen object is compared
            // with instance 8.
            EXPECT_EQ(chosen->value.object, r.at(std::atoi(c.value + 1)));
        }
    }
}

TEST(VornP21Reader, SelectValuesOfOneFileEachKeepTheirOwnMember)
{
    // The reader keeps its select paths between values: every value of one read, the forward
    // reference filled at the end among them, must still land on its own member.
    const char* values[] = {"#9", "P_LENGTH(2.5)", "'abc'", "#1", "P_AREA(3.5)", "#9", "2.5"};
    // Value i is read into instance #(10 + i) and must choose members[i]. #9 is defined last, so
    // #10 and #15 both wait for it, with other members chosen in between.
    const char* members[] = {"as_point", "as_length", "as_label", "as_point", "_p_area", "as_point", "as_length"};
    std::string data = kPoints;
    for (size_t i = 0; i < std::size(values); ++i)
        data += "#" + std::to_string(10 + i) + "=P_ITEM('s',1,.T.,.SLOW.,$,$," + values[i] + ",$,$,$);\n";
    data += "#9=P_SUB(9.,'nine',1);\n";
    Read r;
    readData(r, data);
    for (size_t i = 0; i < std::size(values); ++i) {
        ASSERT_NE(r.at(10 + i), nullptr) << values[i] << r.messages;
        auto* chosen = dynamic_cast<VornUnion*>(slot<VornObject*>(r.at(10 + i), "value"));
        ASSERT_NE(chosen, nullptr) << values[i] << r.messages;
        ASSERT_NE(chosen->attribute, nullptr) << values[i];
        EXPECT_STREQ(chosen->attribute->name(), members[i]) << values[i];
        // Values that begin with # must also hold the right object: #10 and #15 both end up with
        // instance 9.
        if (values[i][0] == '#') {
            EXPECT_EQ(chosen->value.object, r.at(std::atoi(values[i] + 1))) << values[i];
        }
    }
}

TEST(VornP21Reader, SelectFaultsAreReported)
{
    // NO_SUCH is unknown altogether, while P_OTHER and P_VOLUME are known names that this select
    // does not offer. The next value lacks its parenthesis, and a bare enumeration name fits no
    // member.
    struct Case {
        const char* value;
        const char* message;
    } cases[] = {
        {"NO_SUCH(1.)", "Unknown type NO_SUCH"},
        {"P_OTHER(1.)", "Type P_OTHER is inappropriate for select."},
        {"P_VOLUME(1.)", "Type P_VOLUME is inappropriate for select."},
        {"P_LENGTH 2.", "Opening paren missing in attribute 'P_LENGTH'."},
        {".SLOW.", "Could not determine type of select value."},
    };
    for (const Case& c : cases) {
        Read r;
        readData(r, std::string(kPoints) + "#5=P_ITEM('s',1,.T.,.SLOW.,$,#1," + c.value + ",$,$,$);\n");
        ASSERT_NE(r.at(5), nullptr) << c.value;
        // A faulty value leaves the slot null, without a half-filled union that has no member
        // chosen.
        EXPECT_EQ(slot<VornObject*>(r.at(5), "value"), nullptr) << c.value;
        EXPECT_EQ(ref(r.at(5), "target"), r.at(1)) << c.value;  // the attributes around it still read
        EXPECT_TRUE(has(r.messages, c.message)) << c.value << r.messages;
    }
}

TEST(VornP21Reader, RunsOfOneKeywordEachReadOrReport)
{
    // Runs of one keyword, known or not, read or report at every instance, as a lone one does.
    Read r;
    // #3 and #4 form a run of the unknown keyword. #5 breaks it, so #6 meets the unknown name
    // again straight after a known one, and #7 does the reverse.
    readData(r, std::string(kPoints) + "#3=NO_SUCH_THING(1);\n#4=NO_SUCH_THING(2);\n#5=TST_POINT(5.,'five');\n" +
                    "#6=NO_SUCH_THING(3);\n#7=TST_POINT(7.,'seven');\n");
    size_t reports = 0;
    for (size_t at = r.messages.find("Unknown type 'NO_SUCH_THING'"); at != std::string::npos;
         at = r.messages.find("Unknown type 'NO_SUCH_THING'", at + 1))
        ++reports;
    // Three instances use the unknown keyword, so three reports are due: a name already known to
    // be missing is not passed over in silence.
    EXPECT_EQ(reports, 3u) << r.messages;
    for (uint32_t id : {3u, 4u, 6u}) EXPECT_EQ(r.at(id), nullptr) << id;
    for (uint32_t id : {1u, 2u, 5u, 7u}) {
        ASSERT_NE(r.at(id), nullptr) << id;
        EXPECT_EQ(vorn_object_domain(r.at(id)), p21_schema().point) << id;
    }
    EXPECT_EQ(slot<double>(r.at(7), "x"), 7.0);
}

TEST(VornP21Reader, ComplexInstancesReadIntoOneObject)
{
    Read r;
    // #1 to #3 bring in the combinations, #3 with its parts in reverse order. #4 to #6 repeat them
    // in the same order with other values.
    readData(r, "#1=(P_A(7)P_B(2.5));\n#2=(P_A(3)TST_POINT(4.,'p'));\n#3=(P_B(1.)P_A(2));\n"
                "#4=(P_A(5)P_B(6.5));\n#5=(P_A(8)TST_POINT(9.,'q'));\n#6=(P_B(3.5)P_A(4));\n");
    // Combinations met again read each instance's own values, in the order of its own parts.
    struct Again {
        uint32_t id;
        int32_t a;
        const char* real;
        double value;
    } again[] = {{4, 5, "b", 6.5}, {5, 8, "x", 9.0}, {6, 4, "b", 3.5}};
    for (const Again& c : again) {
        ASSERT_NE(r.at(c.id), nullptr) << c.id << r.messages;
        // #5 repeats the parts of #2, and the other two those of #1. Comparing the pointers shows
        // that a repeated combination shares one domain and does not get a new one each time.
        EXPECT_EQ(vorn_object_domain(r.at(c.id)), vorn_object_domain(r.at(c.id == 5 ? 2 : 1))) << c.id;
        EXPECT_EQ(slot<int32_t>(r.at(c.id), "a"), c.a) << c.id;
        // The name in c.real picks the attribute, b or x, which holds a double in both domains.
        // For #6 the part P_B comes first, so 3.5 must go to b and 4 to a.
        EXPECT_EQ(slot<double>(r.at(c.id), c.real), c.value) << c.id;
    }
    VornObject* known = r.at(1);
    ASSERT_NE(known, nullptr) << r.messages;
    EXPECT_EQ(vorn_object_domain(known), p21_schema().ab);
    EXPECT_EQ(slot<int32_t>(known, "a"), 7);
    EXPECT_EQ(slot<double>(known, "b"), 2.5);
    // The order of the parts does not matter.
    ASSERT_NE(r.at(3), nullptr);
    EXPECT_EQ(vorn_object_domain(r.at(3)), p21_schema().ab);
    EXPECT_EQ(slot<int32_t>(r.at(3), "a"), 2);
    // A combination the schema does not name gets a complex domain with the best-fit class.
    VornObject* made = r.at(2);
    ASSERT_NE(made, nullptr) << r.messages;
    VornDomain* d = vorn_object_domain(made);
    // The made domain takes its name from its parts, joined by "_and_".
    EXPECT_STREQ(d->name(), "p_a_and_tst_point");
    EXPECT_TRUE(d->isSubtypeOf(p21_schema().point));
    EXPECT_EQ(slot<int32_t>(made, "a"), 3);
    EXPECT_EQ(slot<double>(made, "x"), 4.0);
    EXPECT_STREQ(slot<const char*>(made, "label"), "p");
}

// Which record of a part named twice holds its values is anybody's guess: the instance is left out,
// and what refers to it is named as missing at the end.
TEST(VornP21Reader, ComplexInstanceNamingAPartTwiceIsNotRead)
{
    Read r;
    readData(r, "#1=(P_A(7)P_B(2.5)P_A(8));\n#2=(P_B(1.)P_A(2)P_B(3.)P_A(4));\n#3=(P_A(5)P_B(6.5));\n"
                "#4=P_ITEM('i',1,.T.,.SLOW.,$,$,$,$,$,$);\n#5=(P_A(1)P_A(1));\n");
    for (uint32_t id : {1u, 2u, 5u}) EXPECT_EQ(r.at(id), nullptr) << id;
    // One message for each instance left out, #1, #2 and #5. #2 repeats both of its parts and is
    // still reported once.
    EXPECT_EQ(count(r.messages, "more than once, entity ignored."), 3u) << r.messages;
    EXPECT_TRUE(has(r.messages, "t.stp(8): #1: warning: Complex instance names p_a more than once")) << r.messages;
    // Either P_A or P_B could be the one named for #2, so the check stops at the prefix they
    // share.
    EXPECT_TRUE(has(r.messages, "#2: warning: Complex instance names p_")) << r.messages;
    // The instances after them read as ever.
    ASSERT_NE(r.at(3), nullptr) << r.messages;
    EXPECT_EQ(slot<double>(r.at(3), "b"), 6.5);
    EXPECT_NE(r.at(4), nullptr) << r.messages;
}

TEST(VornP21Reader, ImplementationLevelAndHeaderChecks)
{
    // With two numbers the first is the edition and the second the class. A single number is the
    // class of an edition 1 file, so "3" gives edition 1 and class 3. An empty level is reported
    // and treated like "2;1".
    struct Case {
        const char* level;
        uint32_t edition, conformance;
        bool reported;
    } levels[] = {{"2;1", 2, 1, false}, {"1", 1, 1, false}, {"3", 1, 3, false}, {"", 2, 1, true}};
    for (const Case& c : levels) {
        Read r;
        readText(r, std::string("ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'") + c.level +
                        "');FILE_NAME('','',(''),(''),'','','');FILE_SCHEMA(('P21_TST_SCHEMA'));ENDSEC;"
                        "DATA;ENDSEC;END-ISO-10303-21;");
        EXPECT_EQ(r.edition, c.edition) << c.level;
        EXPECT_EQ(r.conformance, c.conformance) << c.level;
        EXPECT_EQ(has(r.messages, "Unrecognized implementation level"), c.reported) << c.level << r.messages;
    }
    Read order;
    // FILE_NAME stands before FILE_DESCRIPTION, which is reported but does not stop the read. The
    // schema name is in lower case and followed by an identifier in braces.
    readText(order, "ISO-10303-21;HEADER;FILE_NAME('','',(''),(''),'','','');FILE_DESCRIPTION((''),'2;1');"
                    "FILE_SCHEMA(('p21_tst_schema { 1 0 }'));ENDSEC;DATA;#1=TST_POINT(1.,'a');ENDSEC;"
                    "END-ISO-10303-21;");
    EXPECT_TRUE(has(order.messages, "Header section objects are incorrectly ordered.")) << order.messages;
    EXPECT_NE(order.at(1), nullptr) << order.messages;  // the name is found by its leading identifier

    Read unknown;
    readText(unknown, "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
                      "FILE_SCHEMA(('NO_SUCH_SCHEMA'));ENDSEC;DATA;#1=TST_POINT(1.,'a');ENDSEC;END-ISO-10303-21;");
    EXPECT_TRUE(has(unknown.messages, "Could not find schema 'NO_SUCH_SCHEMA'.")) << unknown.messages;
    // An unknown schema still yields a design, but without the schema's types #1 cannot be made.
    ASSERT_NE(unknown.design, nullptr);
    EXPECT_EQ(unknown.at(1), nullptr);

    Read missing;
    readText(missing, "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
                      "ENDSEC;DATA;ENDSEC;END-ISO-10303-21;");
    // Two messages are expected: one for the absent header entity, and one because the design is
    // then left with no schema to read the data by.
    EXPECT_TRUE(has(missing.messages, "FILE_SCHEMA object missing.")) << missing.messages;
    EXPECT_TRUE(has(missing.messages, "No schemas, make sure compiled EXPRESS is present.")) << missing.messages;
}

TEST(VornP21Reader, HeaderEntitiesBecomeHeaderObjects)
{
    Read r;
    readData(r, kPoints);
    ASSERT_NE(r.design, nullptr);
    std::vector<std::string> kinds;
    file_description* description = nullptr;
    file_name* name = nullptr;
    // Header objects are reached through two nested chains: the entries of the section, and the
    // objects linked within each entry.
    for (VornObjectEntry* e = r.design->headerSection()->entries; e; e = e->nextInSection)
        for (VornObject* o = e->first; o; o = o->nextInEntry()) {
            if (auto* d = dynamic_cast<file_description*>(o)) description = d;
            if (auto* n = dynamic_cast<file_name*>(o)) name = n;
            if (dynamic_cast<file_schema*>(o)) kinds.push_back("file_schema");
        }
    ASSERT_NE(description, nullptr) << r.messages;
    ASSERT_NE(name, nullptr) << r.messages;
    EXPECT_STREQ(description->implementation_level, "2;1");
    ASSERT_NE(description->description(), nullptr);
    EXPECT_STREQ(description->description()->get(0), "test");
    EXPECT_STREQ(name->name, "t.stp");
    // The schema names went into the design's schema list; the file_schema object is gone.
    EXPECT_TRUE(kinds.empty());
    ASSERT_NE(r.design->schemas(), nullptr);
    // The list must hold the very schema design that p21_schema() supplies, found through the name
    // in FILE_SCHEMA.
    EXPECT_EQ(r.design->schemas()->get(0), p21_schema().design);
    EXPECT_FALSE(has(r.messages, "warning")) << r.messages;
}

TEST(VornP21Reader, SchemaChoiceHookDecides)
{
    // Static so that the lambda can use it without a capture. It keeps its contents between runs
    // of the test, so it is cleared first.
    static std::vector<std::string> seen;
    seen.clear();
    vorn_p21_schema_choice_hook = [](VornDesign* design, const std::vector<std::string>* names) -> int32_t {
        // The names may come as a null pointer, so they are copied only when present.
        if (names) seen = *names;
        // Neither ANY_NAME nor OTHER is the test schema, so this call is what makes TST_POINT
        // known and lets #2 be read.
        design->includeSchema(p21_schema().design);
        return 0;
    };
    Read r;
    readText(r, std::string("ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');"
                            "FILE_SCHEMA(('ANY_NAME','OTHER'));ENDSEC;DATA;") +
                    kPoints + "ENDSEC;END-ISO-10303-21;");
    // The hook is global and would otherwise go on choosing the schema for the reads of later
    // tests.
    vorn_p21_schema_choice_hook = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"ANY_NAME", "OTHER"}));
    EXPECT_NE(r.at(2), nullptr) << r.messages;
}

TEST(VornP21Reader, SchemaNamesCompareUpToBlankOrBrace)
{
    // Case and leading blanks do not count, and comparison ends at a blank or brace, so "
    // config_control_design" equals "CONFIG_CONTROL_DESIGN{1}". A longer name such as
    // automotive_designs stays different, and two empty names are equal.
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {{"automotive_design { 1 0 10303 214 1 1 1 }", "AUTOMOTIVE_DESIGN", true},
                 {"  config_control_design", "CONFIG_CONTROL_DESIGN{1}", true},
                 {"automotive_design", "automotive_designs", false},
                 {"", "", true}};
    for (const Case& c : cases) EXPECT_EQ(vorn_schema_name_compare(c.a, c.b) == 0, c.same) << c.a << " / " << c.b;
}

// Each malformed file reports its message and keeps #1 (and whatever else is sound).
TEST(VornP21Reader, MalformedInputsKeepEverythingElse)
{
    const std::string head = std::string(kHeader) + "DATA;\n#1=TST_POINT(1.,'one');\n";
    // #3 follows the fault in most cases and shows that the reader found its way back to the next
    // entry.
    const std::string tail = "#3=TST_POINT(3.,'three');\nENDSEC;\nEND-ISO-10303-21;\n";
    // What #2 is after the read: not read, read whole, or read with a value lost (left unset or
    // guessed), which the instance keeps beside it for what is built from it.
    enum Two { kNone, kWhole, kLost };
    struct Case {
        std::string text;
        const char* message;
        // False just for the two texts that end inside #2, where no #3 follows.
        bool keepsThree;
        // Cases that leave this out expect no #2 in the design, either because its type cannot be
        // read or because the text has none.
        Two two = kNone;
    } cases[] = {
        {head + "#3=TST_POINT(3.,'three');\nEND-ISO-10303-21;\n", "Expecting 'ENDSEC', found 'END-ISO-10303-21'", true},
        {head + "#2=TST_POINT(+,'b');\n" + tail, "Problems reading real in attribute 'x'.", true, kLost},
        {head + "#2=TST_POINT(1.);\n" + tail, "Expecting 2 attributes, found 1 instead.", true, kLost},
        {head + "#2=TST_POINT(1.,'b',7);\n" + tail, "Expecting 2 attributes, found 3 instead.", true, kLost},
        {head + "#2=TST_POINT(1. 'b');\n" + tail, "Expecting ',', found string instead.", true, kLost},
        {head + "#2=NO_SUCH(1);\n" + tail, "Unknown type 'NO_SUCH', entity ignored.", true},
        {head + "#2=P_ITEM('i',1,.T.,.SLOW.,$,#99,$,$,$,$);\n" + tail, "Unresolved reference to instance #99.", true,
         kWhole},
        {head + "#1=TST_POINT(5.,'dup');\n" + tail, "Duplicate entity #1 found, ignored.", true},
        {head + "#2=!MY_THING(1);\n" + tail, "User-defined type 'MY_THING', entity ignored.", true},
        {head + "ENDSCOPE;\n" + tail, "ENDSCOPE without matching &SCOPE.", true},
        // An export list that never closes stops at the next entry.
        {head + "#2=&SCOPE ENDSCOPE /#4\n" + tail, "Expecting '/', found entity declaration instead.", true},
        {head + "#2=P_ITEM('i',1,.T.,.LOUD.,$,$,$,$,$,$);\n" + tail, "Unknown enum 'LOUD' for p_mode in attribute 'mode'.", true,
         kLost},
        {head + "#2=P_ITEM('i',1,.T.,.SLOW.,$,$,$,(#1 #1),$,$);\n" + tail, "Unknown delimiter after element 0 in attribute points", true,
         kLost},
        {head + "#2=TST_POINT(1.,'abc", "End of file in string", false, kLost},
        {head + "#2=TST_POI", "Expecting 'ENDSEC', found end of file instead.", false},
        {head + "#2=TST_POINT(1.,'b')\n" + tail, "warning: Expecting ';', found entity declaration instead.", true, kWhole},
        {head + "#2=P_ITEM('i',1.E20,.T.,.SLOW.,$,$,$,$,$,$);\n" + tail, "Problems reading integer in attribute 'count'.", true,
         kLost},
        {head + "#2=P_ITEM('i',99999999999,.T.,.SLOW.,$,$,$,$,$,$);\n" + tail, "out of range", true, kLost},
        {head + "#2=P_ITEM('i',1,.Q.,.SLOW.,$,$,$,$,$,$);\n" + tail, "Unknown enum 'Q' for logical in attribute 'flag'.", true,
         kLost},
        {head + "#2=P_ITEM('i',1,.T.,.SLOW.,$,5.,$,$,$,$);\n" + tail, "Problems reading entity in attribute 'target'.", true,
         kLost},
        {head + "#2=P_ITEM('i',1,.T.,.SLOW.,$,$,P_VOLUME(2.),$,$,$);\n" + tail, "Type P_VOLUME is inappropriate for select.",
         true, kLost},
        {head + "#2=TST_POINT(1.E400,'b');\n" + tail, "error: Number '1.E400' is beyond the range of reals", true, kLost},
        // Read as meant, each with a warning.
        {head + "#2=P_ITEM('i',1,T,FAST,$,$,$,$,$,$);\n" + tail, "warning: 'T' should have enclosing dots in attribute 'flag'",
         true, kWhole},
        {head + "#2 TST_POINT(2.,'b');\n" + tail, "warning: Missing equal sign in entity definition.", true, kWhole},
        // DATA followed by anything but ';' or '(' is reported, and the section still reads.
        {std::string(kHeader) + "DATA X;\n#1=TST_POINT(1.,'one');\n" + tail, "Expecting ';' or '(', found X instead.", true},
        // Several schemas on one named section: the rest of the file still reads.
        {std::string(kHeader) + "DATA('part',('P21_TST_SCHEMA','OTHER'));\n#1=TST_POINT(1.,'one');\n" + tail, "", true},
    };
    for (const Case& c : cases) {
        Read r;
        readText(r, c.text);
        ASSERT_NE(r.design, nullptr) << c.text;
        VornObject* one = r.at(1);
        ASSERT_NE(one, nullptr) << c.text << r.messages;
        // In the duplicate case this also proves that the first #1 stays, as the second one would
        // give 5.
        EXPECT_EQ(slot<double>(one, "x"), 1.0) << c.text;
        EXPECT_EQ(r.at(3) != nullptr, c.keepsThree) << c.text << r.messages;
        EXPECT_TRUE(has(r.messages, c.message)) << c.text << "\n" << r.messages;
        VornObject* two = r.at(2);
        // No object means kNone, and the unreadable mark means kLost. Anything else counts as
        // kWhole, including the reference to the undefined #99: that value was read correctly,
        // though its target does not exist.
        EXPECT_EQ(two ? vorn_missing_reference(two) == kVornUnreadableReference ? kLost : kWhole : kNone, c.two)
            << c.text << "\n" << r.messages;
    }
}

// A file cut short, or whose header runs into its data, says so in one error, whatever was left open
// there; the references to what the cut took away are not named again, one by one or as a count.
TEST(VornP21Reader, DamageThatStopsTheReadSaysSoOnce)
{
    // #2 refers ahead to #5, #6 and #7, so a cut before those lines leaves three references open
    // that would otherwise be reported.
    const std::string whole = std::string(kHeader) +
                              "DATA;\n#1=TST_POINT(1.,'one');\n#2=P_ITEM('i',1,.T.,.SLOW.,$,#5,$,(#6,#7),$,$);\n"
                              "#3=TST_POINT(3.,'three');\n#5=TST_POINT(5.,'five');\n#6=TST_POINT(6.,'six');\n"
                              "#7=TST_POINT(7.,'seven');\nENDSEC;\nEND-ISO-10303-21;\n";
    // Keeps the text up to and including the first place where end occurs. The string passed must
    // be present in whole, since the result of find is used unchecked.
    auto upTo = [&](const std::string& end) { return whole.substr(0, whole.find(end) + end.size()); };
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {upTo("#3=TST_POINT(3."), "Expecting 'ENDSEC', found end of file instead."},
        {upTo("#3=TST_POINT(3.,'three');\n"), "Expecting 'ENDSEC', found end of file instead."},
        {upTo("#3=TST_POINT(3.,'thr"), "Expecting 'ENDSEC', found end of file instead."},
        {upTo("#2=P_ITEM('i',1,.T.,.SL"), "Expecting 'ENDSEC', found end of file instead."},
        {upTo("#7=TST_POINT(7.,'seven');\nENDSEC;\n"), "Expecting 'END-ISO-10303-21', found end of file instead."},
        {upTo("FILE_NAME("), "Expecting 'ENDSEC', found end of file instead."},
        {std::string(whole).erase(whole.find("ENDSEC;"), 7), "Expecting 'ENDSEC', found 'DATA' instead."},
    };
    for (const Case& c : cases) {
        Read r;
        readText(r, c.text);
        EXPECT_TRUE(has(r.messages, c.message)) << c.text << "\n" << r.messages;
        // Cuts inside a string, an enumeration name or a parameter list must not add errors of
        // their own to the one about the missing section end.
        EXPECT_EQ(count(r.messages, "error:"), 1u) << c.text << "\n" << r.messages;
        EXPECT_FALSE(has(r.messages, "Unresolved reference to instance")) << c.text << "\n" << r.messages;
        EXPECT_FALSE(has(r.messages, "references to instances")) << c.text << "\n" << r.messages;
    }
}

TEST(VornP21Reader, MessagesCarryFileLineAndEntity)
{
    Read r;
    readData(r, "#1=TST_POINT(1.,'one');\n#2=NO_SUCH(1);\n");
    EXPECT_TRUE(has(r.messages, "t.stp(9): #2")) << r.messages;
}

TEST(VornP21Reader, AnchorsNameInstancesReadLater)
{
    Read r;
    // <first> is given twice and keeps #1, the earlier one. <gone> names an instance that the data
    // never defines, and #5 is bound to an instance in another file.
    readText(r, std::string("ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'4;1');FILE_NAME('','',(''),(''),'','','');"
                            "FILE_SCHEMA(('P21_TST_SCHEMA'));ENDSEC;ANCHOR;<first>=#1;<gone>=#7;<first>=#2;ENDSEC;"
                            "REFERENCE;#5=<other.stp#12>;ENDSEC;DATA;") +
                    kPoints + "#6=P_ITEM('i',1,.T.,.SLOW.,$,#5,$,$,$,$);ENDSEC;END-ISO-10303-21;");
    ASSERT_NE(r.at(6), nullptr) << r.messages;
    EXPECT_EQ(r.design->findObject("first"), r.at(1));
    EXPECT_TRUE(has(r.messages, "Duplicate anchor 'first', ignored")) << r.messages;
    EXPECT_TRUE(has(r.messages, "Unresolved reference to instance #7.")) << r.messages;
    // What #5 stands for is no tst_point object, so the slot itself stays null and the use is
    // recorded elsewhere.
    EXPECT_EQ(ref(r.at(6), "target"), nullptr);
    EXPECT_FALSE(has(r.messages, "#5.")) << r.messages;
    // #5 is an instance of another file: a reference that records where it is used.
    auto* outside = dynamic_cast<VornReference*>(r.design->findByEid(5));
    ASSERT_NE(outside, nullptr) << r.messages;
    EXPECT_STREQ(outside->uri, "other.stp#12");
    EXPECT_EQ(vorn_object_section(outside), r.design->referenceSection());
    // The reference is found again through its holder, the attribute and the index 0, which is how
    // a caller can tell this null target from one that was left unset.
    EXPECT_EQ(vorn_object_reference_at(r.at(6), vorn_object_domain(r.at(6))->findAttribute("target"), 0), outside);
}

TEST(VornP21Reader, NamedDataSectionsEachGetTheirSection)
{
    Read r;
    readText(r, std::string(kHeader) + "DATA('part1',('P21_TST_SCHEMA'));#1=TST_POINT(1.,'one');ENDSEC;"
                                       "DATA('part2',('P21_TST_SCHEMA'));#2=TST_POINT(2.,'two');ENDSEC;"
                                       "END-ISO-10303-21;");
    ASSERT_NE(r.at(1), nullptr) << r.messages;
    ASSERT_NE(r.at(2), nullptr) << r.messages;
    // The section name is the first parameter after DATA, and each instance belongs to the section
    // it was read from.
    EXPECT_STREQ(vorn_object_section(r.at(1))->name(), "part1");
    EXPECT_STREQ(vorn_object_section(r.at(2))->name(), "part2");
    // Both sections name one schema set.
    auto* set = static_cast<VornSchemaSet*>(vorn_object_section(r.at(1))->schemaSet);
    ASSERT_NE(set, nullptr);
    // The same pointer is expected, so a schema list met again reuses the existing set.
    EXPECT_EQ(vorn_object_section(r.at(2))->schemaSet, set);
    EXPECT_STREQ(set->name, "P21_TST_SCHEMA");
    // The set can also be looked up by name, without regard to case.
    EXPECT_EQ(vorn_schema_set_find("p21_tst_schema"), set);
}

}  // namespace
