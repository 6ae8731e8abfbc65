// Library environment: lazy start, default and new designs, the built-in schema and schema generation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/message_capture.h"
#include "support/vorn_test_classes.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDesignCatalog.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornOID.h"
#include "vorn/core/VornType.h"

namespace {

// The cast gives null both for a name that is not found and for an object that is not a domain, so
// callers that dereference the result assert it first.
VornDomain* named(VornDesign* design, const char* name) { return dynamic_cast<VornDomain*>(design->findObject(name)); }

TEST(VornEnvironment, StartsOnceWithTheUnnamedDesign)
{
    // This call is what starts the environment when no earlier test has, so the explicit
    // initialize below finds it running and has nothing to print.
    VornDesign* first = VornEnvironment::defaultDesign();
    ASSERT_TRUE(VornEnvironment::isInitialized());
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name(), "unnamed");
    std::string text = capture_messages([] { VornEnvironment::initialize(); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(VornEnvironment::defaultDesign(), first);

    VornDesign* made = VornEnvironment::newDesign("assembly", nullptr);
    EXPECT_EQ(VornEnvironment::defaultDesign(), made);
    // Deleting the default design leaves no default at all; the design that was default before it
    // does not come back by itself.
    delete made;
    EXPECT_EQ(VornEnvironment::defaultDesign(), nullptr);
    // The default is shared by the whole process, so the first design is put back for the tests
    // that follow.
    vorn_set_default_design(first);
}

// The child runs the test anew in a fresh process, so the environment has not started there.
TEST(VornEnvironment, ErrorBeforeStartDoesNotStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The state and the text are judged inside the child, and the exit status alone carries the
    // verdict to the parent: 0 when both conditions hold, 1 otherwise. The empty pattern accepts
    // whatever the child writes to stderr.
    EXPECT_EXIT(
        {
            std::string text = capture_messages([] { VornEnvironment::error("bad %d", 7); });
            bool ok = VornEnvironment::state() == VornEnvironment::kNotStarted && text.find("bad 7") != std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VornEnvironment, BannerPrintsWithoutPrefixOnFirstUse)
{
    // The banner belongs to the first start, which another test may already have used up in this
    // process, hence the fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Searching backwards from position 0 can match only at the very start, so the first condition
    // says that the text does not begin with the usual prefix.
    EXPECT_EXIT(
        {
            std::string text = capture_messages([] { VornEnvironment::initialize(); });
            bool ok = text.rfind("VORN", 0) != 0 && text.find("-----------------------------------------") !=
                                                         std::string::npos;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(VornEnvironment, BuiltinSchemaNamesAliasesForOneDomain)
{
    VornDesign* builtin = VornEnvironment::builtinSchema();
    ASSERT_NE(builtin, nullptr);
    EXPECT_STREQ(builtin->name(), "divazizu3_0");
    VornDomain* real = named(builtin, "double");
    ASSERT_NE(real, nullptr);
    // Pointers are compared, so an alias must lead to the very same domain object, not to an equal
    // copy.
    EXPECT_EQ(named(builtin, "Real"), real);
    EXPECT_EQ(named(builtin, "VornReal"), real);
    EXPECT_EQ(named(builtin, "ListOfLogical"), named(builtin, "ListOfVornBoolean"));
    EXPECT_EQ(named(builtin, "LOGICAL"), named(builtin, "VornLogical"));
    // Logical and boolean stay two domains, although the two list names above share one.
    EXPECT_NE(named(builtin, "VornLogical"), named(builtin, "VornBoolean"));
    EXPECT_FALSE(builtin->isModified());
    EXPECT_EQ(VornEnvironment::findDesign("divazizu3_0"), builtin);
    VornDomain* dictionary = named(builtin, "VornDomain");
    ASSERT_NE(dictionary, nullptr);
    EXPECT_TRUE(dictionary->isEntity());
    // The dictionary class's domain keeps its fixed identifier, in the null-prefix block.
    EXPECT_EQ(dictionary->oid(), 610u);
    EXPECT_EQ(vorn_find_by_oid(builtin, 610), dictionary);
    char text[kVornOIDTextSize];
    ASSERT_TRUE(VornEnvironment::oidText(610, text));
    // 610 is 2 * 256 + 6 * 16 + 2, or 0x262; the digits before it are the zeros of the null
    // prefix.
    EXPECT_STREQ(text, "0x0000000000000000000000000000000000000262");
}

TEST(VornEnvironment, GenerateSchemaBuildsTheDomainsOfItsTypes)
{
    // The child of the death test runs this body again up to its own statement, so the classes are
    // registered there as well.
    tst_register_classes();
    // Each domain made for a class of a schema other than the built-in one is announced. An earlier
    // test of this program may have generated the schema already, so the first generation is made in
    // a fresh process, which passes on what it was told.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr. The capture has taken the messages away
    // from there, which is why the statement writes them out again.
    EXPECT_EXIT(
        {
            VornDesign* made = nullptr;
            std::string text = capture_messages([&] { made = VornEnvironment::generateSchema("tst_schema", false); });
            std::fputs(text.c_str(), stderr);
            std::exit(made ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "Generating domain  tst_schema - tst_d\\.");
    VornDesign* schema = nullptr;
    // Whether this generates the schema or finds it depends on the tests run before, so the
    // messages are captured but not checked.
    capture_messages([&] { schema = VornEnvironment::generateSchema("tst_schema", false); });
    ASSERT_NE(schema, nullptr);
    VornDomain* d = named(schema, "tst_d");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->isActive());
    EXPECT_TRUE(d->isEntity());
    EXPECT_TRUE(d->isSubtypeOf(named(schema, "tst_b")));
    EXPECT_TRUE(d->isSubtypeOf(named(schema, "tst_c")));
    EXPECT_NE(d->findAttribute("a"), nullptr);
    // Asking again returns the design already made; a second one would leave two sets of domains
    // for the same classes.
    EXPECT_EQ(VornEnvironment::generateSchema("tst_schema", false), schema);

    VornDesign* empty = nullptr;
    // An unknown name is not a failure: it yields an empty design and a message. A null name,
    // tried next, yields no design.
    std::string text = capture_messages([&] { empty = VornEnvironment::generateSchema("no_such_schema", false); });
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_NE(text.find("creating schema 'no_such_schema'"), std::string::npos) << text;
    text = capture_messages([] { EXPECT_EQ(VornEnvironment::generateSchema(nullptr, false), nullptr); });
    EXPECT_NE(text.find("schema name must not be null"), std::string::npos) << text;
}

TEST(VornEnvironment, OidTextRoundTripsAndEntersNewPrefixes)
{
    VornDesign design("env_oid");
    uint32_t oid = vorn_oid_index()->newOID(&design);
    ASSERT_NE(oid, 0u);
    char text[kVornOIDTextSize];
    // This test hands out no identifier oid + 5, so the text has to come from the prefix of the
    // block and the position in it, not from an object.
    ASSERT_TRUE(VornEnvironment::oidText(oid + 5, text));
    uint32_t back = 0;
    ASSERT_TRUE(VornEnvironment::oidFromText(text, &back));
    EXPECT_EQ(back, oid + 5);

    // A prefix never seen gets a block of its own, and prints back the same.
    const char* foreign = "0x0100000063000000000000000000000000000A07";
    // The count is taken first, to show that the unknown prefix adds exactly one block.
    uint32_t count = vorn_oid_index()->count;
    ASSERT_TRUE(VornEnvironment::oidFromText(foreign, &back));
    EXPECT_EQ(vorn_oid_index()->count, count + 1);
    // The last digits of the text become the position in the block: 0xA07 is 2567, whatever number
    // the new block received.
    EXPECT_EQ(back % kVornOIDBlockSize, 0xA07u);
    ASSERT_TRUE(VornEnvironment::oidText(back, text));
    EXPECT_STREQ(text, foreign);

    EXPECT_FALSE(VornEnvironment::oidFromText("0x12", &back));
    EXPECT_FALSE(VornEnvironment::oidFromText(nullptr, &back));
    // Blocks are numbered from 0, so count * kVornOIDBlockSize is the first number past the last
    // block and has no prefix to print.
    EXPECT_FALSE(VornEnvironment::oidText(vorn_oid_index()->count * kVornOIDBlockSize, text));
    EXPECT_FALSE(VornEnvironment::oidText(oid, nullptr));
}

// Late registration stays open unless the program asked; once asked, the ready environment refuses it.
TEST(VornEnvironment, RegistrationClosesOnStartOnlyWhenAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool ask : {false, true}) {
        // Not asked, the type must be found and no refusal printed; asked, the type must be
        // missing and the refusal printed. Both cases reduce to registered != ask and refused ==
        // ask.
        EXPECT_EXIT(
            {
                std::string text = capture_messages([&] {
                    // The request comes before initialize because it takes effect at the start.
                    if (ask) VornEnvironment::closeRegistrationOnStart();
                    VornEnvironment::initialize();
                    // Registration receives the address of this slot, so it is static and outlives
                    // the lambda, after which the type is looked up.
                    static VornTypePtr late = nullptr;
                    vorn_type_register_enum(&late, "tst_env_late", 4, nullptr, nullptr);
                });
                bool registered = vorn_type_find("tst_env_late") != nullptr;
                bool refused = text.find("must be created after VORN is initialized") != std::string::npos;
                std::exit(registered != ask && refused == ask ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "asked: " << ask;
    }
}

}  // namespace
