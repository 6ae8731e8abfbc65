// Tests of the per-id record index: one record per id, stable addresses, walk in id order, record states.
#include "vorn/io/vorn_ioref.h"
#include "vorn/io/vorn_udef.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

TEST(VornIorefIndex, OneStableRecordPerIdWalkedInOrder) {
    // Far ids first (kept aside while few records exist), then enough dense ids that the pages
    // grow over them: every record must keep its address and the walk must stay in id order.
    std::vector<uint32_t> ids = {4000000000u, 1000000u, 5, 1000001u, 70000, 3, 2147483648u};
    for (uint32_t id = 1; id < 600000; id += 1) ids.push_back(id);
    ids.push_back(1000000u);
    ids.push_back(4095);
    ids.push_back(4096);

    VornIorefIndex index;
    std::map<uint32_t, vorn_ioref*> first;
    for (uint32_t id : ids) {
        vorn_ioref* record = index.findOrCreate(id);
        ASSERT_TRUE(record->isUnresolved()) << id;
        auto known = first.emplace(id, record);
        ASSERT_EQ(known.first->second, record) << id;
    }
    // Ids of the pages made after the far ones were set aside.
    for (uint32_t id = 1000000u; id < 1000010u; ++id) {
        vorn_ioref* record = index.findOrCreate(id);
        auto known = first.emplace(id, record);
        ASSERT_EQ(known.first->second, record) << id;
    }
    EXPECT_EQ(index.count(), first.size());
    EXPECT_TRUE(index.find(1000001u)->isUnresolved());
    EXPECT_EQ(index.find(1000001u), first[1000001u]);
    EXPECT_EQ(index.find(600001u), nullptr);
    EXPECT_EQ(index.find(3999999999u), nullptr);

    std::vector<uint32_t> walked;
    index.forEach([&](uint32_t id, vorn_ioref* record) {
        EXPECT_EQ(first[id], record);
        walked.push_back(id);
    });
    std::vector<uint32_t> expected;
    for (const auto& entry : first) expected.push_back(entry.first);
    EXPECT_EQ(walked, expected);

    index.clear();
    EXPECT_EQ(index.count(), 0u);
    EXPECT_EQ(index.find(5), nullptr);
}

TEST(VornIorefIndex, RecordHoldsItsWaitingUsesThenItsObject) {
    // One word holds either the uses waiting for the instance or the object read: each state must
    // answer only what it holds, a null object included.
    vorn_udef uses[2] = {};
    alignas(8) static unsigned char objectMemory[64];
    auto* object = reinterpret_cast<VornObject*>(objectMemory);
    struct Case {
        vorn_udef* waiting;
        VornObject* resolved;
    } cases[] = {{nullptr, object}, {&uses[0], object}, {&uses[1], nullptr}};
    for (const Case& c : cases) {
        vorn_ioref record;
        EXPECT_TRUE(record.isUnresolved());
        EXPECT_EQ(record.object(), kVornUnresolved);
        EXPECT_EQ(record.pending(), nullptr);
        record.setPending(c.waiting);
        EXPECT_TRUE(record.isUnresolved());
        EXPECT_EQ(record.pending(), c.waiting);
        EXPECT_EQ(record.hasPending(), c.waiting != nullptr);
        record.resolve(c.resolved);
        EXPECT_FALSE(record.isUnresolved());
        EXPECT_EQ(record.object(), c.resolved);
        EXPECT_EQ(record.pending(), nullptr);
    }
    EXPECT_EQ(sizeof(vorn_ioref), sizeof(void*));
}
