// Header-section classes: registration in their own schema, lazy list getters, the design's header.
#include <gtest/gtest.h>

#include "support/message_capture.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornType.h"
#include "vorn/core/header_section_schema.h"

namespace {

// Makes header objects through their registered factories and checks what the schema, the list
// getters and the design make of them. Objects are placed in a design's header section, where
// activation picks up the file name and description. The list getters create their list on first
// use, which changes the design.
template <class T>
T* makeIn(VornDesignSection* section)
{
    VornType* type = vorn_type_get(&T::s_type);
    // Calls the factory directly with a section and the class's domain. The dynamic_cast turns an
    // object of another class into null, which the callers test for.
    return dynamic_cast<T*>(type->factory()(section, vorn_type_domain(&T::s_type), 0));
}

TEST(HeaderSection, ClassesBelongToTheHeaderSchema)
{
    const char* names[] = {"file_description", "file_name", "file_schema",
                           "file_population", "section_context", "section_language"};
    for (const char* name : names) {
        VornType* t = vorn_type_find(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_STREQ(t->schema(), "header_section_schema") << name;
    }
    // The qualified and the plain name must lead to the same type object.
    EXPECT_EQ(vorn_type_find("header_section_schema.file_schema"), vorn_type_find("file_schema"));
    VornDomain* fileName = vorn_type_domain(&file_name::s_type);
    ASSERT_NE(fileName, nullptr);
    // Asserted, not just expected, because the next line dereferences the result.
    ASSERT_NE(fileName->findAttribute("authorisation"), nullptr);
    EXPECT_EQ(fileName->findAttribute("authorisation")->domain()->nodeType(), kVornNodeString);
}

TEST(HeaderSection, ListGettersMakeTheListOnceAndMarkTheDesign)
{
    VornDesign design("with_header");
    auto* name = makeIn<file_name>(design.headerSection());
    ASSERT_NE(name, nullptr);
    // Cleared after the object is made, so that the flag seen below comes from the getter's
    // creation of the list.
    design.setModified(false);
    ListOfString* authors = name->author();
    ASSERT_NE(authors, nullptr);
    EXPECT_EQ(authors->count(), 0u);
    EXPECT_TRUE(design.isModified());
    // A second call answers the same list, so elements added through an earlier pointer are kept.
    // Each attribute has a list of its own.
    EXPECT_EQ(name->author(), authors);
    EXPECT_NE(name->organization(), authors);

    auto* schema = makeIn<file_schema>(design.headerSection());
    ASSERT_NE(schema, nullptr);
    // The getter can be used without a null check here, since the first call makes the list.
    schema->schema_identifiers()->add("CONFIG_CONTROL_DESIGN");
    EXPECT_STREQ(schema->schema_identifiers()->get(0), "CONFIG_CONTROL_DESIGN");

    // Outside any design the list is the object's own.
    file_description loose;
    ASSERT_NE(loose.description(), nullptr);
    loose.description()->add("a part");
}

TEST(HeaderSection, ActivationFindsTheFileName)
{
    VornDesign design("named_file");
    auto* name = makeIn<file_name>(design.headerSection());
    auto* description = makeIn<file_description>(design.headerSection());
    // Both objects exist before activation, which must find these very instances. The capture
    // keeps activation's messages out of the test output.
    capture_messages([&] { design.activate(); });
    EXPECT_EQ(design.fileName(), name);
    EXPECT_EQ(design.fileDescription(), description);
}

}  // namespace
