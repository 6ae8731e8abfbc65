// Radii and semi-axes of circles, ellipses and the elementary surfaces, checked before geometry is
// built from them: a value no part can have (a damaged number, 1e300 or 1e-300) made the geometry
// fail later with a message about something else ("an end lies on the axis", "axis and radius are
// complanar", "creating circle for ellipse").
#pragma once

class VornObject;
class stp_representation;

// The range, in millimetres, of a radius a part can have. Points of the part computed from a centre
// farther off than the largest are rounded to more than the step of the written coordinates (1e-4
// mm; a double holds 16 digits), and an arc of it across the largest build (2000 mm, 3464 mm corner
// to corner) departs from its chord by less than 2e-6 mm: no part has one, and a file that does is
// damaged or in the wrong unit. Below the least, points of the circle anywhere within the largest
// build lie within a few thousand roundings of their centre (a coordinate of 2000 mm rounds to
// 4.5e-13 mm): the circle cannot be told from its centre.
constexpr double kKestLeastRadiusMm = 1e-9;
constexpr double kKestLargestRadiusMm = 1e12;

enum class KestRadiusRule {
    kPositive,     // a circle's radius, a semi-axis: above 0
    kZeroAllowed,  // a cone's radius at its placement: 0 or above
    kAnySign,      // a torus's major radius: any finite value, its magnitude held to the range
};

// Whether `value`, the `noun` ("radius", "semi-axis") of `entity` in the length unit of the
// representation (millimetres when it names none; null: millimetres), is one a part can have.
// Reports "#id: type has no positive noun" for a value not finite or below the rule ("no finite noun"
// under kAnySign), and "#id: type noun V is out of range (...)" beyond the range above (a value that
// may be 0 is not held to the least); answers false then.
bool kest_radius_usable(const VornObject* entity, double value, stp_representation* representation,
                        KestRadiusRule rule = KestRadiusRule::kPositive, const char* noun = "radius");
