// Offsets of a section's loops together: loops joined where they run into each other, the checks of
// what an offset lost (sections that must keep loops, parts and holes missing) and twisted lobes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "app/loop_offset.h"
#include "app/region_offset.h"
#include "support/loop_shapes.h"

using namespace loop_shapes;

namespace {

constexpr double kTol = 0.0001;  // the writer's chord tolerance

}  // namespace


TEST(RegionOffset, LoopsThatRunIntoEachOtherJoin)
{
    struct Row {
        const char* caption;
        VornVec<double> section;
        int loops;
        std::vector<int32_t> codes;
    };
    const Row rows[] = {
        {"square with a hole", region({rect(0, 0, 10, 10), rect(3, 3, 7, 7, false)}), 2, {1, 0}},
        // The wall left of the hole is 0.1 thick: the moved hole and outline meet and join into one
        // C-shaped outline instead of crossing.
        {"hole near the edge", region({rect(0, 0, 10, 10), rect(0.1, 3, 7, 7, false)}), 1, {1}},
        // Two holes 0.1 apart become one.
        {"holes near each other", region({rect(0, 0, 10, 10), rect(2, 2, 4.95, 8, false), rect(5.05, 2, 8, 8, false)}),
         2, {1, 0}},
        {"two parts", region({rect(0, 0, 4, 4), rect(6, 0, 10, 4)}), 2, {1, 1}},
        {"part thinner than 2d", region({rect(0, 0, 4, 4), rect(6, 0, 10, 0.1)}), 1, {1}},
        {"nothing", VornVec<double>(), 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        VornVec<double> out;
        VornVec<int32_t> codes;
        ASSERT_EQ(vorn_region_offset(out, codes, row.section, 0.08, kTol), row.loops);
        ASSERT_EQ(codes.count(), row.codes.size());
        const auto loops = split(out);
        ASSERT_EQ(loops.size(), row.codes.size());
        for (size_t i = 0; i < loops.size(); ++i) {
            EXPECT_EQ(codes[static_cast<uint32_t>(i)], row.codes[i]);
            EXPECT_EQ(area(loops[i]) > 0, row.codes[i] == 1);
            // Every point 0.08 from the section, or up to sqrt(2) times that at a mitred outer corner.
            for (size_t k = 0; k < loops[i].size(); k += 2) {
                double nearest = INFINITY;
                for (const auto& loop : split(row.section))
                    nearest = std::min(nearest, distance_to_boundary(loop, loops[i][k], loops[i][k + 1]));
                EXPECT_GE(nearest, 0.08 - kTol);
                EXPECT_LE(nearest, 0.08 * std::sqrt(2.0) + kTol);
            }
        }
    }
}

// Loops of bodies that overlap, touch or are written twice are offset as their union, one outline,
// with nothing lost, turned to any angle (the section's frame turns from layer to layer, and the
// turned corners of touching bodies land a rounding apart): a staircase of 150 boxes each overlapping
// all its neighbours along two shared sides, two squares side by side overlapping by float noise,
// touching or a little apart, and a square written twice 1e-7 apart.
TEST(RegionOffset, BodiesPiledOrTouchingAreOffsetAsTheirUnion)
{
    std::vector<VornVec<double>> stairs;
    for (int i = 0; i < 150; ++i) stairs.push_back(rect(0.1 * i, 0, 0.1 * i + 10, 5));
    struct Row {
        const char* caption;
        VornVec<double> section;
        double width, height;  // of the union, a rectangle
    };
    const Row rows[] = {
        {"150 boxes piled as stairs", region(stairs), 24.9, 5},
        {"side by side, overlapping by 1e-9", region({rect(0, 0, 10, 10), rect(10 - 1e-9, 0, 20 - 1e-9, 10)}), 20, 10},
        {"side by side, overlapping by 1e-6", region({rect(0, 0, 10, 10), rect(10 - 1e-6, 0, 20 - 1e-6, 10)}), 20, 10},
        {"side by side, touching", region({rect(0, 0, 10, 10), rect(10, 0, 20, 10)}), 20, 10},
        {"side by side, 1e-6 apart", region({rect(0, 0, 10, 10), rect(10 + 1e-6, 0, 20 + 1e-6, 10)}), 20, 10},
        {"written twice 1e-7 apart", region({rect(0, -10, 10, 0), rect(1e-7, -10 - 1e-7, 10 + 1e-7, -1e-7)}), 10, 10},
    };
    const double d = 0.08;
    for (const Row& row : rows) {
        for (int turn = 0; turn < 24; ++turn) {
            SCOPED_TRACE(testing::Message() << row.caption << ", turned by " << 15 * turn << " degrees");
            const double c = std::cos(turn * M_PI / 12), s = std::sin(turn * M_PI / 12);
            VornVec<double> section;
            for (uint32_t i = 0; i + 1 < row.section.count(); i += 2) {
                const double x = row.section[i], y = row.section[i + 1];
                section.append(x == DBL_MIN ? x : c * x - s * y);
                section.append(x == DBL_MIN ? y : s * x + c * y);
            }
            const VornRegionCrossings crossings = vorn_region_crossings(section, kTol);
            EXPECT_TRUE(crossings.ringsCross());
            VornVec<double> out;
            VornVec<int32_t> codes;
            ASSERT_EQ(vorn_region_offset(out, codes, section, d, kTol, &crossings), 1);
            EXPECT_EQ(codes[0], 1);
            EXPECT_NEAR(area(split(out)[0]), (row.width - 2 * d) * (row.height - 2 * d), 1e-3);
            EXPECT_FALSE(vorn_region_offset_loses(section, out, d, kTol, &crossings));
        }
    }
}

// Bodies piled by the thousand cross one another too often to be united all at once: they are united
// in pairs, neighbours first, whatever their number (3,000 boxes as stairs, a hundred overlapping
// each, also with every box written twice 1e-7 apart); a lattice of 1,600 bars written as bodies of
// their own, whose unions cross more at every step, is given up and said so, with nothing appended.
TEST(RegionOffset, BodiesByTheThousandAreUnitedInPairsOrGivenUp)
{
    std::vector<VornVec<double>> stairs, twins, bars;
    for (int i = 0; i < 3000; ++i) stairs.push_back(rect(0.1 * i, 0, 0.1 * i + 10, 5));
    for (int i = 0; i < 3000; ++i) {
        twins.push_back(rect(0.1 * i, 0, 0.1 * i + 10, 5));
        twins.push_back(rect(0.1 * i + 1e-7, 1e-7, 0.1 * i + 10 + 1e-7, 5 + 1e-7));
    }
    for (int i = 0; i < 800; ++i) {
        bars.push_back(rect(0.1 * i, -1, 0.1 * i + 0.05, 81));
        bars.push_back(rect(-1, 0.1 * i, 81, 0.1 * i + 0.05));
    }
    const struct {
        const char* caption;
        VornVec<double> section;
        int loops;
        double area;  // of the one loop
    } rows[] = {
        {"3000 boxes as stairs", region(stairs), 1, (309.9 - 0.16) * (5 - 0.16)},
        {"3000 boxes as stairs, each written twice 1e-7 apart", region(twins), 1, (309.9 - 0.16) * (5 - 0.16)},
        {"a lattice of 1600 bars", region(bars), -1, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        const VornRegionCrossings crossings = vorn_region_crossings(row.section, kTol);
        VornVec<double> out;
        VornVec<int32_t> codes;
        ASSERT_EQ(vorn_region_offset(out, codes, row.section, 0.08, kTol, &crossings), row.loops);
        if (row.loops < 0) {
            EXPECT_EQ(out.count(), 0u);
            EXPECT_EQ(codes.count(), 0u);
        } else {
            EXPECT_NEAR(area(split(out)[0]), row.area, 1e-3);
            EXPECT_FALSE(vorn_region_offset_loses(row.section, out, 0.08, kTol, &crossings));
        }
    }
}

// A section whose area exceeds what can lie within d of its boundary must keep loops when offset by
// d; one that does not is allowed to vanish (a wall thinner than 2d), and is not reported as lost.
TEST(RegionOffset, SectionsThatMustKeepLoopsKeepThem)
{
    // An outline folding back across its own edge within the chord tolerance (a faceted part's
    // section): the offset resolves the fold instead of losing the outline.
    VornVec<double> folded;
    for (double v : {-0.828045, 1.477674, -0.618024, 1.251674, -0.283956, 0.391255, -0.18542, 0.10509, -0.139961,
                     -0.051368, -0.076818, -0.264613, -0.01809, -0.464085, -0.013503, -0.482106, -0.022192, -0.487072,
                     -0.0385, -0.46311, -0.043587, -0.454903, -0.075627, -0.398348, -0.222868, 0.230442, -0.062395,
                     -0.457009, 0.038903, -0.732624, 0.098677, -0.908654, 0.139186, -1.042069, 13.0, -1.042069, 13.0,
                     1.477674})
        folded.append(v);
    struct Row {
        const char* caption;
        VornVec<double> section;
        double d;
        bool keeps;
    };
    const Row rows[] = {
        {"square", region({rect(0, 0, 10, 10)}), 1.0, true},
        {"square moved in by half its side", region({rect(0, 0, 10, 10)}), 5.0, false},
        {"square with a hole", region({rect(0, 0, 10, 10), rect(3, 3, 7, 7, false)}), 1.0, true},
        {"strip thinner than 2d", region({rect(0, 0, 10, 0.2)}), 0.16, false},
        {"frame of a wall thinner than 2d", region({rect(0, 0, 10, 10), rect(0.1, 0.1, 9.9, 9.9, false)}), 0.08, false},
        {"strip at no offset", region({rect(0, 0, 10, 0.2)}), 0.0, true},
        {"strip moved outwards", region({rect(0, 0, 10, 0.2)}), -0.5, true},
        {"clockwise square", region({rect(0, 0, 10, 10, false)}), 0.0, false},
        {"nothing", VornVec<double>(), 0.0, false},
        {"outline folded across its edge", folded, 0.16, true},
        {"outline folded across its edge, no offset", folded, 0.0, true},
        // A section a hair above a sphere's pole: the offset merges its points, within the tolerance.
        {"circle a hair wide, no offset", region({ngon(3, 4, 2.6e-6, 32)}), 0.0, false},
        {"circle a hair wide", region({ngon(3, 4, 2.6e-6, 32)}), 0.05, false},
        {"circle a hair wide moved outwards", region({ngon(3, 4, 2.6e-6, 32)}), -0.05, false},
        {"circle a few tolerances wide, no offset", region({ngon(3, 4, 5 * kTol, 32)}), 0.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(vorn_region_keeps_offset(row.section, row.d, kTol), row.keeps);
        if (!row.keeps) continue;
        VornVec<double> out;
        VornVec<int32_t> codes;
        EXPECT_GE(vorn_region_offset(out, codes, row.section, row.d, kTol), 1);
        EXPECT_TRUE(std::find(codes.begin(), codes.end(), 1) != codes.end());
    }
}

// An offset loses part of a section when a part that must keep something (as above, counted over an
// outer boundary and its holes) has no moved loop, or when a hole that must stay open is filled. Each
// row offsets the loops `moved` picks out of the section (as if the offset had dropped the others),
// together and one by one, and asks whether the result lost anything against the whole section.
TEST(RegionOffset, PartsAndHolesMissingFromTheOffsetAreLosses)
{
    const VornVec<double> twoIslands = region({rect(0, 0, 10, 10), rect(20, 0, 30, 10), rect(0, 20, 10, 20.2)});
    const VornVec<double> plate = region({rect(0, 0, 10, 10), rect(3, 3, 7, 7, false), rect(20, 0, 30, 10)});
    const VornVec<double> thinFrame =
        region({rect(0, 0, 10, 10), rect(0.1, 0.1, 9.9, 9.9, false), rect(20, 0, 30, 10)});
    const VornVec<double> islandInHole = region({rect(0, 0, 20, 20), rect(2, 2, 18, 18, false), rect(5, 5, 15, 15)});
    const VornVec<double> crossing = region({rect(0, 0, 10, 10), rect(5, 5, 15, 15)});
    const VornVec<double> hair = region({ngon(3, 4, 2.6e-6, 32)});
    // A plate with a hole beside an island, from a section of a part turned about z: the hole's
    // rightmost point is reached from above by an edge whose height there, worked out along it,
    // rounds a hair to the right of the point. The plate's first moved corner lies beside the hole.
    const VornVec<double> turnedHole = region(
        {closed({-12, -188.5, -13, -191.5, -12, -195, 2, -195, 2, -188.5}),
         closed({-0.15497309313064989, -190.57240034329544, -0.04549999534859239, -191.76887923815272,
                 -0.04917220876917838, -192.93568641013388, -10, -192.93568641013388, -10, -190.57240034329544}),
         rect(10, -195, 20, -188.5)});
    const VornVec<double> islandAndSpeck = region({rect(0, 0, 10, 10), ngon(20, 0, 3e-5, 32)});
    // A square written twice, the second a rounding inside the first: no edges cross.
    const VornVec<double> twins = region({rect(0, 0, 10, 10), rect(1e-12, 1e-12, 10 - 1e-12, 10 - 1e-12)});
    struct Row {
        const char* caption;
        const VornVec<double>& section;
        std::vector<int> moved;  // the loops offset, by their place in the section
        double d;
        bool loses;
    };
    const Row rows[] = {
        {"two islands and a strip thinner than 2d", twoIslands, {0, 1, 2}, 0.16, false},
        {"the strip vanishing quietly", twoIslands, {0, 1}, 0.16, false},
        {"an island missing", twoIslands, {1, 2}, 0.16, true},
        {"all missing", twoIslands, {}, 0.16, true},
        {"plate with a hole beside an island", plate, {0, 1, 2}, 0.16, false},
        {"the hole missing", plate, {0, 2}, 0.16, true},
        {"the plate missing, its hole widened", plate, {1, 2}, 0.16, true},
        {"the hole of a lone plate missing", plate, {0}, 0.16, true},
        {"the hole missing from an offset outwards", plate, {0, 2}, -0.5, true},
        {"the plate's outline missing from an offset outwards", plate, {1, 2}, -0.5, true},
        {"plate with a hole beside an island, offset outwards", plate, {0, 1, 2}, -0.5, false},
        {"hole near the edge, joined to the outline",
         region({rect(0, 0, 10, 10), rect(0.1, 3, 7, 7, false)}), {0, 1}, 0.08, false},
        // The frame's outline alone would keep a loop; with its hole, nothing is left of it.
        {"frame of a wall thinner than 2d beside an island", thinFrame, {0, 1, 2}, 0.08, false},
        {"the island beside the frame missing", thinFrame, {0, 1}, 0.08, true},
        {"island in a hole", islandInHole, {0, 1, 2}, 0.16, false},
        {"the island missing", islandInHole, {0, 1}, 0.16, true},
        {"the frame round the hole missing", islandInHole, {2}, 0.16, true},
        {"no offset", plate, {0, 1}, 0.0, false},
        {"all missing at no offset", plate, {}, 0.0, true},
        {"plate with a turned hole beside an island", turnedHole, {0, 1, 2}, 0.16, false},
        {"plate with a turned hole beside an island, offset outwards", turnedHole, {0, 1, 2}, -0.5, false},
        {"the turned hole missing", turnedHole, {0, 2}, 0.16, true},
        {"the plate round the turned hole missing", turnedHole, {1, 2}, 0.16, true},
        // Loops within the offset's tolerance of vanishing may vanish.
        {"circle a hair wide dropped at no offset", hair, {}, 0.0, false},
        {"speck beside an island dropped at an offset below the tolerance", islandAndSpeck, {0}, 1e-5, false},
        {"the island beside a speck missing", islandAndSpeck, {1}, 1e-5, true},
        {"a square written twice a rounding inside itself", twins, {0, 1}, 0.16, false},
        {"a square written twice, the inner one offset", twins, {1}, 0.16, false},
        {"a square written twice, none offset", twins, {}, 0.16, true},
        // Loops of overlapping bodies are offset as their union: only losing all of it is told.
        {"overlapping squares", crossing, {0, 1}, 0.16, false},
        {"overlapping squares, one offset", crossing, {0}, 0.16, false},
        {"overlapping squares, none offset", crossing, {}, 0.16, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        const auto loops = split(row.section);
        std::vector<VornVec<double>> picked;
        for (int k : row.moved) picked.push_back(to_list(loops[static_cast<size_t>(k)]));
        VornVec<double> out;
        VornVec<int32_t> codes;
        if (!picked.empty()) {
            // The crossings found beforehand give the same offset as those it finds itself.
            const VornVec<double> source = region(picked);
            const VornRegionCrossings crossings = vorn_region_crossings(source);
            VornVec<double> given;
            VornVec<int32_t> givenCodes;
            vorn_region_offset(out, codes, source, row.d, kTol);
            vorn_region_offset(given, givenCodes, source, row.d, kTol, &crossings);
            EXPECT_EQ(std::vector<double>(given.begin(), given.end()), std::vector<double>(out.begin(), out.end()));
            EXPECT_EQ(std::vector<int32_t>(givenCodes.begin(), givenCodes.end()),
                      std::vector<int32_t>(codes.begin(), codes.end()));
        }
        const VornRegionCrossings crossings = vorn_region_crossings(row.section);
        EXPECT_EQ(vorn_region_offset_loses(row.section, out, row.d, kTol), row.loses);
        EXPECT_EQ(vorn_region_offset_loses(row.section, out, row.d, kTol, &crossings), row.loses);
        // The fill's region is the loops offset one by one where they do not overlap.
        VornVec<double> apart;
        for (const VornVec<double>& loop : picked) {
            const uint32_t before = apart.count();
            if (before) apart.append(DBL_MIN), apart.append(DBL_MIN);
            if (vorn_loop_offset(apart, loop, row.d, kTol) <= 0) apart.truncate(before);
        }
        EXPECT_EQ(vorn_region_offset_loses(row.section, apart, row.d, kTol), row.loses) << "offset one by one";
    }
}

// A loop crossing itself twists a lobe round the wrong way; a section's loops do so only within the
// chord tolerance (a fold), and loops crossing one another twist nothing.
TEST(RegionOffset, TwistedLobesOfLoopsCrossingThemselves)
{
    // A square whose top right corner runs out and back across its own edge: the ear above the
    // crossing at (8.571, 11.429) runs clockwise.
    const std::vector<double> eared = {0, 0, 10, 0, 10, 10, 8, 12, 12, 12, 0, 10};
    std::vector<double> reversedEar;
    for (size_t i = eared.size(); i >= 2; i -= 2) reversedEar.insert(reversedEar.end(), {eared[i - 2], eared[i - 1]});
    std::vector<double> smallEar = eared;  // the ear shrunk about the crossing by 1000
    for (size_t i = 6; i < 10; i += 2) {
        smallEar[i] = 60.0 / 7 + (smallEar[i] - 60.0 / 7) / 1000;
        smallEar[i + 1] = 80.0 / 7 + (smallEar[i + 1] - 80.0 / 7) / 1000;
    }
    std::vector<double> earAside = eared;  // moved 30 along x
    for (size_t i = 0; i < earAside.size(); i += 2) earAside[i] += 30;
    // Ear: 8/7 in area, 8.30 round.
    const double earWidth = 2 * (8.0 / 7) / (std::hypot(8 - 60.0 / 7, 12 - 80.0 / 7) + 4 + std::hypot(12 - 60.0 / 7, 12 - 80.0 / 7));
    struct Row {
        const char* caption;
        VornVec<double> section;
        double width;
        std::vector<char> crossesItself;  // by loop
        bool loopsCrossEachOther;
    };
    const Row rows[] = {
        {"square", region({rect(0, 0, 10, 10)}), 0.0, {0}, false},
        {"ear", region({closed(eared)}), earWidth, {1}, false},
        {"ear of a hole", region({rect(-5, -5, 20, 20), closed(reversedEar)}), earWidth, {0, 1}, false},
        {"ear a thousandth the size", region({closed(smallEar)}), earWidth / 1000, {1}, false},
        {"hole running out of its outline", region({rect(0, 0, 10, 10), rect(9, 3, 20, 7, false)}), 0.0, {0, 0},
         true},
        {"overlapping squares", region({rect(0, 0, 10, 10), rect(5, 5, 15, 15)}), 0.0, {0, 0}, true},
        {"ear beside an overlap", region({rect(0, 0, 10, 10), rect(5, 5, 15, 15), closed(earAside)}), earWidth,
         {0, 0, 1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        const VornRegionCrossings crossings = vorn_region_crossings(row.section);
        EXPECT_EQ(crossings.crossesItself, row.crossesItself);
        EXPECT_EQ(crossings.loopsCrossEachOther, row.loopsCrossEachOther);
        EXPECT_EQ(crossings.ringsCross(), vorn_region_rings_cross(row.section));
        EXPECT_NEAR(vorn_region_twist_width(row.section, 1e-6), row.width, 1e-3 * row.width + 1e-9);
        EXPECT_EQ(vorn_region_twist_width(row.section, 1e-6, &crossings), vorn_region_twist_width(row.section, 1e-6));
    }
}

TEST(RegionOffset, CombsLoseTheirThinTeethAndKeepTheirWideOnes)
{
    // A strip 2 high with teeth 0.5 high along its top, moved in by 0.08. Teeth 0.1 wide (narrower
    // than 2d), square or pointed, leave only the strip's offset, with a shallow bump under each tooth
    // where the corners at its feet are farther than d (rounded there, not mitred); teeth 0.5 wide keep a tooth 0.34 wide each, with a fillet of
    // d^2 (1 - pi/4) at each foot. As a hole's edge, the material between such teeth goes and the
    // hole grows over the comb's whole box.
    constexpr int kTeeth = 300;
    const double d = 0.08, base = 2.0, height = 0.5;
    const double length = kTeeth * 0.2;
    const double strip = (length - 2 * d) * (base - 2 * d);
    const double c = 0.05;  // half a thin tooth
    const double bump = 2 * (d * c - 0.5 * c * std::sqrt(d * d - c * c) - 0.5 * d * d * std::asin(c / d));
    const double wideTooth = (0.5 - 2 * d) * height + 2 * d * d * (1 - M_PI / 4);
    const double wideStrip = (kTeeth * 1.0 - 2 * d) * (base - 2 * d);
    struct Row {
        const char* caption;
        VornVec<double> region;
        int loops;
        double area;    // of all the moved loops, counter-clockwise positive
        double tol;     // the arcs' chords stand a little inside them
        double top;     // the highest point of the moved outer loop
    };
    const Row rows[] = {
        {"thin teeth go", comb(kTeeth, 0.2, 0.1, height, base), 1, strip + kTeeth * bump, kTeeth * 2e-5,
         base - d + (d - std::sqrt(d * d - c * c))},
        {"pointed teeth go", comb(kTeeth, 0.2, 0.1, 2.0, base, true, true), 1, strip + kTeeth * bump, kTeeth * 2e-5,
         base - d + (d - std::sqrt(d * d - c * c))},
        {"wide teeth stay", comb(kTeeth, 1.0, 0.5, height, base), 1, wideStrip + kTeeth * wideTooth, kTeeth * 5e-5,
         base + height - d},
    };
    for (const Row& row : rows) {
        VornVec<double> moved;
        VornVec<int32_t> codes;
        EXPECT_EQ(vorn_region_offset(moved, codes, row.region, d, kTol), row.loops) << row.caption;
        double sum = 0.0, top = -DBL_MAX;
        for (const auto& loop : split(moved)) {
            sum += area(loop);
            for (size_t i = 1; i < loop.size(); i += 2) top = std::max(top, loop[i]);
        }
        EXPECT_NEAR(sum, row.area, row.tol) << row.caption;
        EXPECT_NEAR(top, row.top, kTol) << row.caption;
        EXPECT_FALSE(vorn_region_offset_loses(row.region, moved, d, kTol)) << row.caption;
        // Loop by loop, as the hatch region is made, the same.
        VornVec<double> one;
        EXPECT_EQ(vorn_loop_offset(one, row.region, d, kTol), row.loops) << row.caption;
        EXPECT_NEAR(area(split(one)[0]), row.area, row.tol) << row.caption;
    }
    // The hole: material 0.1 wide between its teeth reaches into it and goes.
    const VornVec<double> plate = region({rect(-2, -2, length + 2, 6), comb(kTeeth, 0.2, 0.1, height, base, false)});
    VornVec<double> moved;
    VornVec<int32_t> codes;
    ASSERT_EQ(vorn_region_offset(moved, codes, plate, d, kTol), 2);
    const auto loops = split(moved);
    const double hole = std::min(area(loops[0]), area(loops[1]));
    EXPECT_LT(hole, 0.0);
    EXPECT_GT(-hole, length * (base + height));
    EXPECT_LT(-hole, (length + 2 * d) * (base + height + 2 * d));
    EXPECT_FALSE(vorn_region_offset_loses(plate, moved, d, kTol));
}
