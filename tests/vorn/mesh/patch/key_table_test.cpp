#include "vorn/mesh/patch/key_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

// Random inserts, updates and erases on a small key range (long probe runs, erasures inside them,
// the free-slot key itself) must always agree with an ordered map.
TEST(KeyTable, AgreesWithAMapThroughInsertsAndErases) {
  KeyTable<int> table;
  std::map<uint64_t, int> model;
  std::mt19937_64 random(7);
  const uint64_t keys[] = {0, 1, 2, 3, ~uint64_t{0}, uint64_t{1} << 32, (uint64_t{5} << 32) | 9};
  for (int step = 0; step < 40000; ++step) {
    const uint64_t r = random();
    const uint64_t key = (r & 1) ? keys[(r >> 1) % 7] : (r >> 8) % 3000;
    switch ((r >> 4) % 3) {
      case 0:
        table[key] = step;
        model[key] = step;
        break;
      case 1:
        EXPECT_EQ(table.erase(key), model.erase(key) == 1) << key;
        break;
      default: {
        const int* found = table.find(key);
        const auto it = model.find(key);
        ASSERT_EQ(found != nullptr, it != model.end()) << key;
        if (found) {
          EXPECT_EQ(*found, it->second) << key;
        }
      }
    }
    ASSERT_EQ(table.size(), model.size());
  }
  size_t visited = 0;
  table.forEach([&](uint64_t key, int value) {
    ++visited;
    ASSERT_TRUE(model.count(key));
    EXPECT_EQ(value, model[key]);
  });
  EXPECT_EQ(visited, model.size());
}
