// References to outside instances: the records of the slots that use them, from both sides.
#include <gtest/gtest.h>

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornReference.h"
#include "vorn/core/header_section_schema.h"

namespace {

// Ties attribute slots of an object to references to outside instances and looks at each tie from
// both ends: from the reference through its list of uses, and from the object by attribute and
// index. The fixture supplies a design with one file_name object as the user. Its members are
// initialised in the order they are declared, so the design and domain must stay above the
// attributes and the make() call that need them.
struct Fixture {
    VornDesign design{"with_references"};
    VornDomain* domain = vorn_type_domain(&file_name::s_type);
    VornAttribute* name = domain->findAttribute("name");
    VornAttribute* stamp = domain->findAttribute("time_stamp");
    file_name* user = make();
    file_name* make()
    {
        return dynamic_cast<file_name*>(vorn_type_get(&file_name::s_type)->create(&design, domain, 0));
    }
};

int usesOf(VornReference* r)
{
    int n = 0;
    for (VornRefUse* u = r->firstUse(); u; u = u->nextInReference) ++n;
    return n;
}

TEST(VornReference, SlotsRecordTheirReferenceAndRepointOnce)
{
    Fixture f;
    ASSERT_NE(f.user, nullptr);
    VornReference* first = VornReference::create(&f.design, "http://example.org/parts#7");
    VornReference* second = VornReference::create(&f.design, "http://example.org/parts#8");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->uri, "http://example.org/parts#7");
    EXPECT_EQ(vorn_object_section(first), f.design.referenceSection());
    EXPECT_EQ(VornReference::create(nullptr, "x"), nullptr);
    EXPECT_EQ(first->addUse(nullptr, f.name, 0), nullptr);

    first->addUse(f.user, f.name, 0);
    first->addUse(f.user, f.stamp, 0);
    EXPECT_EQ(usesOf(first), 2);
    EXPECT_EQ(vorn_object_reference_at(f.user, f.name, 0), first);
    // The index is part of the key: a use recorded at 0 is not found at 1.
    EXPECT_EQ(vorn_object_reference_at(f.user, f.name, 1), nullptr);

    // A slot has one reference at a time, so this takes the name slot away from the first; the
    // counts go from 2 and 0 to 1 and 1.
    VornRefUse* use = second->addUse(f.user, f.name, 0);
    EXPECT_EQ(use, vorn_find_ref_use(f.user, f.name, 0));
    EXPECT_EQ(usesOf(first), 1);
    EXPECT_EQ(usesOf(second), 1);
    EXPECT_EQ(vorn_object_reference_at(f.user, f.name, 0), second);
    EXPECT_EQ(vorn_object_select_reference(f.user), nullptr);
}

TEST(VornReference, DeletingEitherSideDetachesTheOther)
{
    Fixture f;
    file_name* other = f.make();
    VornReference* ref = VornReference::create(&f.design, "urn:x");
    ref->addUse(f.user, f.name, 0);
    ref->addUse(other, f.name, 0);
    // Only the deleted object's record leaves the list; the other user stays.
    delete f.user;
    EXPECT_EQ(usesOf(ref), 1);
    EXPECT_EQ(ref->firstUse()->object, other);
    delete ref;
    EXPECT_EQ(vorn_find_ref_use(other, f.name, 0), nullptr);
}

TEST(VornReference, EntityIdIndexFindsTheReference)
{
    Fixture f;
    VornReference* ref = VornReference::create(&f.design, "urn:y");
    ref->setEntityId(42);
    EXPECT_EQ(f.design.findByEid(42), ref);
}

}  // namespace
