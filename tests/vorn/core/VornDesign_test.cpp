// Designs: sections and their caches, names, schemas, activation, saving, and the entity-id index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "support/message_capture.h"
#include "support/vorn_test_schema.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornSelectTree.h"
#include "vorn/core/header_section_schema.h"

namespace {

// Makes an object with a chosen entity id. With a section the type's factory puts it right there;
// with null the type creates it for the design, which leaves the choice of section to the library.
// The id is set afterwards, so an index built earlier does not know it.
VornObject* makeIn(VornDesign* design, VornDomain* domain, VornDesignSection* section, uint32_t eid)
{
    VornType* t = domain->type();
    VornObject* o = section ? t->factory()(section, domain, 0) : t->create(design, domain, 0);
    o->setEntityId(eid);
    return o;
}

TEST(VornDesign, SectionsAreListedInCreationOrderAndCached)
{
    // The constructor splits the path into directory, name and extension, and path() joins the
    // parts again.
    VornDesign design("parts/bracket.stp");
    EXPECT_STREQ(design.name(), "bracket");
    EXPECT_STREQ(design.directory(), "parts");
    EXPECT_STREQ(design.extension(), "stp");
    EXPECT_STREQ(design.path(), "parts/bracket.stp");
    VornDesignSection* header = design.headerSection();
    VornDesignSection* data = design.dflt_section();
    // The constructor links the new section into the design's list itself; nothing here adds it by
    // hand.
    auto* second = new VornDesignSection(&design, kVornSectionData);
    EXPECT_EQ(design.firstSection(), header);
    EXPECT_EQ(header->next, data);
    EXPECT_EQ(data->next, second);
    EXPECT_EQ(design.dflt_section(), data);
    EXPECT_EQ(design.headerSection(), header);
    // Setting a default replaces the cached one, although data still comes earlier in the list.
    design.dflt_section(second);
    EXPECT_EQ(design.dflt_section(), second);

    VornDesign other("other");
    auto* foreign = new VornDesignSection(&other, kVornSectionData);
    std::string text = capture_messages([&] { design.dflt_section(foreign); });
    EXPECT_NE(text.find("dflt_section(): Section is from a different design, ignored."), std::string::npos) << text;
    // Moving a section clears the caches of the design it leaves.
    second->setDesign(&other);
    // With its chosen default gone, the design falls back to its remaining data section. The moved
    // section goes to the end of the other design's list, behind foreign.
    EXPECT_EQ(design.dflt_section(), data);
    EXPECT_EQ(other.lastSection(), second);
}

TEST(VornDesign, DeletedSectionLeavesTheListAndTheCursorsMoveOn)
{
    TstSchema& s = tst_schema();
    VornDesign design("sections");
    VornDesignSection* first = design.dflt_section();
    auto* middle = new VornDesignSection(&design, kVornSectionData);
    auto* last = new VornDesignSection(&design, kVornSectionData);
    // One object per section, with ids 1, 2 and 3 in list order, so an id tells which section the
    // cursor has reached.
    for (VornDesignSection* section : {first, middle, last})
        s.point->type()->factory()(section, s.point, 0)->setEntityId(section == middle ? 2 : section == last ? 3 : 1);
    // This lookup also builds the id index before the deletion, so the null answer further down
    // shows that the index was dropped and not merely never built.
    ASSERT_NE(design.findByEid(2), nullptr);
    uint32_t oid = vorn_oid_index()->assignOID(design.findByEid(2));
    VornCursor cursor;
    cursor.traverse(&design);
    ASSERT_EQ(cursor.next()->entityId(), 1u);
    ASSERT_EQ(cursor.next()->entityId(), 2u);
    // The cursor has just answered object 2, so it stands in the very section being deleted. It
    // must step on to the following section instead of ending early or touching the freed one.
    delete middle;
    EXPECT_EQ(first->next, last);
    EXPECT_EQ(last->previous, first);
    VornObject* next = cursor.next();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->entityId(), 3u);
    EXPECT_EQ(cursor.next(), nullptr);
    EXPECT_EQ(design.size(), 2u);
    EXPECT_EQ(design.findByEid(2), nullptr);  // the snapshot went with the section's objects
    EXPECT_EQ(vorn_find_by_oid(&design, oid), nullptr);
}

TEST(VornDesign, UnnamedDesignsAreNumbered)
{
    VornDesign first("");
    VornDesign second(nullptr);
    // Position 8 is where the number starts after "unnamed_". Its value depends on how many
    // unnamed designs the process made before, so the test checks that the second number follows
    // the first, not a fixed pair.
    int a = std::stoi(std::string(first.name()).substr(8));
    EXPECT_EQ(std::string(first.name()).substr(0, 8), "unnamed_");
    EXPECT_EQ(std::string(second.name()), "unnamed_" + std::to_string(a + 1));
}

TEST(VornDesign, SchemaListsKeepOneEntryPerSchema)
{
    VornDesign schemaA("schema_a"), schemaB("schema_b"), design("uses");
    design.setSchema(&schemaA);
    // Setting replaces the list, so schema_b alone remains. Including schema_b again changes
    // nothing, and including schema_a brings the count to two.
    design.setSchema(&schemaB);
    ASSERT_NE(design.schemas(), nullptr);
    EXPECT_EQ(design.schemas()->count(), 1u);
    design.includeSchema(&schemaB);
    design.includeSchema(&schemaA);
    EXPECT_EQ(design.schemas()->count(), 2u);
}

TEST(VornDesign, ActivationRunsOnceAndRefusesWhileReading)
{
    VornDesign design("activation");
    // Activation between beginRead and endRead must be turned down with a message and leave the
    // reading state in place, so that the design can still be activated once the read has ended.
    design.beginRead();
    std::string text = capture_messages([&] { design.activate(); });
    EXPECT_NE(text.find("activate() called while design being read."), std::string::npos) << text;
    EXPECT_EQ(design.state(), kVornDesignReading);
    design.endRead();
    // Set before activation to show that activating clears the flag: a design that has just become
    // active counts as unmodified.
    design.setModified(true);
    design.activate();
    EXPECT_EQ(design.state(), kVornDesignActive);
    EXPECT_FALSE(design.isModified());
}

TEST(VornDesign, FailedSaveKeepsTheModifiedFlags)
{
    VornDesign design("saving");
    design.setModified(true);
    design.setDictionaryModified(true);
    // A writer reports failure with a nonzero result. save() passes the failure on and keeps both
    // flags, so the changes still count as unsaved.
    vorn_set_design_writer([](VornDesign*, const char*, const char*) { return 1; });
    EXPECT_NE(design.save(), 0);
    EXPECT_TRUE(design.isModified());
    EXPECT_TRUE(design.isDictionaryModified());
    // Zero means written, and this is the point where both flags may be cleared.
    vorn_set_design_writer([](VornDesign*, const char*, const char*) { return 0; });
    EXPECT_EQ(design.save(), 0);
    EXPECT_FALSE(design.isModified());
    EXPECT_FALSE(design.isDictionaryModified());
    vorn_set_design_writer(nullptr);
    design.setModified(true);
    EXPECT_NE(design.save(), 0);  // no writer installed: nothing was written
    EXPECT_TRUE(design.isModified());
}

TEST(VornDesign, EntityIdIndexFindsTheFirstObjectOfDataAndReferenceSections)
{
    TstSchema& s = tst_schema();
    VornDesign design("eids");
    VornObject* header = makeIn(&design, s.point, design.headerSection(), 3);
    VornObject* first = makeIn(&design, s.point, nullptr, 7);
    // The index keeps the object met first, so this one must not replace the earlier object with
    // id 7.
    makeIn(&design, s.point, nullptr, 7);  // same id, met later
    VornObject* reference = makeIn(&design, s.a, design.referenceSection(), 11);
    auto* extra = new VornDesignSection(&design, kVornSectionData);
    VornObject* inSecond = makeIn(&design, s.c, extra, 2);
    // Confirms that an object with id 3 exists, so the null answer for 3 below comes from its
    // section being left out.
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(static_cast<VornObject*>(design.findByEid(7)), first);
    EXPECT_EQ(static_cast<VornObject*>(design.findByEid(11)), reference);
    EXPECT_EQ(static_cast<VornObject*>(design.findByEid(2)), inSecond);
    EXPECT_EQ(design.findByEid(3), nullptr);  // header objects are never indexed
    EXPECT_EQ(design.findByEid(99), nullptr);
    // The index is a snapshot until it is rebuilt.
    VornObject* late = makeIn(&design, s.point, nullptr, 40);
    // The first lookup above built the index, and object 40 was made after it. It stays unknown
    // until buildEidIndex() runs.
    EXPECT_EQ(design.findByEid(40), nullptr);
    design.buildEidIndex();
    EXPECT_EQ(static_cast<VornObject*>(design.findByEid(40)), late);
}

TEST(VornDesign, DeletedOrMovedObjectsAreNeverAnsweredByIdOrIdentifier)
{
    TstSchema& s = tst_schema();
    VornDesign design("leaving"), other("arriving");
    VornObject* gone = makeIn(&design, s.point, nullptr, 4);
    VornObject* moved = makeIn(&design, s.point, nullptr, 5);
    makeIn(&design, s.point, nullptr, 6);
    // Identifiers are assigned while both objects are still in the first design, so the checks
    // below can follow them through the deletion and the move.
    uint32_t goneOid = vorn_oid_index()->assignOID(gone);
    uint32_t movedOid = vorn_oid_index()->assignOID(moved);
    // Builds the index while objects 4 and 5 are present. The later nulls then require that
    // deleting and moving take entries out of an existing index.
    ASSERT_EQ(static_cast<VornObject*>(design.findByEid(4)), gone);
    delete gone;
    EXPECT_EQ(design.findByEid(4), nullptr);
    EXPECT_EQ(vorn_find_by_oid(&design, goneOid), nullptr);
    vorn_object_move(moved, other.dflt_section(), nullptr);
    EXPECT_EQ(design.findByEid(5), nullptr);
    EXPECT_EQ(static_cast<VornObject*>(other.findByEid(5)), moved);
    EXPECT_EQ(vorn_find_by_oid(&design, movedOid), nullptr);
    // The identifier goes along with the moved object: the same number now finds it through the
    // new design and no longer through the old one.
    EXPECT_EQ(vorn_find_by_oid(&other, movedOid), moved);
}

TEST(VornDesign, SparseIdsAreFoundAcrossManyRuns)
{
    TstSchema& s = tst_schema();
    VornDesign design("sparse");
    std::vector<VornObject*> made;
    // Ids are made from 600 down to 3 in steps of three, so creation order is the reverse of id
    // order and the index has to sort them.
    for (uint32_t i = 200; i >= 1; --i) made.push_back(makeIn(&design, s.point, nullptr, 3 * i));
    for (uint32_t eid = 0; eid <= 603; ++eid) {
        // The object with id eid sits at 200 - eid / 3: id 600 at position 0 and id 3 at position
        // 199. The loop also asks for the gaps, for 0 below the range and for 601 to 603 above it.
        VornObject* expected = eid % 3 == 0 && eid >= 3 && eid <= 600 ? made[200 - eid / 3] : nullptr;
        EXPECT_EQ(static_cast<VornObject*>(design.findByEid(eid)), expected) << eid;
    }
}

TEST(VornDesign, IndexWalkAnswersIdsInIncreasingOrder)
{
    TstSchema& s = tst_schema();
    using Ids = std::vector<uint32_t>;
    // Ids spread apart and ids close together are indexed in two ways; both walk in order.
    struct Case {
        // The walked list has each id once although 2 and 12 are created twice, since a repeated
        // id keeps a single entry.
        Ids created, walked;
    } cases[] = {{{5, 2, 9, 2, 14, 1}, {1, 2, 5, 9, 14}}, {{13, 11, 12, 12, 15}, {11, 12, 13, 15}}};
    for (const Case& c : cases) {
        VornDesign design("walk");
        std::vector<VornObject*> made;
        for (uint32_t eid : c.created) made.push_back(makeIn(&design, s.point, nullptr, eid));
        VornAvlWalk walk;
        // No lookup has run on this design yet, so starting the walk has to provide the index by
        // itself.
        vorn_eid_walk_begin(&walk, &design);
        Ids ids;
        while (VornEidRef* ref = vorn_avl_walk_next(&walk)) ids.push_back(ref->number);
        EXPECT_EQ(ids, c.walked);
        vorn_avl_walk_end(&walk);
        for (size_t i = 0; i < c.created.size(); ++i) {
            // Finds the position of the first object made with this id. In the first case the
            // second 2 is at position 3 but resolves to position 1, so made[1] is expected for
            // both.
            size_t first = std::find(c.created.begin(), c.created.end(), c.created[i]) - c.created.begin();
            EXPECT_EQ(static_cast<VornObject*>(design.findByEid(c.created[i])), made[first]) << c.created[i];
        }
        // Probes just outside the ids: 15 and 0 in the first case, 16 and 10 in the second.
        EXPECT_EQ(design.findByEid(c.walked.back() + 1), nullptr);
        EXPECT_EQ(design.findByEid(c.walked.front() - 1), nullptr);
    }
}

TEST(VornDesign, DeletingADesignFinishesItsCursors)
{
    TstSchema& s = tst_schema();
    // On the heap so that it can be deleted while the cursor, which lives longer, still has object
    // 2 ahead of it.
    auto* design = new VornDesign("doomed");
    makeIn(design, s.point, nullptr, 1);
    makeIn(design, s.point, nullptr, 2);
    VornCursor cursor;
    cursor.traverse(design);
    ASSERT_NE(cursor.next(), nullptr);
    delete design;
    // The cursor must have been ended by the deletion. It is asked twice because a finished cursor
    // has to stay finished.
    EXPECT_EQ(cursor.next(), nullptr);
    EXPECT_EQ(cursor.next(), nullptr);
}

TEST(VornDesign, SchemaNamedAtCreationBecomesTheOnlySchema)
{
    VornDesign schema("named_schema");
    // This design holds no domains, so the flag is what lets it be found as a schema; not_a_schema
    // below lacks both.
    schema.setSchemaFlag(true);
    VornDesign design("uses_named", "named_schema");
    ASSERT_NE(design.schemas(), nullptr);
    ASSERT_EQ(design.schemas()->count(), 1u);
    EXPECT_EQ(design.schemas()->get(0), &schema);

    VornDesign plain("not_a_schema");  // a design of that name that holds no domains is no schema
    for (const char* name : {"no_such_schema", "not_a_schema"}) {
        VornDesign* missing = nullptr;
        std::string text = capture_messages([&] { missing = new VornDesign("orphan", name); });
        EXPECT_NE(text.find(std::string("Schema ") + name + " not found."), std::string::npos) << text;
        // A design without schemas may have no list or an empty one, and both are accepted here.
        EXPECT_TRUE(!missing->schemas() || missing->schemas()->count() == 0) << name;
        delete missing;
    }
    // An empty schema name means none was asked for, so no message about a missing schema may
    // appear.
    std::string quiet = capture_messages([] { VornDesign none("no_schema", ""); });
    EXPECT_EQ(quiet, "");
}

// A two-format table standing in for the format layer's.
const VornDesignFormats kTwoFormats = {
    [](const char* name) -> const char* {
        // Turns a format name or alias into its stored name, ignoring case: "P21" gives "step".
        // Null means the format is unknown.
        if (strcasecmp(name, "step") == 0 || strcasecmp(name, "p21") == 0) return "step";
        if (strcasecmp(name, "vorntxt") == 0) return "vorntxt";
        return nullptr;
    },
    [](const char* ext, const char* format) -> const char* {
        // Answers the extension to change to, or null to leave it alone. For step, "p21" gives
        // null because it already belongs, and no extension gives "stp"; for vorntxt, "stp" gives
        // "vorn". An unknown format also gives null.
        const char* own = std::strcmp(format, "step") == 0 ? "stp" : std::strcmp(format, "vorntxt") == 0 ? "vorn" : nullptr;
        if (!own) return nullptr;
        bool belongs = ext && (std::strcmp(ext, own) == 0 || (std::strcmp(own, "stp") == 0 && std::strcmp(ext, "p21") == 0));
        return belongs ? nullptr : own;
    },
};

TEST(VornDesign, FormatIsStoredUnderItsOwnNameAndBringsItsExtension)
{
    struct Case {
        const char* path;
        const char* format;
        const char* stored;
        const char* extension;
        // Whether the message about an unrecognized format is expected. Such a format is still
        // stored as given, a null one as empty text, and the extension is left alone in both
        // cases.
        bool unknown;
    };
    const Case cases[] = {
        {"dir/part", "P21", "step", "stp", false},      // alias, no extension yet
        {"dir/part.p21", "step", "step", "p21", false}, // the extension already belongs to the format
        {"dir/part.stp", "vorntxt", "vorntxt", "vorn", false},
        {"dir/part.stp", "nonsense", "nonsense", "stp", true},
        {"dir/part.stp", nullptr, "", "stp", true},
    };
    vorn_set_design_formats(&kTwoFormats);
    for (const Case& c : cases) {
        VornDesign design(c.path);
        std::string text = capture_messages([&] { design.setFormat(c.format); });
        EXPECT_STREQ(design.format(), c.stored) << c.path << " " << (c.format ? c.format : "<null>");
        EXPECT_STREQ(design.extension(), c.extension) << c.path;
        EXPECT_EQ(std::string(design.path()), std::string("dir/part.") + c.extension);
        std::string expected = std::string("Format '") + (c.format ? c.format : "<null>") + "' is not recognized.";
        // Compares presence with expectation, so a recognized format also fails the test if it is
        // reported as unknown.
        EXPECT_EQ(text.find(expected) != std::string::npos, c.unknown) << text;
    }
    // The table is shared by all designs, so it is taken out again before other tests run.
    vorn_set_design_formats(nullptr);
}

// A bare name takes the extension of the design's format, or of "default" (here the step format's
// alias) while it has none; a given extension, or one the design already has, stays.
TEST(VornDesign, BareNameTakesItsFormatsExtension)
{
    static const VornDesignFormats withDefault = {
        kTwoFormats.canonical,
        [](const char* ext, const char* format) -> const char* {
            // "default" is what a design without a format asks with. Mapping it to step makes a
            // bare "dir/part" end in "stp"; other names pass through unchanged.
            return kTwoFormats.extension(ext, std::strcmp(format, "default") == 0 ? "step" : format);
        },
    };
    vorn_set_design_formats(&withDefault);
    VornDesign bare("dir/part");
    EXPECT_STREQ(bare.path(), "dir/part.stp");
    VornDesign given("dir/part.p21");
    EXPECT_STREQ(given.path(), "dir/part.p21");
    VornDesign text("notes.vorn");
    text.setFormat("vorntxt");
    text.setName("other");
    EXPECT_STREQ(text.path(), "other.vorn");
    VornDesign unnamed("");
    // The number in the generated name cannot be foreseen, so only the ending is checked: the last
    // ".stp" must start four characters before the end.
    EXPECT_EQ(std::string(unnamed.path()).rfind(".stp"), std::string(unnamed.path()).size() - 4);
    vorn_set_design_formats(nullptr);
    // With no table installed there is nobody to ask for an extension, so the bare name stays
    // bare.
    VornDesign plain("plain");
    EXPECT_STREQ(plain.path(), "plain");
}

TEST(VornDesign, InitHeaderMakesOnlyTheMissingHeaderObjects)
{
    VornDesign design("headed");
    design.initHeader();
    // The casts check that the header objects have the compiled classes, whose fields are read
    // directly below.
    auto* description = dynamic_cast<file_description*>(design.fileDescription());
    auto* name = dynamic_cast<file_name*>(design.fileName());
    ASSERT_NE(description, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(description->implementation_level, "1");
    // The lists must exist and be empty, so code reading the header can go over them without
    // meeting null.
    ASSERT_NE(description->description_, nullptr);
    EXPECT_EQ(description->description_->count(), 0u);
    EXPECT_STREQ(name->name, "headed");
    EXPECT_STREQ(name->preprocessor_version, "HALVIX v20");
    EXPECT_STREQ(name->originating_system, "");
    EXPECT_STREQ(name->authorisation, "");
    ASSERT_NE(name->time_stamp, nullptr);
    EXPECT_GE(std::strlen(name->time_stamp), 19u);  // at least YYYY-MM-DDThh:mm:ss
    ASSERT_NE(name->author_, nullptr);
    EXPECT_EQ(name->author_->count(), 0u);
    EXPECT_EQ(name->organization_->count(), 0u);

    auto headerObjects = [&] {
        VornCursor cursor;
        cursor.traverseSection(design.headerSection());
        int n = 0;
        while (cursor.next()) ++n;
        return n;
    };
    // Counted after the first call, so the test does not depend on how many header objects there
    // are. The second call must leave both the number and the two objects as they are.
    int made = headerObjects();
    design.initHeader();
    EXPECT_EQ(design.fileName(), name);
    EXPECT_EQ(design.fileDescription(), description);
    EXPECT_EQ(headerObjects(), made);
}

TEST(VornDesign, ComplexDomainIsFoundWithoutNamingItsDesign)
{
    VornDesign* design = new VornDesign("andor_lookup");
    VornDomain* entity = vorn_type_domain(&VornStructure::s_type);
    VornDomain* left = VornDomain::make(design, "left_part", entity);
    VornDomain* right = VornDomain::make(design, "right_part", entity);
    capture_messages([&] { design->activate(); });
    VornDomain* both = nullptr;
    capture_messages([&] { both = vorn_andor_domain({left, right}, design, nullptr); });
    ASSERT_NE(both, nullptr);
    // The lookup gets the parts in the opposite order and no design, so neither may matter for
    // finding the combined domain.
    EXPECT_EQ(vorn_find_andor_domain({right, left}), both);
    // A single part needs no combination: the answer is that domain itself.
    EXPECT_EQ(vorn_find_andor_domain({left}), left);
}

}  // namespace
