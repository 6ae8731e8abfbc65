// Schema designs: short-name files, applying short names, and the property lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "support/message_capture.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignCatalog.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/vorn_schema_design.h"

namespace {

FILE* fileWith(const std::string& text)
{
    FILE* file = std::tmpfile();
    std::fputs(text.c_str(), file);
    std::rewind(file);
    return file;
}

// Entries as "short=long;" in key order, and the reported messages.
std::string readNames(const std::string& text, std::string* messages)
{
    DictionaryOfString dictionary;
    dictionary.setCaseSensitive(false);
    FILE* file = fileWith(text);
    *messages = capture_messages([&] { vorn_read_short_names(file, &dictionary, "ap"); });
    std::fclose(file);
    std::string entries;
    ListOfString* keys = dictionary.keys();
    for (uint32_t i = 0; keys && i < keys->count(); ++i)
        entries += std::string(keys->get(i)) + "=" + dictionary.get(keys->get(i)) + ";";
    return entries;
}

TEST(VornShortNames, LinesAreParsedWithCommentsSeparatorsAndErrors)
{
    struct Row {
        const char* text;
        const char* entries;
        const char* errorLine;  // "ap:<line>" expected in a 1004 message, or null
    };
    const Row rows[] = {
        {"cartesian_point, CRTPNT\n", "CRTPNT=cartesian_point;", nullptr},
        {"  axis2_placement_3d ;A2PL3D  \n", "A2PL3D=axis2_placement_3d;", nullptr},
        {"# a comment\n\n   \ncircle,CIRCLE\n", "CIRCLE=circle;", nullptr},
        {"line,\n", "", nullptr},                        // ends after a separator: ignored
        {"line LINE\n", "", "ap:1"},                     // blank only between the names
        {"a,b,c\n", "", "ap:1"},                         // a third name
        {"lonely\n", "", "ap:1"},                        // one name
        {"bad-name,X\n", "", "ap:1"},                    // character outside a name
        {"x,X\nbad line here\ny,Y\n", "X=x;Y=y;", "ap:2"},  // reading goes on after an error
        {"plane,PLANE\nsphere,SPHRE", "PLANE=plane;SPHRE=sphere;", nullptr},  // last line without newline
        {"a/b,AB\n", "AB=a/b;", nullptr},
    };
    for (const Row& r : rows) {
        std::string messages;
        EXPECT_EQ(readNames(r.text, &messages), r.entries) << r.text;
        if (r.errorLine) {
            EXPECT_NE(messages.find(std::string("Short name syntax error ") + r.errorLine + "."), std::string::npos)
                << r.text << messages;
        } else {
            EXPECT_EQ(messages, "") << r.text;
        }
    }
}

TEST(VornShortNames, OverlongLineIsReportedAndSkipped)
{
    std::string text = "a,A\n" + std::string(1500, 'x') + ",LONG\nb,B\n";
    std::string messages;
    EXPECT_EQ(readNames(text, &messages), "A=a;B=b;");
    EXPECT_NE(messages.find("Short name syntax error ap:3."), std::string::npos) << messages;
}

TEST(VornShortNames, FileOnTheSearchPathIsAppliedWhenTheSchemaActivates)
{
    char buffer[] = "/tmp/namesXXXXXX";
    std::string dir = mkdtemp(buffer);
    std::string file = dir + "/names_schema.nam";
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs("part, PRT\nkeeper, NEWK\npart, PRT2\nshared_type, SHT\n", f);
        std::fputs("part, A/B\n", f);
        std::fclose(f);
    }
    VornDesignCatalog* catalog = VornEnvironment::designCatalog();
    std::vector<VornString> saved = catalog->searchPath();
    catalog->setSearchPath(("/no/such/dir;" + dir).c_str());

    auto* design = new VornDesign("names_schema");
    VornDomain* entity = vorn_type_domain(&VornStructure::s_type);
    VornDomain* part = VornDomain::make(design, "part", entity);
    VornDomain* keeper = VornDomain::make(design, "keeper", entity);
    keeper->setShortName("OLDK");
    std::string messages = capture_messages([&] { design->activate(); });
    EXPECT_NE(messages.find("Reading short-name alias file: " + file), std::string::npos) << messages;
    EXPECT_STREQ(part->shortName(), "PRT");
    EXPECT_STREQ(keeper->shortName(), "OLDK");
    ASSERT_NE(design->dictionary(), nullptr);
    EXPECT_STREQ(design->dictionary()->get("prt"), "part");

    std::string path;
    for (const VornString& s : saved) path += std::string(s.text()) + ";";
    catalog->setSearchPath(path.c_str());
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

TEST(VornSchemaDesign, PropertyListsFollowTheFlagsWhenStored)
{
    auto* design = new VornDesign("flags_schema");
    VornDomain* entity = vorn_type_domain(&VornStructure::s_type);
    VornDomain* base = VornDomain::make(design, "base", entity);
    VornAttribute* width = base->addAttribute("width", vorn_type_domain(&vorn_type_double));
    capture_messages([&] { design->activate(); });
    EXPECT_EQ(design->findObject(kVornOptionalsList), nullptr);

    base->setAbstract(1);
    width->setOptional(true);
    vorn_design_store_schema_properties(design);
    auto* abstracts = dynamic_cast<ListOfVornDomain*>(design->findObject(kVornAbstractList));
    auto* optionals = dynamic_cast<ListOfVornAttribute*>(design->findObject(kVornOptionalsList));
    ASSERT_NE(abstracts, nullptr);
    ASSERT_NE(optionals, nullptr);
    EXPECT_EQ(abstracts->count(), 1u);
    EXPECT_EQ(optionals->count(), 1u);
    EXPECT_EQ(design->findObject(kVornComplexList), nullptr);

    base->setAbstract(0);
    width->setOptional(false);
    vorn_design_store_schema_properties(design);
    EXPECT_EQ(abstracts->count(), 0u);
    EXPECT_EQ(optionals->count(), 0u);
}

// What the writer sees on saving: the named lists rebuilt from flags changed since the design was loaded.
TEST(VornSchemaDesign, SavingRebuildsThePropertyListsBeforeWriting)
{
    struct Case {
        const char* list;
        void (*set)(VornDomain* domain, VornAttribute* attribute);
    } cases[] = {
        {kVornAbstractList, [](VornDomain* d, VornAttribute*) { d->setAbstract(1); }},
        {kVornComplexList, [](VornDomain* d, VornAttribute*) { d->setComplex(1); }},
        {kVornFitPriorityList, [](VornDomain* d, VornAttribute*) { d->setFitPriority(1); }},
        {kVornOptionalsList, [](VornDomain*, VornAttribute* a) { a->setOptional(true); }},
    };
    static const char* s_list = nullptr;
    static int64_t s_written = -1;  // entries of the list when the writer ran
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        auto* design = new VornDesign((std::string("saved_flags_") + c.list).c_str());
        VornDomain* base = VornDomain::make(design, "base", vorn_type_domain(&VornStructure::s_type));
        VornAttribute* width = base->addAttribute("width", vorn_type_domain(&vorn_type_double));
        capture_messages([&] { design->activate(); });
        c.set(base, width);
        ASSERT_TRUE(design->isDictionaryModified());
        s_list = c.list;
        s_written = -1;
        vorn_set_design_writer([](VornDesign* d, const char*, const char*) {
            auto* list = dynamic_cast<VornAggregate*>(d->findObject(s_list));
            s_written = list ? list->count() : 0;
            return 0;
        });
        EXPECT_EQ(design->save(), 0);
        vorn_set_design_writer(nullptr);
        EXPECT_EQ(s_written, 1);
    }
}

}  // namespace
