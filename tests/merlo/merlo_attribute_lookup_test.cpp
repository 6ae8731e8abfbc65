// Attribute records of the registered schema classes found by name and declaring class, any case.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/step_reading.h"
#include "vorn/core/VornType.h"
#include "vorn/core/vorn_text.h"

namespace {

std::string upper(const char* text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Every record of every registered type, asked for in upper case under its declaring class, is the first
// record of that name and class; the schema's classes have long inherited lists, so lookups go through
// each type's name index.
TEST(SchemaAttributeLookup, EveryRecordIsFoundAsTheFirstOfItsNameAndClass)
{
    step_reading_setup();
    VornTypeRegistry& registry = vorn_type_registry();
    size_t indexed = 0;
    for (size_t i = 0; i < registry.typeCount(); ++i) {
        VornType* t = registry.typeAt(i);
        const auto& records = t->attributes();
        if (records.size() >= 8) ++indexed;
        for (const VornTypeAttr& a : records) {
            if (!a.name) continue;
            const VornTypeAttr* first = nullptr;
            for (const VornTypeAttr& b : records)
                if (!first && *b.owner == *a.owner && b.name && vorn_strcasecmp(b.name, a.name) == 0) first = &b;
            ASSERT_EQ(t->findAttribute(upper(a.name).c_str(), a.owner), first) << t->name() << "." << a.name;
        }
    }
    EXPECT_GT(indexed, 0u);
}

TEST(SchemaAttributeLookup, NameMustBeDeclaredByTheClassAsked)
{
    step_reading_setup();
    VornType* knots = vorn_type_find("b_spline_curve_with_knots");
    VornType* curve = vorn_type_find("b_spline_curve");
    VornType* item = vorn_type_find("representation_item");
    ASSERT_TRUE(knots && curve && item);
    ASSERT_GE(knots->attributes().size(), 8u);
    struct Case {
        const char* name;
        VornType* owner;
        bool found;
    } cases[] = {
        {"Knots", knots, true},   {"degree", curve, true},  {"NAME", item, true},
        {"degree", knots, false}, {"knots", curve, false},  {"knot", knots, false},
        {"knotsx", knots, false}, {"", knots, false},
    };
    for (const Case& c : cases) {
        const VornTypeAttr* a = knots->findAttribute(c.name, c.owner->handle());
        EXPECT_EQ(a != nullptr, c.found) << c.name << " of " << c.owner->name();
        if (a) {
            EXPECT_EQ(vorn_strcasecmp(a->name, c.name), 0);
        }
    }
    EXPECT_EQ(knots->findAttribute(nullptr, knots->handle()), nullptr);
}

}  // namespace
