// Transforms: frames, rotations, products and inverses on random data, points and directions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "vorn/geom/VornTransform.h"
#include "vorn/geom/points.h"
#include "vorn/geom/units.h"

namespace {

// Checks the three axis columns, stored at e[0..2], e[4..6] and e[8..10]. The comparison is exact,
// so a rounding residue such as 6e-17 fails, while -0.0 still equals 0.0. Translation and bottom
// row are not looked at.
void expect_columns(const VornTransform& m, const double (&x)[3], const double (&y)[3], const double (&z)[3]) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.e[i], x[i]) << "x[" << i << "]";
    EXPECT_EQ(m.e[4 + i], y[i]) << "y[" << i << "]";
    EXPECT_EQ(m.e[8 + i], z[i]) << "z[" << i << "]";
  }
}

// A random affine transform: rotation about a random axis, scale, translation.
VornTransform random_affine(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double axis[3] = {u(rng), u(rng), u(rng)};
  VornTransform r;
  vorn_transform_rotation(&r, axis, 3.0 * u(rng), kVornUnitRadian);
  VornTransform t;
  // The factor lies between 0.2 and 4.2, never near zero, so products of these transforms stay
  // invertible for the round trip test.
  vorn_transform_scale(&t, &r, 0.2 + 4.0 * std::fabs(u(rng)));
  vorn_transform_set_origin(&t, 100 * u(rng), 100 * u(rng), 100 * u(rng));
  return t;
}

// Largest absolute difference over all 16 elements. Comparing the result with 0.0 asks for exact
// equality, and a default VornTransform() serves as the identity.
double max_diff(const VornTransform& a, const VornTransform& b) {
  double d = 0.0;
  for (int i = 0; i < 16; ++i) d = std::max(d, std::fabs(a.e[i] - b.e[i]));
  return d;
}

}  // namespace

TEST(Transform, SetAxesFrames) {
  VornTransform m;
  const double xAxis[3] = {1, 0, 0};
  vorn_transform_set_axes(&m, xAxis, nullptr);
  // Without a reference X becomes world y here, and Y follows as z cross x: (1,0,0) x (0,1,0) =
  // (0,0,1).
  expect_columns(m, {0, 1, 0}, {0, 0, 1}, {1, 0, 0});

  const double zAxis[3] = {0, 0, 1};
  vorn_transform_set_axes(&m, zAxis, nullptr);
  expect_columns(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});

  vorn_transform_set_axes(&m, nullptr, nullptr);  // no z: the z axis
  expect_columns(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});

  const double parallel[3] = {0, 0, -5};  // reference along z is replaced
  vorn_transform_set_axes(&m, zAxis, parallel);
  expect_columns(m, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});

  // A skew reference is made perpendicular; the frame is right-handed and orthonormal.
  const double z[3] = {0, 3, 4}, xref[3] = {1, 1, 0};
  const double origin[3] = {5, 6, 7};
  vorn_transform_from_axes(&m, origin, z, xref);
  double cross[3];
  vorn_vec3_cross(cross, &m.e[0], &m.e[4]);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(cross[i], m.e[8 + i], 1e-15);
  EXPECT_NEAR(vorn_vec3_dot(&m.e[0], &m.e[8]), 0.0, 1e-15);
  EXPECT_NEAR(vorn_vec3_length(&m.e[0]), 1.0, 1e-15);
  double normalOfPlane[3];  // X lies in the plane of z and the reference, on the reference's side
  vorn_vec3_cross(normalOfPlane, z, xref);
  // Worked through: z cross xref is (-4, 4, -3), and xref minus its part along z is (1, 0.64,
  // -0.48). Their dot product is -4 + 2.56 + 1.44 = 0.
  EXPECT_NEAR(vorn_vec3_dot(&m.e[0], normalOfPlane), 0.0, 1e-15);
  EXPECT_GT(vorn_vec3_dot(&m.e[0], xref), 0.0);
  // z has length 5, so its normalized y component is 3 / 5.
  EXPECT_NEAR(m.e[9], 0.6, 1e-15);
  EXPECT_EQ(m.e[12], 5.0);
  EXPECT_EQ(m.e[15], 1.0);
}

TEST(Transform, Rotation) {
  VornTransform m;
  const double z[3] = {0, 0, 1};
  vorn_transform_rotation(&m, z, 90, kVornUnitDegree);
  expect_columns(m, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});  // the tiny cosine is set to 0

  // The sine of so small an angle is about 1e-16, not zero, so exact identity needs it snapped to
  // 0.
  vorn_transform_rotation(&m, z, 1e-16, kVornUnitRadian);
  EXPECT_EQ(max_diff(m, VornTransform()), 0.0);
  const double zero[3] = {0, 0, 0};
  vorn_transform_rotation(&m, zero, 1.0, kVornUnitRadian);
  EXPECT_EQ(max_diff(m, VornTransform()), 0.0);

  // Translation is left as it was.
  VornTransform t;
  vorn_transform_set_origin(&t, 1, 2, 3);
  vorn_transform_rotation(&t, z, 180, kVornUnitDegree);
  const double p[3] = {1, 0, 0};
  double q[3];
  vorn_transform_apply_point(q, &t, p);
  // The half turn takes (1,0,0) to (-1,0,0), and the kept translation (1,2,3) then gives (0,2,3).
  EXPECT_NEAR(q[0], 0.0, 1e-15);
  EXPECT_NEAR(q[1], 2.0, 1e-15);
  EXPECT_NEAR(q[2], 3.0, 1e-15);
}

TEST(Transform, ComposeAndInvertRoundTripOnRandomData) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-50.0, 50.0);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const VornTransform a = random_affine(rng), b = random_affine(rng);
    VornTransform ab, inv, back;
    vorn_transform_multiply(&ab, &a, &b);

    // Applying a b is applying b, then a.
    const double p[3] = {u(rng), u(rng), u(rng)};
    double viaProduct[3], viaSteps[3];
    vorn_transform_apply_point(viaProduct, &ab, p);
    vorn_transform_apply_point(viaSteps, &b, p);
    // Source and destination are the same array, so the call must read all three coordinates
    // before it writes any.
    vorn_transform_apply_point(viaSteps, &a, viaSteps);
    // The tolerance is absolute and looser than elsewhere because the coordinates can reach the
    // thousands after two scalings and translations.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(viaProduct[i], viaSteps[i], 1e-9);

    ASSERT_TRUE(vorn_transform_invert(&inv, &ab));
    vorn_transform_multiply(&back, &inv, &ab);
    EXPECT_LT(max_diff(back, VornTransform()), 1e-12);

    // In place: dst may be src or an operand.
    VornTransform inPlace = ab;
    ASSERT_TRUE(vorn_transform_invert(&inPlace, &inPlace));
    // Exact equality holds only if the in-place call does the same arithmetic on unmodified input.
    EXPECT_EQ(max_diff(inPlace, inv), 0.0);
    VornTransform acc = a;
    vorn_transform_multiply(&acc, &acc, &b);
    EXPECT_EQ(max_diff(acc, ab), 0.0);
  }
}

TEST(Transform, SingularInverseGivesIdentityAndFalse) {
  VornTransform m;
  m.e[0] = m.e[1] = m.e[2] = 0.0;  // first column zero
  m.e[12] = 4.0;
  VornTransform out;
  // A non-identity value put in beforehand shows that a failed inversion overwrites dst instead of
  // leaving it alone.
  out.e[5] = 9.0;
  EXPECT_FALSE(vorn_transform_invert(&out, &m));
  EXPECT_EQ(max_diff(out, VornTransform()), 0.0);
  EXPECT_FALSE(vorn_transform_invert(nullptr, &m));
}

TEST(Transform, ApplyPointDirectionAndScale) {
  VornTransform m;
  m.e[15] = 0.0;  // bottom row of zeros: w read as 1
  vorn_transform_set_origin(&m, 1, 1, 1);
  // Cleared again after the origin is set, so the check does not depend on whether that call
  // writes e[15].
  m.e[15] = 0.0;
  const double p[3] = {2, 3, 4};
  double q[3];
  vorn_transform_apply_point(q, &m, p);
  EXPECT_EQ(q[0], 3.0);
  EXPECT_EQ(q[2], 5.0);

  VornTransform perspective;
  perspective.e[15] = 2.0;  // w = 2
  vorn_transform_apply_point(q, &perspective, p);
  // The y coordinate 3 is divided by w = 2.
  EXPECT_EQ(q[1], 1.5);

  vorn_transform_apply_dir(q, &m, p);  // no translation for directions
  EXPECT_EQ(q[0], 2.0);
  vorn_transform_apply_point(q, nullptr, p);  // null transform is the identity
  EXPECT_EQ(q[2], 4.0);

  VornTransform s;
  vorn_transform_set_origin(&s, 1, 2, 3);
  // Each of these factors must yield a plain copy of the source. 1.0 + 1e-16 rounds to exactly
  // 1.0, as the gap to the next double is about 2.2e-16.
  for (double f : {DBL_MIN, 0.0, -2.0, 1.0 + 1e-16}) {
    VornTransform out;
    out.e[0] = 7.0;
    vorn_transform_scale(&out, &s, f);
    EXPECT_EQ(max_diff(out, s), 0.0) << f;
  }
  VornTransform out;
  vorn_transform_scale(&out, &s, 25.4);
  EXPECT_EQ(out.e[0], 25.4);
  EXPECT_EQ(out.e[10], 25.4);
  EXPECT_EQ(out.e[12], 1.0);  // the axes are scaled, the translation kept
  EXPECT_EQ(out.e[15], 1.0);
}

TEST(Transform, TwoDimensionalFrame) {
  VornTransform2 m;
  const double d[2] = {0, 2};
  // The direction is normalized to (0,1), and the second column is that turned a quarter
  // counterclockwise, (-1,0). Columns start at e[0], e[3] and e[6].
  vorn_transform2_set_dir(&m, d);
  EXPECT_EQ(m.e[0], 0.0);
  EXPECT_EQ(m.e[1], 1.0);
  EXPECT_EQ(m.e[3], -1.0);
  EXPECT_EQ(m.e[4], 0.0);
  const double tiny[2] = {1e-16, -1e-16};
  // A direction this short resets the axes to the identity; m still held the turned frame from the
  // call before.
  vorn_transform2_set_dir(&m, tiny);
  EXPECT_EQ(m.e[0], 1.0);
  EXPECT_EQ(m.e[4], 1.0);
  const double p[2] = {3, 4};
  vorn_transform2_set_origin(&m, p);
  EXPECT_EQ(m.e[6], 3.0);
  EXPECT_EQ(m.e[8], 1.0);
}
