// Schema library set-up: schema choice from FILE_SCHEMA, protocol aliases on reading, write names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "merlo/MerloP21AttReadManager.h"
#include "merlo/classes/core/SetOfstp_representation_item.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_representation_context.h"
#include "merlo/classes/merlo_startup.h"
#include "merlo/merlo_init.h"
#include "merlo/merlo_protocols.h"
#include "support/message_capture.h"
#include "support/step_reading.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornMessage.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/io/VornP21Writer.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornP21Reader.h"

namespace {

// Feeds a text held in memory to the reader, so the tests need no files on disk. Each fill() hands
// over the next piece until the text is used up.
class TextInput : public VornInputStream {
public:
    explicit TextInput(std::string text) : text_(std::move(text)) { setName("mem.stp"); }
    uint64_t fill() override
    {
        // The piece is the smaller of the free buffer space and the text that is left. At the end
        // of the text n is 0, copy() accepts at_ equal to the size, and delivered(0) is returned.
        uint64_t n = std::min<uint64_t>(capacity(), text_.size() - at_);
        text_.copy(reinterpret_cast<char*>(buffer() + start()), n, at_);
        at_ += n;
        return delivered(n);
    }

private:
    std::string text_;
    // Offset of the next byte to hand over. It grows by n alone, so it stays at or below
    // text_.size() and the subtraction in fill() cannot wrap.
    uint64_t at_ = 0;
};

// Runs the reading set-up before asking for the merged schema. Tests call this freely, because a
// repeated load answers the same design and adds nothing.
VornDesign* schema()
{
    step_reading_setup();
    return merlo_load_merged_schema();
}

// `fileSchema` is the whole FILE_SCHEMA instance, or empty for a header without one.
std::string stepFile(const std::string& fileSchema, const std::string& data)
{
    // Both arguments are pasted in as they are, so callers supply the closing semicolons and
    // newlines themselves.
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('t','',(''),(''),'','','');\n" +
           fileSchema + "ENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

struct Read {
    VornDesign* design = nullptr;
    std::string messages;
};

Read readFile(const std::string& text)
{
    // Loading happens before the capture starts, so messages from the set-up cannot end up in
    // r.messages. Tests that expect a quiet read compare that text with an empty string.
    schema();
    Read r;
    r.messages = capture_messages([&] {
        // The stream and the reader live only inside the lambda; the design is handed out through
        // r and used after both are gone.
        TextInput input(text);
        VornP21Reader reader;
        r.design = reader.read(&input, "mem.stp");
    });
    return r;
}

// Key of the protocol chosen for the design. The answer is 0 when no set was chosen, which differs
// from the keys 1 to 10 expected below, so a missing choice shows up as a mismatch.
uint32_t defaultKey(VornDesign* design)
{
    auto* set = static_cast<VornSchemaSet*>(design->defaultSchemaSet);
    return set ? set->key : 0;
}

// A single instance, enough to prove that the data section was read after the protocol was chosen.
const char* const kPoint = "#1=CARTESIAN_POINT('p',(0.,1.,2.));\n";

TEST(MerloInit, MergedSchemaLoadsOnceWithItsProtocolSets)
{
    ASSERT_NE(schema(), nullptr);
    EXPECT_TRUE(schema()->isSchema());
    EXPECT_EQ(vorn_p21_schema_choice_hook, &merlo_select_schema);
    VornErrorMessage* builtIn = vorn_errors()->findMessage(1064);
    ASSERT_NE(builtIn, nullptr);
    EXPECT_TRUE(builtIn->flags & VORN_MSG_DEBUG_ONLY);
    // Walks the keys as consecutive numbers, so a gap between the first and last protocol constant
    // would stop the test at the missing set.
    for (uint32_t key = kMerloAp203; key <= kMerloAp242; ++key) {
        VornSchemaSet* set = vorn_schema_set_find_key(key);
        ASSERT_NE(set, nullptr) << key;
        EXPECT_STREQ(set->name, merlo_ap_schema_name(key));
    }
    DictionaryOfString* dict = schema()->dictionary();
    ASSERT_NE(dict, nullptr);
    // The size is taken before a second load. An equal size afterwards shows that the aliases and
    // mappings were not entered twice.
    uint32_t before = dict->size();
    EXPECT_EQ(merlo_load_merged_schema(), schema());
    EXPECT_EQ(dict->size(), before);
    EXPECT_STREQ(dict->get("import mappings"), "present");
    // The short name ends in the digit zero. The next check uses the letter O instead and must
    // find nothing.
    EXPECT_STREQ(dict->get("FBP0"), "applied_approval_assignment");
    EXPECT_EQ(dict->get("FBPO"), nullptr);
}

TEST(MerloInit, FileSchemaChoosesTheProtocol)
{
    struct Case {
        const char* fileSchema;  // the list inside FILE_SCHEMA((...)), or null for no FILE_SCHEMA
        uint32_t key;
        const char* message;  // expected in the output, or "" for a quiet read
    };
    // The rows cover upper and lower case, names followed by an object identifier in braces, and
    // several names for one protocol. A list is searched past names that are not known:
    // 'FOO','AUTOMOTIVE_DESIGN' gives 3. A lone unknown name gives 10 without any message, while a
    // header that names nothing falls back to 9 with one.
    const Case cases[] = {
        {"'CONFIG_CONTROL_DESIGN'", 1, ""},
        {"'config_control_design'", 1, ""},
        {"'AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF { 1 0 10303 203 1 1 4 }'",
         2, ""},
        {"'CONFIGURATION_CONTROL_3D_DESIGN_MIM_LF'", 2, ""},
        {"'CCD_CLA_GVP_AST'", 2, ""},
        {"'CCD_CLA_GVP_AST_ASD'", 2, ""},
        {"'AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 }'", 3, ""},
        {"'automotive_design'", 3, ""},
        {"'AUTOMOTIVE_DESIGN_CC2'", 3, ""},
        {"'FEATURE_BASED_PROCESS_PLANNING'", 4, ""},
        {"'TECHNICAL_DATA_PACKAGING'", 5, ""},
        {"'INTEGRATED_CNC_SCHEMA'", 6, ""},
        {"'MODEL_BASED_INTEGRATED_MANUFACTURING_SCHEMA'", 7, ""},
        {"'PROCESS_PLANNING_SCHEMA'", 8, ""},
        {"'AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }'", 9, ""},
        {"'FOO','AUTOMOTIVE_DESIGN'", 3, ""},
        {"'BAR_SCHEMA'", 10, ""},
        {"", 9, "No schema declared in header, reading as AP242"},
        {nullptr, 9, "No schema declared in header, reading as AP242"},
        {"''", 9, "No recognizable schema in header, reading as AP242"},
        // Blanks name no schema either.
        {"'   '", 9, "No recognizable schema in header, reading as AP242"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSchema ? c.fileSchema : "(no FILE_SCHEMA)");
        // A null entry leaves the whole FILE_SCHEMA instance out of the header; any other value is
        // placed inside its double parentheses.
        std::string header = c.fileSchema ? std::string("FILE_SCHEMA((") + c.fileSchema + "));\n" : "";
        Read r = readFile(stepFile(header, kPoint));
        ASSERT_NE(r.design, nullptr);
        EXPECT_EQ(defaultKey(r.design), c.key);
        // Where a message is expected, other output beside it is accepted. A quiet case must match
        // exactly, so one stray message fails it.
        if (*c.message)
            EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
        else
            EXPECT_EQ(r.messages, "");
        EXPECT_NE(r.design->findByEid(1), nullptr) << r.messages;
    }
}

TEST(MerloInit, UnknownHeaderNameIsKeptInUpperCase)
{
    Read r = readFile(stepFile("FILE_SCHEMA(('Foo_Schema'));\n", kPoint));
    auto* set = static_cast<VornSchemaSet*>(r.design->defaultSchemaSet);
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->name, "FOO_SCHEMA");
    EXPECT_EQ(set->key, kMerloApUnknown);
    // Looking the name up again in another case gives the same set object, so differently written
    // headers share one set for each unknown name.
    EXPECT_EQ(merlo_schema_from_header_name("foo_schema"), set);
}

TEST(MerloInit, ProtocolAliasesReadIntoTheirEntities)
{
    struct Case {
        const char* keyword;
        const char* entity;
    };
    // Each entity is reached through a long alias and a short one, and both must lead to the same
    // domain.
    const Case cases[] = {
        {"MECHANICAL_CONTEXT", "product_context"},
        {"MCHCNT", "product_context"},
        {"DESIGN_CONTEXT", "product_definition_context"},
        {"DSGCNT", "product_definition_context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        Read r = readFile(stepFile("FILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));\n",
                                   std::string("#1=APPLICATION_CONTEXT('a');\n#2=") + c.keyword + "('n',#1,'d');\n"));
        VornObject* object = r.design->findByEid(2);
        ASSERT_NE(object, nullptr) << r.messages;
        // Compares domain pointers: the alias keyword creates an object of the schema's own
        // entity, not of a separate domain named after the alias.
        EXPECT_EQ(object->entry()->domain, vorn_find_named_object(schema(), c.entity));
        EXPECT_EQ(r.messages, "");
    }
}

TEST(MerloInit, WriteNamesFollowTheDesignsProtocol)
{
    VornDomain* domain = vorn_find_named_object(schema(), "applied_approval_assignment");
    ASSERT_NE(domain, nullptr);
    // The cases below call the hook function directly, so this check is what ties it to the
    // domain.
    ASSERT_EQ(domain->writeNameHook, &merlo_ap_write_name);
    struct Case {
        uint32_t key;
        const char* longName;  // null: the hook leaves the name alone
        const char* shortName;
    };
    // Of the protocols listed, two rename this entity. For the others the hook answers null with
    // either setting of the short name switch.
    const Case cases[] = {
        {kMerloAp203, "cc_design_approval", "CCDSAP"},
        {kMerloAp224, "feature_based_pp_approval_assignment", "FBP0"},
        {kMerloAp214, nullptr, nullptr},
        {kMerloAp242, nullptr, nullptr},
        {kMerloApUnknown, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        VornDesign design("written", schema());
        // An unknown protocol gets its set from an unrecognized header name, the way a file would;
        // the known ones are looked up by key.
        design.defaultSchemaSet = c.key == kMerloApUnknown ? merlo_schema_from_header_name("OTHER_SCHEMA")
                                                           : merlo_ap_schema_set(c.key);
        VornObject* object = domain->create(&design, 1);
        ASSERT_NE(object, nullptr);
        // The hook must find the protocol from an object inside the design as well as from the
        // design itself.
        for (VornObject* target : {object, static_cast<VornObject*>(&design)}) {
            // The switch is global, so it is set before each call and put back to 0 at the end of
            // the pass. EXPECT_STREQ does not leave the test on a mismatch, so the reset is still
            // reached. It treats two null pointers as equal, which covers the cases without an
            // alias.
            vorn_p21_short_names = 0;
            const char* name = merlo_ap_write_name(domain, target);
            EXPECT_STREQ(name, c.longName);
            vorn_p21_short_names = 1;
            name = merlo_ap_write_name(domain, target);
            EXPECT_STREQ(name, c.shortName);
            vorn_p21_short_names = 0;
        }
    }
    // Without a target there is no protocol to follow, so the name is left alone.
    EXPECT_EQ(merlo_ap_write_name(domain, nullptr), nullptr);
}

// A protocol alias without a short form never replaces a short name with a long one: with short names
// on, an entity that has its own short name keeps it, one without any keeps the long alias.
TEST(MerloInit, ShortNamesNeverMixWithLongAliases)
{
    struct Case {
        const char* entity;
        const char* longAlias;
        const char* withShortNames;  // what the hook answers with short names on
    } cases[] = {
        {"camera_image", "long_camera_image", nullptr},  // its own short name CMRIMG stays
        {"a3m_equivalence_criterion", "long_criterion", "long_criterion"},  // has no short name at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        // The alias goes into the shared schema and is not taken out again, so the entities here
        // should be ones whose names no other test relies on.
        merlo_add_ap_alias(kMerloAp203, schema(), c.entity, c.longAlias, nullptr);
        VornDomain* domain = vorn_find_named_object(schema(), c.entity);
        ASSERT_NE(domain, nullptr);
        VornDesign design("aliased", schema());
        design.defaultSchemaSet = merlo_ap_schema_set(kMerloAp203);
        vorn_p21_short_names = 0;
        EXPECT_STREQ(merlo_ap_write_name(domain, &design), c.longAlias);
        vorn_p21_short_names = 1;
        // With short names on, camera_image gives null so that its own short name is used, while
        // a3m_equivalence_criterion still gives "long_criterion".
        EXPECT_STREQ(merlo_ap_write_name(domain, &design), c.withShortNames);
        vorn_p21_short_names = 0;
    }
}

TEST(MerloInit, AliasOfAnUnknownEntityInstallsNothing)
{
    DictionaryOfString* dict = schema()->dictionary();
    uint32_t before = dict->size();
    merlo_add_ap_alias(kMerloAp203, schema(), "no_such_entity", "some_alias", "SMALS");
    // Here the entity exists but key 11 lies just past the 10 used for unknown protocols. The
    // unchanged dictionary size covers this call as well as the one before.
    merlo_add_ap_alias(11, schema(), "product_context", "other_alias", "OTHALS");
    EXPECT_EQ(dict->size(), before);
    EXPECT_EQ(dict->get("some_alias"), nullptr);
}

// Reads the whole file in binary mode, so line ends reach the reader unchanged. A file that cannot
// be opened gives an empty text.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Real files: their protocol is chosen from the header and every instance reads cleanly.
TEST(MerloInit, RealFilesReadWithTheirProtocol)
{
    // The macro has to expand to a string literal, because it is joined to the path literal beside
    // it at compile time.
    const std::string dir = PLYDRUM_SHARED_DIR "/data/step/";
    if (!std::ifstream(dir + "screw.step")) GTEST_SKIP() << "no shared data";
    struct Case {
        const char* file;
        uint32_t key;
    };
    // The last row shows that a file with an unknown protocol must still read quietly and yield
    // objects.
    const Case cases[] = {
        {"abstract_pca.step", kMerloAp214},
        {"nist_ctc_01_asme1_ap242-e1.stp", kMerloAp242},
        {"nist_ftc_11_asme1_ap242-e2.stp", kMerloAp242},
        {"screw.step", kMerloApUnknown},  // AUTOMOTIVE_DESIGN_CC1 is no protocol name of ours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Read r = readFile(fileText(dir + c.file));
        ASSERT_NE(r.design, nullptr);
        EXPECT_EQ(defaultKey(r.design), c.key);
        // Typed measures, short names and aggregate elements all read without a word.
        EXPECT_EQ(r.messages, "") << r.messages.substr(0, 2000);
        EXPECT_GT(r.design->size(), 0u);
    }
}

// Older keyword of advanced_brep_shape_representation: no name in the file, only items and context.
TEST(MerloAttReadManager, OlderBrepKeywordReadsWithoutName)
{
    VornDomain* domain = vorn_find_named_object(schema(), "advanced_brep_shape_representation");
    ASSERT_NE(domain, nullptr);
    ASSERT_EQ(domain->readAttributeListHook, &merlo_p21_att_read);
    const std::string points = "#1=REPRESENTATION_ITEM('p');\n#2=REPRESENTATION_ITEM('q');\n"
                               "#3=REPRESENTATION_CONTEXT('c','t');\n";

    // The current keyword is read first on purpose. The manager stays on the domain once the older
    // keyword has been met, so swapping the two reads would break the null check below.
    Read own = readFile(stepFile("FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\n",
                                 points + "#6=ADVANCED_BREP_SHAPE_REPRESENTATION('n',(#1),#3);\n"));
    EXPECT_EQ(own.messages, "");
    EXPECT_EQ(domain->findManager(MerloP21AttReadManager::kind()), nullptr);
    auto* named = static_cast<stp_representation*>(vorn_cast(own.design->findByEid(6), &stp_representation::s_type));
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->name, "n");

    Read old = readFile(stepFile("FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\n",
                                 points + "#4=ADVANCED_BREP_REPRESENTATION((#1,#2),#3);\n"
                                          "#5=ADVANCED_BREP_REPRESENTATION((#2),#3);\n"));
    EXPECT_EQ(old.messages, "");
    auto* manager = static_cast<MerloP21AttReadManager*>(domain->findManager(MerloP21AttReadManager::kind()));
    ASSERT_NE(manager, nullptr);
    // The manager lists the attributes that the older keyword does carry, in file order. The size
    // is asserted because the next lines index the list.
    ASSERT_EQ(manager->attributes.size(), 2u);
    EXPECT_STREQ(manager->attributes[0]->name(), "items");
    EXPECT_STREQ(manager->attributes[1]->name(), "context_of_items");
    struct Expect {
        uint32_t id;
        uint32_t items;
    };
    // Instance #4 holds (#1,#2), so two items, and #5 holds (#2), so one. Using both shows that
    // the attribute list works for more than the first instance.
    for (Expect e : {Expect{4, 2}, Expect{5, 1}}) {
        SCOPED_TRACE(e.id);
        auto* rep = static_cast<stp_representation*>(vorn_cast(old.design->findByEid(e.id), &stp_representation::s_type));
        ASSERT_NE(rep, nullptr);
        ASSERT_NE(rep->name, nullptr);
        // The attribute missing from the file is set to an empty string rather than left null.
        EXPECT_STREQ(rep->name, "");
        ASSERT_NE(rep->items, nullptr);
        EXPECT_EQ(rep->items->count(), e.items);
        EXPECT_EQ(static_cast<VornObject*>(rep->context_of_items), old.design->findByEid(3));
    }
    // Compares addresses: asking again returns the list already kept in the manager instead of
    // building a new one.
    EXPECT_EQ(merlo_p21_att_read(domain, nullptr, "ADVANCED_BREP_REPRESENTATION"), &manager->attributes);
}

}  // namespace
