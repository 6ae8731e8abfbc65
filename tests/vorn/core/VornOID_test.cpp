// Object identifiers: text form and parsing, blocks of 4096 per table, object maps per design.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/message_capture.h"
#include "support/vorn_test_schema.h"
#include "vorn/core/VornOID.h"

namespace {

// Goes from the identifier to its block in the shared index, then to the table the design keeps
// for that block's kind, and returns that design's own use record. An identifier with no
// registered block gives null.
VornOIDBlockUse* design_use(VornDesign* design, uint32_t oid)
{
    VornOIDBlock* block = vorn_oid_index()->blockOf(oid);
    return block ? design->oidTable(block->kind)->use(block, false) : nullptr;
}

TEST(VornOID, TextFormRoundTrips)
{
    VornDesign design("oid_text");
    VornOIDIndex* index = vorn_oid_index();
    uint32_t oid = index->newOID(&design);
    ASSERT_NE(oid, 0u);
    char text[kVornOIDTextSize];
    ASSERT_TRUE(index->oidText(oid, text));
    // "0x" and 40 hexadecimal digits, two for each of 20 bytes; the buffer also needs room for the
    // terminator.
    EXPECT_EQ(std::strlen(text), 42u);
    EXPECT_EQ(std::string(text, 2), "0x");
    EXPECT_EQ(std::string(text).find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << text;
    EXPECT_EQ(std::string(text + 2, 2), "01");  // prefix byte 0
    EXPECT_EQ(std::string(text + 4, 8), "000004D2");  // site number
    uint32_t back = 0;
    ASSERT_TRUE(index->fromText(text, &back));
    EXPECT_EQ(back, oid);
    // A local number other than 0 lives in the last three digits.
    uint32_t later = oid + 0xABC;
    // A new design's first identifier has local number 0, so adding 0xABC (2748) stays below 4096
    // and within the same registered block. The digits then start at offset 39 of 42.
    ASSERT_TRUE(index->oidText(later, text));
    EXPECT_EQ(std::string(text + 39), "ABC");
    ASSERT_TRUE(index->fromText(text, &back));
    EXPECT_EQ(back, later);
    // An identifier divided by the block size gives its block number. Numbers start at 0, so block
    // number count is the first one without a prefix to write.
    EXPECT_FALSE(index->oidText(index->count * kVornOIDBlockSize, text));  // block not registered
}

TEST(VornOID, ParsingRules)
{
    // Forty digits without the "0x"; the cases below break one rule each: a capital X, 39 digits,
    // or a G at digit 20. Leading blanks and text after a space are accepted.
    const std::string digits = "0100000004D20000000000000000000000000123";
    struct Case {
        std::string text;
        bool parses;
    } cases[] = {
        {"0x" + digits, true},
        {"  \t0x" + digits, true},
        {"0x" + digits + " trailing", true},
        {"0X" + digits, false},
        {"0x" + digits.substr(1), false},
        {"0x" + digits.substr(0, 20) + "G" + digits.substr(21), false},
        {"", false},
    };
    for (const Case& c : cases) {
        uint32_t oid = 0;
        EXPECT_EQ(vorn_oid_index()->fromText(c.text.c_str(), &oid), c.parses) << c.text;
    }
    uint32_t oid = 0;
    ASSERT_TRUE(vorn_oid_index()->fromText(("0x" + digits).c_str(), &oid));
    // The last three digits are the local number, so "123" gives 0x123, or 291, within whichever
    // block the prefix was given.
    EXPECT_EQ(oid % kVornOIDBlockSize, 0x123u);
    // An unknown prefix is registered, its kind taken from byte 16 (0 for 3 and above).
    const std::string header = "0x0100000004D2000000000000000000000100" "0007";
    VornOIDBlock* block = nullptr;
    ASSERT_TRUE(vorn_oid_index()->blockOfText(header.c_str(), &block));
    // Byte 16 is digits 32 and 33 after "0x". They read 01 here, giving kind 1; in the next text
    // they read 05, which is out of range and gives kind 0.
    EXPECT_EQ(block->kind, 1);
    ASSERT_TRUE(vorn_oid_index()->blockOfText("0x0100000004D2000000000000000000000500" "0000", &block));
    EXPECT_EQ(block->kind, 0);
}

TEST(VornOID, TablesFillBlocksOf4096)
{
    VornDesign design("oid_blocks");
    VornOIDTable* table = design.oidTable(kVornOIDTableData);
    uint32_t first = table->next();
    EXPECT_NE(first / kVornOIDBlockSize, 0u);  // never the null block
    EXPECT_EQ(first % kVornOIDBlockSize, 0u);
    uint32_t last = first;
    // With the call above this makes 4096 calls, which use up local numbers 0 to 4095 without a
    // gap.
    for (uint32_t i = 1; i < kVornOIDBlockSize; ++i) last = table->next();
    EXPECT_EQ(last, first + 4095);
    uint32_t next = table->next();
    EXPECT_EQ(next % kVornOIDBlockSize, 0u);
    // The call after a full block opens another one. Only a different block number is required,
    // not the following one, because the index numbers the blocks of all designs together.
    EXPECT_NE(next / kVornOIDBlockSize, first / kVornOIDBlockSize);
}

TEST(VornOID, EachDesignFindsOnlyItsOwnObjects)
{
    TstSchema& s = tst_schema();
    VornDesign one("oid_one"), two("oid_two");
    VornObject* a = s.point->type()->create(&one, s.point, 0);
    VornObject* b = s.point->type()->create(&two, s.point, 0);
    VornOIDIndex* index = vorn_oid_index();
    uint32_t oid = index->assignOID(a);
    ASSERT_NE(oid, 0u);
    EXPECT_EQ(a->oid(), oid);
    EXPECT_EQ(index->assignOID(a), oid);  // kept once given
    index->setObject(oid, &two, b);       // the same identifier recorded for another design
    // Objects are recorded per design even where the identifier, and so the block, is the same:
    // the entry for b did not replace the one for a.
    EXPECT_EQ(vorn_find_by_oid(&one, oid), a);
    EXPECT_EQ(vorn_find_by_oid(&two, oid), b);
    VornOIDBlockUse* use = design_use(&one, oid);
    ASSERT_NE(use, nullptr);
    int32_t filled = use->filled;
    // A set followed by a clear must bring the design's count of filled entries back to its
    // earlier value.
    index->setObject(oid + 1, &one, a);
    index->clearObject(oid + 1, &one);
    EXPECT_EQ(use->filled, filled);
    index->clearObject(oid, &one);
    EXPECT_EQ(vorn_find_by_oid(&one, oid), nullptr);
    EXPECT_EQ(vorn_find_by_oid(&two, oid), b);
}

TEST(VornOID, MarkingPassTakesTheBlocksADesignUsesAndRefersTo)
{
    TstSchema& s = tst_schema();
    VornDesign home("oid_home"), far("oid_far"), unrelated("oid_unrelated");
    VornObject* c = s.c->type()->create(&home, s.c, 0);
    VornObject* target = s.point->type()->create(&far, s.point, 0);
    VornObject* loner = s.point->type()->create(&unrelated, s.point, 0);
    ASSERT_TRUE(c->putObject(target, "ref", 0));
    VornOIDIndex* index = vorn_oid_index();
    uint32_t own = index->assignOID(c);
    uint32_t other = index->assignOID(loner);
    // Being referred to from another design does not give an object an identifier; the marking
    // pass below does. The target's block can therefore be looked up only after markDesignBlocks.
    EXPECT_EQ(target->oid(), 0u);
    index->beginPass();
    index->markDesignBlocks(&home);
    ASSERT_NE(target->oid(), 0u);  // another design's object gets an identifier to be written by
    VornOIDBlock* ownBlock = index->blockOf(own);
    VornOIDBlock* targetBlock = index->blockOf(target->oid());
    EXPECT_TRUE(index->isBlockMarked(ownBlock));
    EXPECT_TRUE(index->isBlockMarked(targetBlock));
    EXPECT_FALSE(index->isBlockMarked(index->blockOf(other)));
    // Within one pass each of the two marked blocks has a number of its own.
    EXPECT_NE(ownBlock->passNumber, targetBlock->passNumber);
    // Starting another pass is enough to make earlier marks invalid; no block has to be cleared by
    // hand.
    index->beginPass();
    EXPECT_FALSE(index->isBlockMarked(ownBlock));
}

// The design's table follows every change of an object's identifier: a changed, cleared or moved
// identifier leaves no entry behind, and a deleted object is never found again.
TEST(VornOID, DesignTableFollowsSetOIDMoveAndDelete)
{
    enum Step { kSetOther, kSetZero, kSetOtherThenDelete, kMoveToFree, kMoveToTaken };
    struct Case {
        const char* what;
        Step step;
        bool foundUnderOld;     // in its first design, by the identifier it had
        bool keepsOld;          // the object still has its first identifier
        const char* message;    // part of the messages, or "" for none
    } cases[] = {
        {"setOID to another identifier", kSetOther, false, false, ""},
        {"setOID to 0", kSetZero, false, false, ""},
        {"setOID, then delete", kSetOtherThenDelete, false, false, ""},
        {"moved where the identifier is free", kMoveToFree, false, true, ""},
        {"moved where the identifier is taken", kMoveToTaken, false, false,
         "Object with OID already exists in design 'oid_to'."},
    };
    TstSchema& s = tst_schema();
    VornOIDIndex* index = vorn_oid_index();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VornDesign from("oid_from"), to("oid_to");
        VornObject* object = s.point->type()->create(&from, s.point, 0);
        const uint32_t old = index->assignOID(object);
        ASSERT_NE(old, 0u);
        ASSERT_EQ(vorn_find_by_oid(&from, old), object);
        VornObject* holder = nullptr;
        // Taken from the same design before the capture starts, so it is a valid identifier with
        // no object recorded under it yet.
        uint32_t other = index->newOID(&from);
        std::string messages = capture_messages([&] {
            switch (c.step) {
            case kSetOther:
                object->setOID(other);
                EXPECT_EQ(vorn_find_by_oid(&from, other), object);
                break;
            case kSetZero:
                object->setOID(0);
                break;
            case kSetOtherThenDelete:
                object->setOID(other);
                delete object;
                // The pointer is set to null so that the checks after the switch can tell the
                // object is gone.
                object = nullptr;
                EXPECT_EQ(vorn_find_by_oid(&from, other), nullptr);
                break;
            case kMoveToFree:
                vorn_object_move(object, to.dflt_section(), nullptr);
                EXPECT_EQ(vorn_find_by_oid(&to, old), object);
                break;
            case kMoveToTaken:
                holder = s.point->type()->create(&to, s.point, 0);
                // The holder must have the identifier before the move, or there would be no clash.
                // It keeps its entry, while the object moved in gets a new nonzero identifier and
                // a message is issued.
                holder->setOID(old);
                vorn_object_move(object, to.dflt_section(), nullptr);
                EXPECT_EQ(vorn_find_by_oid(&to, old), holder);
                // A failed ASSERT returns from the lambda only; the checks after the capture still
                // run.
                ASSERT_NE(object->oid(), 0u);
                EXPECT_EQ(vorn_find_by_oid(&to, object->oid()), object);
                break;
            }
        });
        // After a delete both the lookup and object are null and would compare equal, so the
        // second condition is needed to count that as not found.
        EXPECT_EQ(vorn_find_by_oid(&from, old) == object && object, c.foundUnderOld);
        if (object) {
            EXPECT_EQ(object->oid() == old, c.keepsOld);
        }
        if (*c.message)
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        else
            EXPECT_EQ(messages, "");
    }
}

}  // namespace
