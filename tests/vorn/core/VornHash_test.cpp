// Hash tables and dictionaries: probing, growth, removal renumbering, case rules and typed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/message_capture.h"
#include "support/vorn_test_classes.h"
#include "vorn/core/VornDictionary.h"
#include "vorn/core/VornHash.h"

namespace {

class VornHashTest : public ::testing::Test {
protected:
    // This runs before each test, so the registration is repeated within one process.
    void SetUp() override { tst_register_classes(); }
};

TEST_F(VornHashTest, DefaultsAndGrowthThreshold)
{
    // Zero buckets stand for the default of 200, and an entry size of 8 is raised to 16.
    VornHash plain(0, 8, nullptr);
    EXPECT_EQ(plain.buckets(), 200u);
    EXPECT_EQ(plain.entrySize(), 16u);
    VornDictHash hash(10);
    const char* keys[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6"};
    // The sixth insertion gives 5 + 1 = 6, still below the threshold of 7 for 10 buckets, so the
    // table keeps its size.
    for (uint32_t i = 0; i < 6; ++i) hash.insert(keys[i], i);
    EXPECT_EQ(hash.buckets(), 10u);
    hash.insert(keys[6], 6);  // 6 + 1 >= 7: grows first
    EXPECT_EQ(hash.buckets(), 30u);
    // Growth moves the entries to new buckets, and each key must still lead to its own index.
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(hash.indexOf(keys[i]), i);
    hash.insert("k3", 33);  // a present key keeps its entry
    EXPECT_EQ(hash.used(), 7u);
    EXPECT_EQ(hash.indexOf("k3"), 33u);
}

TEST_F(VornHashTest, RemovalRenumbersAndReusesTheEntry)
{
    VornDictHash hash(50);
    const char* keys[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    for (uint32_t i = 0; i < 5; ++i) hash.insert(keys[i], i);
    // The pointer is kept to recognize the entry later. With five keys in 50 buckets the table
    // does not grow, which would move the entries.
    VornHashEntry* removed = hash.lookup("gamma");
    // Removing index 2 shifts the higher ones down, delta from 3 to 2 and epsilon from 4 to 3, as
    // in a list that closes the gap.
    hash.remove("gamma");
    EXPECT_EQ(hash.indexOf("gamma"), kVornEnd);
    EXPECT_EQ(hash.indexOf("delta"), 2u);
    EXPECT_EQ(hash.indexOf("epsilon"), 3u);
    EXPECT_EQ(hash.indexOf("alpha"), 0u);
    EXPECT_EQ(hash.used(), 4u);
    // A key that probes over the same bucket takes the removed entry.
    EXPECT_EQ(hash.lookup("gamma"), removed);
    EXPECT_EQ(hash.insert("gamma", 9), removed);
}

TEST_F(VornHashTest, PointerKeysAndAFullTable)
{
    VornHash hash(4, 16, nullptr);
    int values[3];
    for (int& v : values) hash.add(&v);
    // A lookup can return an entry that holds no key, as the removal test shows, so finding a key
    // means testing the entry with isLive.
    for (int& v : values) EXPECT_TRUE(VornHash::isLive(hash.lookup(&v)));
    EXPECT_GT(hash.buckets(), 4u);
    // A table with every entry live and no room reports 1011.
    VornHash tiny(1, 16, nullptr);
    int a = 0, b = 0;
    // The single entry is filled by hand through probe, because add could grow the table and leave
    // room again.
    VornHashEntry* entry = tiny.probe(tiny.hash(&a), &a);
    entry->hash = tiny.hash(&a);
    entry->key = &a;
    // The one bucket is live under another key, so probing for the second key ends without a place
    // and returns null.
    std::string text = capture_messages([&] { EXPECT_EQ(tiny.probe(tiny.hash(&b), &b), nullptr); });
    EXPECT_NE(text.find("Could not find hash insertion point."), std::string::npos) << text;
}

TEST_F(VornHashTest, CaseSensitivityDecidesWhetherNamesAreOneKey)
{
    for (bool sensitive : {true, false}) {
        DictionaryOfString dictionary;
        dictionary.setCaseSensitive(sensitive);
        dictionary.put("Name", "first");
        dictionary.put("NAME", "second");
        // When case is ignored, NAME is the same key as Name: the second put replaces the value
        // and the size stays 1.
        EXPECT_EQ(dictionary.size(), sensitive ? 2u : 1u) << sensitive;
        EXPECT_STREQ(dictionary.get("Name"), sensitive ? "first" : "second") << sensitive;
    }
}

TEST_F(VornHashTest, ObjectDictionaryPutReplaceAndRemove)
{
    tst_point a, b;
    DictionaryOfVornObject dictionary;
    // A null value under a new key is reported and adds nothing; under a present key, further
    // down, it removes the entry.
    std::string text = capture_messages([&] { dictionary.put("none", nullptr); });
    EXPECT_NE(text.find("Value is not allowed in dictionary"), std::string::npos) << text;
    EXPECT_EQ(dictionary.size(), 0u);
    dictionary.put("one", &a);
    dictionary.put("two", &b);
    dictionary.put("three", &a);
    dictionary.put("two", &a);  // replaces, keeps the position
    EXPECT_EQ(dictionary.indexOf("two"), 1u);
    EXPECT_EQ(dictionary.get("two"), static_cast<VornObject*>(&a));
    capture_messages([&] { dictionary.put("one", nullptr); });  // removes key and value
    EXPECT_EQ(dictionary.keys()->count(), 2u);
    EXPECT_EQ(dictionary.values()->count(), 2u);
    EXPECT_EQ(dictionary.indexOf("one"), kVornEnd);
    // With the first key gone, three moves from position 2 to 1 in both lists.
    EXPECT_EQ(dictionary.indexOf("three"), 1u);
    dictionary.remove("absent");
    EXPECT_EQ(dictionary.size(), 2u);
}

TEST_F(VornHashTest, IndexIsBuiltFromTheKeyListOnFirstLookup)
{
    DictionaryOfInteger dictionary;
    ListOfString* keys = dictionary.keys();
    const std::vector<std::string> names = {"a", "b", "c", "b"};
    // The keys go straight into the list, past put, so no index is kept up to date and the first
    // lookup has to build it.
    for (const std::string& n : names) keys->add(n.c_str());
    // Three values against four keys: this is the mismatch that activate reports at the end.
    dictionary.values()->size(3, kVornEnd);
    EXPECT_EQ(dictionary.hashIndex, nullptr);
    EXPECT_EQ(dictionary.indexOf("b"), 3u);  // a key listed twice keeps its later position
    ASSERT_NE(dictionary.hashIndex, nullptr);
    EXPECT_GT(dictionary.hashIndex->buckets(), 4u);  // built with 4 buckets, grown at once
    std::string text = capture_messages([&] { dictionary.activate(); });
    EXPECT_NE(text.find("Dictionary lists are not the same size"), std::string::npos) << text;
}

}  // namespace
