// Unit table lookups, factors between units, temperature formulas and unconvertible pairs.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/geom/units.h"

namespace {

struct Row {
  int id;
  std::string shortName, longName;
  int quantity;
};

std::vector<Row> read_rows() {
  std::ifstream in(PLYDRUM_TEST_DATA_DIR "/unit_rows.txt");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream s(line);
    std::string id, sn, ln, q;
    std::getline(s, id, '|');
    std::getline(s, sn, '|');
    std::getline(s, ln, '|');
    std::getline(s, q, '|');
    rows.push_back({std::stoi(id), sn, ln, std::stoi(q)});
  }
  return rows;
}

std::string flip_case(std::string s) {
  for (char& c : s) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
  return s;
}

}  // namespace

TEST(Units, EveryRowIsFoundByItsShortAndLongNameIgnoringCase) {
  const std::vector<Row> rows = read_rows();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kVornUnitRows));
  // Short names that an earlier row already holds (ignoring case): the first row wins.
  const std::map<int, int> shadowed = {{72, 52}, {73, 54}, {83, 64}};
  for (const Row& r : rows) {
    SCOPED_TRACE("unit " + std::to_string(r.id) + " " + r.shortName + " / " + r.longName);
    const VornUnitRow* row = vorn_unit_row(r.id);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->shortName, r.shortName.c_str());
    EXPECT_STREQ(row->longName, r.longName.c_str());
    EXPECT_EQ(row->quantity, r.quantity);
    // Row 0 is "unknown": finding it and finding nothing are the same answer.
    EXPECT_EQ(vorn_unit_find(r.longName.c_str()), r.id);
    EXPECT_EQ(vorn_unit_find(flip_case(r.longName).c_str()), r.id);
    const auto it = shadowed.find(r.id);
    const int expectShort = it == shadowed.end() ? r.id : it->second;
    EXPECT_EQ(vorn_unit_find(r.shortName.c_str()), expectShort);
    EXPECT_EQ(vorn_unit_find(flip_case(r.shortName).c_str()), expectShort);
  }
}

TEST(Units, NamesThatAreNoUnitGiveZero) {
  EXPECT_EQ(vorn_unit_find(nullptr), 0);
  EXPECT_EQ(vorn_unit_find(""), 0);
  EXPECT_EQ(vorn_unit_find("furlong"), 0);
  EXPECT_EQ(vorn_unit_find("mm "), 0);
  EXPECT_EQ(vorn_unit_find("MM"), kVornUnitMillimetre);
  EXPECT_EQ(vorn_unit_row(97), nullptr);
  EXPECT_EQ(vorn_unit_row(-1), nullptr);
  EXPECT_STREQ(vorn_quantity_name(8), "length");
  EXPECT_STREQ(vorn_quantity_name(30), "frequency");
  EXPECT_STREQ(vorn_quantity_name(42), "");
}

TEST(Units, EveryTabledFactorIsAnsweredExactly) {
  std::ifstream in(PLYDRUM_TEST_DATA_DIR "/unit_factors.txt");
  std::string line;
  int pairs = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream s(line);
    int from = 0, to = 0;
    std::string text;
    s >> from >> to >> text;
    const double factor = std::stod(text);
    SCOPED_TRACE(line);
    EXPECT_EQ(vorn_unit_factor(from, to), factor);
    EXPECT_EQ(vorn_unit_convert(2.0, from, to), 2.0 * factor);
    ++pairs;
  }
  EXPECT_GT(pairs, 0) << "no factor data read";
}

TEST(Units, FactorTableHoldsEveryPairInGroupOrder) {
  uint32_t count = 0;
  const VornUnitFactor* table = vorn_unit_factor_table(&count);
  ASSERT_EQ(count, 313u);
  EXPECT_EQ(table[count].from, 0);
  // Group order by from unit decides ties in vorn_unit_find_by_factor.
  const int groups[] = {2,  3,  4,  7,  8,  5,  6,  9,  10, 22, 21, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                        34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 86, 46, 47, 48, 49, 50, 51, 11, 12,
                        13, 14, 15, 16, 17, 18, 19, 20, 52, 53, 54, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88,
                        89, 90, 91, 92, 93, 94, 95, 96};
  size_t group = 0;
  for (uint32_t i = 0; i < count; ++i) {
    while (group < sizeof groups / sizeof groups[0] && groups[group] != table[i].from) ++group;
    ASSERT_LT(group, sizeof groups / sizeof groups[0]) << "entry " << i << " from " << table[i].from;
    EXPECT_EQ(vorn_unit_quantity(table[i].from), vorn_unit_quantity(table[i].to)) << "entry " << i;
  }
}

TEST(Units, FactorRules) {
  struct Case {
    int from, to;
    double factor;
  } const cases[] = {
      {2, 5, 0.03937007874015748},  // mm to inch
      {5, 2, 25.4},
      {21, 22, 0.017453292519943295},  // degree to radian
      {22, 21, 57.29577951308232},
      {2, 2, 1.0},
      {2, 1, 1.0},   // to as-is
      {1, 2, 1.0},   // from as-is
      {2, 0, 1.0},   // to below 1
      {2, 97, 1.0},  // to above 96
      {2, 21, DBL_MIN},   // length to angle
      {0, 2, DBL_MIN},    // unknown from unit is no length
      {200, 2, DBL_MIN},  // from out of range reads as unknown
      {27, 35, DBL_MIN},  // speed to feed per revolution: no factor, never 0
      {52, 53, DBL_MIN},  // temperatures have offsets, no plain factor
      {56, 56, 1.0},      // single unit of its quantity
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn_unit_factor(c.from, c.to), c.factor) << c.from << " -> " << c.to;
  }
}

TEST(Units, ConvertRules) {
  struct Case {
    double value;
    int from, to;
    double expected;
  } const cases[] = {
      {10.0, 5, 2, 254.0},
      {DBL_MIN, 2, 5, DBL_MIN},
      {7.5, 2, 0, 7.5},  // no target unit: unchanged
      {7.5, 1, 2, 7.5},
      {7.5, 2, 1, 7.5},
      {7.5, 0, 2, DBL_MIN},   // unknown source unit never scales silently
      {7.5, 2, 21, DBL_MIN},  // different quantities
      {1.0, 27, 35, DBL_MIN},  // no factor between speed and feed
      {90.0, 21, 22, 90.0 * 0.017453292519943295},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn_unit_convert(c.value, c.from, c.to), c.expected) << c.value << " " << c.from << " -> " << c.to;
  }
}

TEST(Units, TemperatureFormulas) {
  struct Case {
    double value;
    int from, to;
    double expected;
  } const cases[] = {
      {100, 52, 54, 212},     {0, 52, 53, 273.15},          {10, 52, 55, (10 + 273.15) * 9 / 5},
      {300, 53, 52, 300 - 273.15}, {300, 53, 54, 300.0 * 9 / 5 - 459.67}, {300, 53, 55, 540},
      {212, 54, 52, 100},     {32, 54, 53, (32 + 459.67) * 5 / 9}, {50, 54, 55, 509.67},
      {0, 55, 52, -273.15},   {540, 55, 53, 300},            {509.67, 55, 54, 509.67 - 459.67},
      {-40, 52, 54, -40},     {20, 52, 52, 20},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(vorn_unit_convert(c.value, c.from, c.to), c.expected)
        << c.value << " " << c.from << " -> " << c.to;
  }
  // A temperature to a unit of another quantity is not convertible.
  EXPECT_EQ(vorn_unit_convert(20, 52, 2), DBL_MIN);
}

TEST(Units, FindByFactor) {
  struct Case {
    int base;
    double factor;
    int expected;
  } const cases[] = {
      {2, 25.4, 5},      // inch
      {2, 25.5, 5},      // within 1 percent
      {2, 1.0, 2},       // the base itself
      {2, 7.0, 0},       // nothing near
      {63, 1008.0, 64},  // tonne and long ton are both within 1 percent: the first entry wins
      {63, 1016.0469088, 68},  // exact factor beats an earlier near one
      {22, 0.017453292519943295, 21},
      {2, 304.8, 6},
      {99, 1.0, 99},  // a factor of 1 answers the base unchecked
      {53, 0.0, 0},   // a zero factor is no temperature scale
      {2, DBL_MIN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorn_unit_find_by_factor(c.base, c.factor), c.expected) << c.base << " x " << c.factor;
  }
}
