// Every facet keeps the chord tolerance: faces of each surface kind, faceted by each algorithm,
// measured by projecting facet centroids and edge midpoints onto the surface; and the measure
// itself finds what it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "support/chord_deviation.h"
#include "support/face_fixture.h"
#include "support/facet_crossings.h"
#include "support/facet_orientation.h"
#include "support/mesh_checks.h"
#include "vorn/geom/VornCylindricalSurface.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornPlanarSurface.h"
#include "vorn/geom/VornSphericalSurface.h"
#include "vorn/geom/VornSurfaceOfLinearExtrusion.h"
#include "vorn/geom/VornSurfaceOfRevolution.h"
#include "vorn/geom/VornToroidalSurface.h"
#include "vorn/geom/nurbs_create.h"

namespace {

using face_fixture::Faces;
using face_fixture::Pt;
using face_fixture::axis_ring;

const Pt kX{1, 0, 0}, kY{0, 1, 0};

struct FaceCase {
  const char* name;
  // The tolerance is relative to it.
  double size;
  int32_t (*build)(Faces&, double tol);
};

// A bicubic patch of waves across it, heightTenths / 10 high, over a size of sizeTenths / 10,
// bounded by its four sides as one closed edge of sideReach / sqrt(4 tol) points a side (more for
// a patch that bends more).
template <int waves, int heightTenths, int sizeTenths, int sideReach>
int32_t wavy_patch(Faces& f, double tol) {
  static const VornNurbs spline = face_fixture::wavy_spline(waves, heightTenths / 10.0);
  auto make = [] { return new VornNurbsSurface(spline, 1e-9, sizeTenths / 10.0, true); };
  std::unique_ptr<VornSurface> s(make());
  const int n = std::max(8, static_cast<int>(std::ceil(sideReach / std::sqrt(4.0 * tol))));
  return f.face(make, {{face_fixture::sides_edge(f, *s, n), true}});
}

// The polyline through the points given as coordinates one after another.
VornNurbs polyline(std::initializer_list<double> coordinates) {
  VornNurbs out;
  VornVec<double> points;
  for (double c : coordinates) points.append(c);
  EXPECT_TRUE(vorn_mesh_create_polyline(out, points));
  return out;
}

// The side of a stepped shaft (radius 4 up to z = 5, 12 from z = 6 to 12): one surface of
// revolution of a polyline, creased at the profile's corners.
VornSurface* stepped_shaft() {
  static const VornNurbs profile = polyline({4, 0, 0, 4, 0, 5, 12, 0, 6, 12, 0, 12});
  return new VornSurfaceOfRevolution(VornTransform(), profile, nullptr);
}

const FaceCase kFaces[] = {
    {"plane with holes", 8.0,
     [](Faces& f, double tol) {
       std::vector<Pt> outer{{0, 0, 0}, {6, 0, 0}, {6, 4, 0}, {0, 4, 0}};
       const uint32_t a = f.loopEdge(outer);
       const uint32_t h1 = f.loopEdge(face_fixture::circle({1.5, 2, 0}, kX, kY, 1.0, face_fixture::circle_points(1.0, tol), true));
       const uint32_t h2 = f.loopEdge(face_fixture::circle({4.5, 2, 0}, kX, kY, 0.5, face_fixture::circle_points(0.5, tol), true));
       return f.face([] {
         const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
         return new VornPlanarSurface(o, u, v, n);
       }, {{a, true}, {h1, true}, {h2, true}});
     }},
    {"cylinder band", 5.0,
     [](Faces& f, double tol) {
       const uint32_t b = f.loopEdge(axis_ring(0.0, 2.0, tol, false)), t = f.loopEdge(axis_ring(3.0, 2.0, tol, true));
       return f.face([] { return new VornCylindricalSurface(VornTransform(), 2.0, 1e-9); }, {{b, true}, {t, true}});
     }},
    // Loops divided far finer than the patches across the band, at a fine tolerance: a side to a
    // neighbour far along the loop would cut across the surface, and triangles over several patches
    // stray a little.
    {"tall cylinder band, fine loops", 0.017,
     [](Faces& f, double tol) {
       const uint32_t b = f.loopEdge(axis_ring(0.0, 2.0, tol, false)), t = f.loopEdge(axis_ring(3.0, 2.0, tol, true));
       return f.face([] { return new VornCylindricalSurface(VornTransform(), 2.0, 1e-9); }, {{b, true}, {t, true}});
     }},
    {"cone band", 5.0, face_fixture::cone_band},
    {"full sphere", 4.0,
     [](Faces& f, double) { return f.face([] { return new VornSphericalSurface(VornTransform(), 2.0, 1e-9); }, {}); }},
    {"full torus", 8.0,
     [](Faces& f, double) { return f.face([] { return new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9); }, {}); }},
    // A quarter-round band of a torus about its axis: what a fillet along a round edge is.
    {"torus band (fillet)", 8.0,
     [](Faces& f, double tol) {
       const uint32_t a = f.loopEdge(axis_ring(0.0, 4.0, tol, true)), b = f.loopEdge(axis_ring(1.0, 3.0, tol, false));
       return f.face([] { return new VornToroidalSurface(VornTransform(), 3.0, 1.0, 1e-9); }, {{a, true}, {b, true}});
     }},
    {"bicubic patch", 7.5, wavy_patch<6, 8, 75, 5>},
    // Seven waves across, as the faceting benchmark's patch, its sides finer for its bends.
    {"bicubic patch of seven waves", 8.5, wavy_patch<7, 9, 85, 6>},
    // The sheet before a fold of its surface: a fold beside a face, squeezed into a knot span of
    // 2e-8, ran the patch tree up to a million nodes.
    {"spline sheet beside a fold", 1.7,
     [](Faces& f, double tol) {
       static const VornNurbs spline = face_fixture::fold_spline();
       auto make = [] { return new VornNurbsSurface(spline, 1e-9, 1.7, true); };
       std::unique_ptr<VornSurface> s(make());
       const double box[4] = {0.1, 0.05, 0.9, 0.35};
       const int n = std::max(8, static_cast<int>(std::ceil(1.0 / std::sqrt(4.0 * tol))));
       return f.face(make, {{face_fixture::sides_edge(f, *s, n, box), true}});
     }},
    {"spline torus", 8.0,
     [](Faces& f, double) {
       static const VornNurbs spline = [] {
         VornNurbs s;
         vorn_mesh_create_torus(s, 3.0, 1.0);
         return s;
       }();
       return f.face([] { return new VornNurbsSurface(spline, 1e-9, 8.0, true); }, {});
     }},
};

// Facets c with the algorithm (and way of sampling) at the relative tolerance and checks every
// facet against it.
void expect_within_tolerance(const FaceCase& c, int algorithm, int sampling, double rel) {
  SCOPED_TRACE(std::string(c.name) + ", algorithm " + std::to_string(algorithm) + ", sampling " +
               std::to_string(sampling) + ", rel " + std::to_string(rel));
  const double tol = rel * c.size;
  Faces faces(tol, algorithm);
  faces.options.sampling = sampling;
  const int32_t index = c.build(faces, tol);
  if (!faces.facetFace(index)) {
    ADD_FAILURE() << "the face has no facets";
    return;
  }
  const VornMeshFace* face = faces.getBuilder(index)->face;
  std::unique_ptr<VornSurface> surface(faces.makers[static_cast<size_t>(index)]());
  const chord_deviation::Worst worst = chord_deviation::worst_deviation(
      faces, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol);
  EXPECT_LE(worst.distance, tol) << "facet " << worst.facet << " of " << face->facetCount << " at ("
                                 << worst.point[0] << ", " << worst.point[1] << ", " << worst.point[2] << ")";
  const std::vector<facet_orientation::Turned> turned = facet_orientation::turned_facets(
      faces, *surface, faces.senses[static_cast<size_t>(index)], static_cast<uint32_t>(face->firstFacet),
      face->facetCount, tol, 0.01 * tol, tol);
  EXPECT_TRUE(turned.empty()) << turned.size() << " of " << face->facetCount << " facets turned against the surface, "
                              << "the first " << turned.front().facet;
}

// The row of kFaces with that name, or null.
const FaceCase* face_case(const std::string& name) {
  const FaceCase* c = std::find_if(std::begin(kFaces), std::end(kFaces), [&](const FaceCase& f) { return name == f.name; });
  return c == std::end(kFaces) ? nullptr : c;
}

// Both algorithms (and the automatic choice), and algorithm 1 with either way of sampling, facet
// every surface kind within the tolerance.
TEST(FacetTolerance, EveryFacetOfEverySurfaceKindKeepsTheTolerance) {
  const struct {
    int algorithm, sampling;
  } runs[] = {{1, 0}, {0, 0}, {2, 0}, {1, 1}};
  for (const FaceCase& c : kFaces) {
    for (const auto& run : runs) {
      for (double rel : {1e-2, 3e-3}) expect_within_tolerance(c, run.algorithm, run.sampling, rel);
    }
  }
}

// Parameter-space faceting at fine tolerances. A synthetic boundary link that crosses a crease of
// its surface (the bridge between a stepped shaft's end circles) was sampled by halving, which
// closes in on the corner without landing on it: at 1e-6 the facet from the two samples beside the
// corner to the point on the crease line cut the corner 1.26 tolerances off.
TEST(FacetTolerance, ParameterSpaceFacetingKeepsTheToleranceAtFineTolerances) {
  const struct {
    FaceCase face;
    int sampling;
    double rel;
  } kRows[] = {
      // The bridge joining the end circles crosses the profile's corners.
      {{"stepped shaft", 36.0,
        [](Faces& f, double tol) {
          const uint32_t b = f.loopEdge(axis_ring(0.0, 4.0, tol, false)), t = f.loopEdge(axis_ring(12.0, 12.0, tol, true));
          return f.face(stepped_shaft, {{b, true}, {t, true}});
        }},
       1, 1e-6},
  };
  for (const auto& row : kRows) expect_within_tolerance(row.face, 1, row.sampling, row.rel);
}

// The advancing front alone (no fall-back) on finer grids: near a torus's inner equator a diagonal
// front edge two rows tall once took the node two rows up as its apex, skipping the grid point
// between; the side strayed past the tolerance and the front later folded back on itself there.
// On the spline patch an edge took its neighbour's far node along a grid line as its apex, a side
// lying over a node the front already held there, and the front folded. The sphere's front closes
// round a pole laid out as a fan of wide triangles in rows.
TEST(FacetTolerance, AdvancingFrontKeepsTheToleranceOnFinerGrids) {
  const struct {
    const char* face;
    double rel;
  } kRows[] = {{"full torus", 1e-3}, {"full torus", 1e-4}, {"bicubic patch of seven waves", 1e-4},
                {"full sphere", 1e-4}};
  for (const auto& row : kRows) {
    const FaceCase* c = face_case(row.face);
    ASSERT_NE(c, nullptr);
    expect_within_tolerance(*c, 2, 0, row.rel);
  }
}

// A spline torus by algorithm 2 alone at a coarse tolerance (0.08 on a tube of radius 1): the front
// laid long slivers diagonally across the tube, and two neighbours, each within the tolerance,
// turned over against each other. The face keeps its facets, within the tolerance and unfolded.
TEST(FacetTolerance, AdvancingFrontLeavesNoFoldAcrossATightTube) {
  const FaceCase* c = face_case("spline torus");
  ASSERT_NE(c, nullptr);
  const double tol = 1e-2 * c->size;
  expect_within_tolerance(*c, 2, 0, 1e-2);
  Faces faces(tol, 2);
  ASSERT_TRUE(faces.facetFace(c->build(faces, tol)));
  const std::vector<uint32_t> faceOf(faces.facets.count(), 0);
  const std::vector<facet_crossings::Fold> folds = facet_crossings::folds(faces, faceOf, 0.01 * tol);
  EXPECT_TRUE(folds.empty()) << folds.size() << " folds, the first of facets " << folds.front().a << " and "
                             << folds.front().b << ", " << folds.front().height << " high";
}

// A face that bends only one way is not sampled along its straight lines as finely as around: the
// facets of a band of radius r stay fewer than a grid of squares whose sides each stray the whole
// tolerance from the surface (w = sqrt(8 r tol)) would give, and still keep the tolerance.
TEST(FacetTolerance, RuledBandsAreNotSampledFinelyAlongTheirLines) {
  struct Case {
    // Largest radius and area of the band, for the bound.
    double radius, area;
    const char* face;
  };
  // The cone band runs half way from radius 2 to its apex at half angle 0.5.
  const double slant = 1.0 / std::sin(0.5);
  const Case cases[] = {
      {2.0, 2.0 * M_PI * 2.0 * 3.0, "cylinder band"},
      {2.0, M_PI * (2.0 + 1.0) * slant, "cone band"},
  };
  for (const Case& c : cases) {
    const FaceCase* faceCase = face_case(c.face);
    ASSERT_NE(faceCase, nullptr);
    for (double rel : {1e-4, 3e-5}) {
      SCOPED_TRACE(std::string(c.face) + ", rel " + std::to_string(rel));
      const double tol = rel * faceCase->size;
      Faces faces(tol, 1);
      const int32_t index = faceCase->build(faces, tol);
      ASSERT_TRUE(faces.facetFace(index));
      const VornMeshFace* face = faces.getBuilder(index)->face;
      const double w = std::sqrt(8.0 * c.radius * tol);
      EXPECT_LT(face->facetCount, 2.0 * c.area / (w * w));
      std::unique_ptr<VornSurface> surface(faces.makers[static_cast<size_t>(index)]());
      EXPECT_LE(chord_deviation::worst_deviation(faces, *surface, static_cast<uint32_t>(face->firstFacet),
                                                 face->facetCount, tol).distance, tol);
    }
  }
}

// A ring of square section (radii 10 to 14, heights 0 to 4): one surface of revolution of a closed
// polyline, its corners crease lines. Its sides are flat or bend one way, so its facets stay fewer
// than a grid of squares whose sides each stray the whole tolerance on the inner cylinder
// (w = sqrt(8 r tol)) over its whole area. The facets beside a right-angled crease turn against
// their neighbours across it by the surface's own right angle give or take rounding, and were split
// as folds on and on beside the line: 214,136 facets at 5e-5, 7.3 million at 1e-5.
TEST(FacetTolerance, ARingOfSquareSectionIsNotSplitBesideItsCreases) {
  static const VornNurbs square = polyline({10, 0, 0, 14, 0, 0, 14, 0, 4, 10, 0, 4, 10, 0, 0});
  const double size = 40.0, area = 2.0 * M_PI * (14.0 * 14.0 - 10.0 * 10.0) + 2.0 * M_PI * (14.0 + 10.0) * 4.0;
  for (double rel : {1e-4, 5e-5, 1e-5}) {
    SCOPED_TRACE("rel " + std::to_string(rel));
    const double tol = rel * size;
    Faces faces(tol, 1);
    const int32_t index =
        faces.face([] { return new VornSurfaceOfRevolution(VornTransform(), square, nullptr); }, {});
    ASSERT_TRUE(faces.facetFace(index));
    const VornMeshFace* face = faces.getBuilder(index)->face;
    const double w = std::sqrt(8.0 * 10.0 * tol);
    EXPECT_LT(face->facetCount, 2.0 * area / (w * w));
    std::unique_ptr<VornSurface> surface(faces.makers[static_cast<size_t>(index)]());
    EXPECT_LE(chord_deviation::worst_deviation(faces, *surface, static_cast<uint32_t>(face->firstFacet),
                                               face->facetCount, tol).distance, tol);
  }
}

// The side of a prism on a right triangle (legs 20, 10 high): one face on its closed outline
// polyline extruded, its corners of 45 and 90 degrees crease lines, bounded by the outline at both
// ends with the corners among the points, as the edges give them (written with a needless corner
// on the long side too). Its sides are flat: a few facets each are all it needs. The loop points
// at the 45 degree corners were solved a rounding step beside the crease line and the triangles
// between were split as folds, and the sampling split the cells beside the lines, whose corner
// normals there were the other side's, six times over: some 2,100 facets, crowded within a
// thousandth of the folds.
TEST(FacetTolerance, AnExtrudedPolylineGetsFewFacetsAlongItsFolds) {
  const struct {
    const char* name;
    std::vector<Pt> outline;  // closed: the first point again last
    // Kinds of surface: the extrusion, and with 2 the spline a file's extrusion is read as too.
    size_t kinds;
  } kRows[] = {
      {"three sides", {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {0, 0, 0}}, 2},
      {"four sides, two in line", {{0, 0, 0}, {20, 0, 0}, {10, 10, 0}, {0, 20, 0}, {0, 0, 0}}, 2},
  };
  const double size = 30.0, height = 10.0;
  for (const auto& row : kRows) {
    VornNurbs profile;
    VornVec<double> coordinates;
    for (const Pt& p : row.outline) {
      for (double c : p) coordinates.append(c);
    }
    ASSERT_TRUE(vorn_mesh_create_polyline(profile, coordinates));
    VornNurbs extruded;
    const double up[3] = {0, 0, 1};
    ASSERT_TRUE(vorn_mesh_create_extrusion(extruded, profile, height, up));
    const face_fixture::Maker prisms[] = {
        [profile, height] {
          const double along[3] = {0, 0, height};
          return new VornSurfaceOfLinearExtrusion(along, profile);
        },
        [extruded, size] { return new VornNurbsSurface(extruded, 1e-9, size, true); },
    };
    const double sides = static_cast<double>(row.outline.size() - 1);
    for (size_t kind = 0; kind < row.kinds; ++kind) {
      const face_fixture::Maker& prism = prisms[kind];
      for (int sampling : {1, 0}) {
        for (double rel : {1e-4, 1e-6}) {
          SCOPED_TRACE(std::string(row.name) + (kind ? ", spline" : ", extrusion") + ", sampling " +
                       std::to_string(sampling) + ", rel " + std::to_string(rel));
          const double tol = rel * size;
          Faces faces(tol, 1);
          faces.options.sampling = sampling;
          const uint32_t bottom = faces.loopEdge(face_fixture::outline_ring(row.outline, 0.0, false)),
                         top = faces.loopEdge(face_fixture::outline_ring(row.outline, height, true));
          const int32_t index = faces.face(prism, {{bottom, true}, {top, true}});
          ASSERT_TRUE(faces.facetFace(index));
          const VornMeshFace* face = faces.getBuilder(index)->face;
          // A flat side needs two facets, four with the middles of its ends: four times that at most.
          EXPECT_LE(face->facetCount, 4.0 * 4.0 * sides);
          std::unique_ptr<VornSurface> surface(prism());
          EXPECT_LE(chord_deviation::worst_deviation(faces, *surface, static_cast<uint32_t>(face->firstFacet),
                                                     face->facetCount, tol).distance, tol);
        }
      }
    }
  }
}

// A narrow strip along a cylinder of radius 2 (angles -a to a, z -1.5 to 1.5), its two ends single
// chords whose middles lie 1.2 tolerances inside the surface, as a neighbour face's coarser edge
// leaves them. The ends cannot do better, but nothing else need stray: a facet the length of the
// strip once kept its diagonal as far inside as the ends, for every surface the strip lies on.
TEST(FacetTolerance, FacetsBesideStrayingBoundarySidesKeepTheTolerance) {
  const double tol = 1e-3, r = 2.0, length = 3.0, endStray = 1.2 * tol;
  const double a = std::acos(1.0 - endStray / r);
  static const VornNurbs circle = [] {
    VornNurbs c;
    const double centre[3] = {0, 0, 0}, axis[3] = {0, 0, 1}, start[3] = {2, 0, 0};
    vorn_mesh_create_circle(c, 2.0, centre, axis, start, start, 1e-9);
    return c;
  }();
  // The arc from angle -0.5 to 0.5, for the extrusion: its curve's parameter stays in range.
  static const VornNurbs arc = [] {
    VornNurbs c;
    const double centre[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
    const double start[3] = {2 * std::cos(0.5), -2 * std::sin(0.5), 0}, end[3] = {2 * std::cos(0.5), 2 * std::sin(0.5), 0};
    vorn_mesh_create_circle(c, 2.0, centre, axis, start, end, 1e-9);
    return c;
  }();
  static const VornNurbs extruded = [] {
    VornNurbs e;
    const double up[3] = {0, 0, 1};
    vorn_mesh_create_extrusion(e, circle, 2.0, up);
    return e;
  }();
  const struct {
    const char* name;
    face_fixture::Maker surface;
  } kSurfaces[] = {
      {"cylinder", [] { return new VornCylindricalSurface(VornTransform(), 2.0, 1e-9); }},
      {"extruded spline arc",
       [] {
         const double up[3] = {0, 0, 1};
         return new VornSurfaceOfLinearExtrusion(up, arc);
       }},
      {"spline cylinder", [] { return new VornNurbsSurface(extruded, 1e-9, 4.0, true); }},
      // The whole circle starts at angle 0, so the strip lies across the curve's seam.
      {"extruded spline circle",
       [] {
         const double up[3] = {0, 0, 1};
         return new VornSurfaceOfLinearExtrusion(up, circle);
       }},
  };
  for (const auto& row : kSurfaces) {
    SCOPED_TRACE(row.name);
    Faces faces(tol, 1);
    const std::vector<Pt> corners{{r * std::cos(a), -r * std::sin(a), -0.5 * length},
                                  {r * std::cos(a), r * std::sin(a), -0.5 * length},
                                  {r * std::cos(a), r * std::sin(a), 0.5 * length},
                                  {r * std::cos(a), -r * std::sin(a), 0.5 * length}};
    const int32_t index = faces.face(row.surface, {{faces.loopEdge(corners), true}});
    ASSERT_TRUE(faces.facetFace(index));
    const VornMeshFace* face = faces.getBuilder(index)->face;
    std::unique_ptr<VornSurface> surface(row.surface());
    chord_deviation::Worst worst[chord_deviation::kPlaces];
    chord_deviation::worst_by_place(faces, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol,
                                    worst);
    EXPECT_LE(worst[chord_deviation::kCentroid].distance, tol) << "facet " << worst[chord_deviation::kCentroid].facet;
    EXPECT_LE(worst[chord_deviation::kInnerEdge].distance, tol) << "facet " << worst[chord_deviation::kInnerEdge].facet;
    EXPECT_NEAR(worst[chord_deviation::kBoundaryEdge].distance, endStray, 1e-3 * tol);
  }
}

// A cylinder band whose loops are circles of radius 2 at a fine tolerance (a millionth of its
// size), the surface either on them or a thousandth wider, as real files leave edges a little off
// their faces (here 400 tolerances). No point of the loops can come nearer, so facets beside them
// stray by the gap; the face once asked for ever more points there until it was lost. It is meshed,
// its facets no further out than the gap and the tolerance, and without the gap within the tolerance.
TEST(FacetTolerance, LoopsOffTheSurfaceByManyTolerancesAreMeshedAgainstTheirGap) {
  const double size = 5.0, tol = 1e-6 * size, loopRadius = 2.0;
  const struct {
    const char* name;
    double radius;  // of the surface
  } cases[] = {
      {"surface on its loops", loopRadius},
      {"surface a thousandth wider than its loops", 1.001 * loopRadius},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double radius = c.radius;
    Faces faces(tol, 1);
    const uint32_t b = faces.loopEdge(axis_ring(0.0, loopRadius, tol, false)), t = faces.loopEdge(axis_ring(3.0, loopRadius, tol, true));
    const int32_t index = faces.face([radius] { return new VornCylindricalSurface(VornTransform(), radius, 1e-9); }, {{b, true}, {t, true}});
    ASSERT_TRUE(faces.facetFace(index));
    const VornMeshFace* face = faces.getBuilder(index)->face;
    std::unique_ptr<VornSurface> surface(faces.makers[static_cast<size_t>(index)]());
    const chord_deviation::Worst worst = chord_deviation::worst_deviation(
        faces, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol);
    EXPECT_LE(worst.distance, c.radius - loopRadius + tol) << "facet " << worst.facet << " of " << face->facetCount;
  }
}

// A narrow strip along a cylinder of radius 2 (angles -0.05 to 0.05, z 0 to 0.5), its ends coarse
// arcs whose chords sag 2 tolerances, the far end's points and one point halfway along a long side
// moved off the surface radially by `offset` tolerances. A side from such a point into the strip is held out by half the point's
// offset but bends inwards as a chord of the cylinder: leaning opposite ways, the two hide each
// other, and a side once kept a bend of twice the tolerance. Beyond the corners' own offsets every
// facet keeps the tolerance; points inside the surface, or on it, are the controls.
TEST(FacetTolerance, SidesFromLoopPointsOffTheSurfaceBendNoMoreThanTheTolerance) {
  const double tol = 5e-6, r = 2.0, a = 0.05, length = 0.5, arcSag = 2.0 * tol;
  const int steps = static_cast<int>(std::ceil(a / std::acos(1.0 - arcSag / r)));
  for (const double offset : {4.65, 0.0, -4.65}) {
    SCOPED_TRACE("far end off by " + std::to_string(offset) + " tolerances");
    const double far = r + offset * tol;
    std::vector<Pt> loop;
    for (int i = 0; i <= steps; ++i) {
      const double t = -a + 2.0 * a * i / steps;
      loop.push_back({r * std::cos(t), r * std::sin(t), 0.0});
    }
    loop.push_back({far * std::cos(a), far * std::sin(a), 0.5 * length});
    for (int i = steps; i >= 0; --i) {
      const double t = -a + 2.0 * a * i / steps;
      loop.push_back({far * std::cos(t), far * std::sin(t), length});
    }
    loop.push_back({r * std::cos(a), -r * std::sin(a), 0.5 * length});
    Faces faces(tol, 1);
    const face_fixture::Maker cylinder = [] { return new VornCylindricalSurface(VornTransform(), 2.0, 1e-9); };
    const int32_t index = faces.face(cylinder, {{faces.loopEdge(loop), true}});
    ASSERT_TRUE(faces.facetFace(index));
    const VornMeshFace* face = faces.getBuilder(index)->face;
    std::unique_ptr<VornSurface> surface(cylinder());
    chord_deviation::Worst worst[chord_deviation::kPlaces], beyond[chord_deviation::kPlaces];
    chord_deviation::worst_by_place(faces, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol,
                                    worst, beyond);
    EXPECT_LE(beyond[chord_deviation::kInnerEdge].distance, tol) << "facet " << beyond[chord_deviation::kInnerEdge].facet;
    EXPECT_LE(beyond[chord_deviation::kCentroid].distance, tol) << "facet " << beyond[chord_deviation::kCentroid].facet;
  }
}

// The measure: a facet lifted off a plane by h, chords of a cylinder whose sagitta is known, and a
// facet on a prism's side beside its creased seam.
TEST(FacetTolerance, DeviationMeasureFindsKnownDistances) {
  struct Case {
    const char* name;
    VornSurface* surface;
    Pt a, b, c;
    double expected;
  };
  const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  const double r = 2.0, t = 0.8;
  // A triangle over a chord of the cylinder's circle, one side along the axis: the middles of the
  // two sides across lie the chord's sagitta r (1 - cos(half angle)) inside, nothing deeper.
  const Pt p0{r, 0, 0}, p1{r * std::cos(t), r * std::sin(t), 0}, p2{r * std::cos(t), r * std::sin(t), 1.0};
  const Case cases[] = {
      {"lifted plane", new VornPlanarSurface(o, u, v, n), {0, 0, 0.25}, {1, 0, 0.25}, {0, 1, 0.25}, 0.25},
      {"cylinder chord", new VornCylindricalSurface(VornTransform(), r, 1e-9), p0, p1, p2,
       r * (1 - std::cos(t / 2))},
      // On the last side of a square prism whose outline starts at the corner x = y = 0, beside
      // that corner, and long: its corners solved to a thousandth of its size fall onto the seam,
      // from where the first side alone was seen.
      {"prism side beside a creased seam",
       new VornSurfaceOfLinearExtrusion(n, polyline({0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0})), {0, 0, 0},
       {0, 0, 4000}, {0, 3, 2000}, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<VornSurface> s(k.surface);
    VornMesh mesh;
    VornMeshFacet* f = mesh.addFacetUnlocked(nullptr);
    f->vertex[0] = mesh.addVertex(k.a.data());
    f->vertex[1] = mesh.addVertex(k.b.data());
    f->vertex[2] = mesh.addVertex(k.c.data());
    // A suspect level of 0 sends every point through the retries and the grid search too.
    for (double suspect : {1.0, 0.0}) {
      const chord_deviation::Worst w = chord_deviation::worst_deviation(mesh, *s, 0, 1, suspect);
      EXPECT_NEAR(w.distance, k.expected, 1e-9);
    }
  }
}

}  // namespace

// Beyond the corners: a square of two facets whose corner (0, 0) lies off the surface by h strays
// only by that corner's share (half of h at the diagonal's middle, a third at the centroids), which
// the measure beyond the corners takes off; a square whose corners lie on a cylinder keeps its
// diagonal's sagitta there.
TEST(FacetTolerance, DeviationBeyondCornersTakesOffTheCornersOwnOffsets) {
  struct Case {
    const char* name;
    VornSurface* surface;
    Pt a, b, c, d;
    double inner, innerBeyond, centroid, centroidBeyond;  // below 0: not checked
  };
  const double o[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  const double h = 0.3, r = 2.0, t = 0.8, sag = r * (1 - std::cos(t / 2));
  const Case cases[] = {
      {"plane, one corner lifted", new VornPlanarSurface(o, u, v, n), {0, 0, h}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
       h / 2, 0.0, h / 3, 0.0},
      {"cylinder, corners on it", new VornCylindricalSurface(VornTransform(), r, 1e-9), {r, 0, 0},
       {r * std::cos(t), r * std::sin(t), 0}, {r * std::cos(t), r * std::sin(t), 1.0}, {r, 0, 1.0}, sag, sag, -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<VornSurface> s(k.surface);
    VornMesh mesh;
    const int32_t at[4] = {mesh.addVertex(k.a.data()), mesh.addVertex(k.b.data()), mesh.addVertex(k.c.data()),
                           mesh.addVertex(k.d.data())};
    // Two facets across the diagonal from a to c.
    for (const std::array<int, 3>& corners : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
      VornMeshFacet* f = mesh.addFacetUnlocked(nullptr);
      for (int i = 0; i < 3; ++i) f->vertex[i] = at[corners[i]];
    }
    chord_deviation::Worst worst[chord_deviation::kPlaces], beyond[chord_deviation::kPlaces];
    chord_deviation::worst_by_place(mesh, *s, 0, 2, 1e-6, worst, beyond);
    EXPECT_NEAR(worst[chord_deviation::kInnerEdge].distance, k.inner, 1e-9);
    EXPECT_NEAR(beyond[chord_deviation::kInnerEdge].distance, k.innerBeyond, 1e-9);
    if (k.centroid >= 0) {
      EXPECT_NEAR(worst[chord_deviation::kCentroid].distance, k.centroid, 1e-9);
      EXPECT_NEAR(beyond[chord_deviation::kCentroid].distance, k.centroidBeyond, 1e-9);
    }
  }
}

// The largest distance at a place, and the largest beyond the corners, come from different facets
// here: one lifted off a cylinder by h (its chords bend little) and one on it whose chords bend
// more. Either order of the two gives both answers: a facet measured after one that strays farther
// still counts beyond its corners.
TEST(FacetTolerance, DeviationBeyondCornersDoesNotDependOnTheFacetsOrder) {
  const double r = 2.0, h = 0.5, narrow = 0.2, wide = 0.8;
  // Corners at angle a + t on radius rr, the second above the first along the axis, the third at
  // angle a: the first side is straight, the two others bend.
  auto facet = [](VornMesh* mesh, double rr, double a, double t) {
    const Pt p[3] = {{rr * std::cos(a + t), rr * std::sin(a + t), 0.0},
                     {rr * std::cos(a + t), rr * std::sin(a + t), 1.0},
                     {rr * std::cos(a), rr * std::sin(a), 0.0}};
    VornMeshFacet* f = mesh->addFacetUnlocked(nullptr);
    for (int k = 0; k < 3; ++k) f->vertex[k] = mesh->addVertex(p[k].data());
  };
  for (bool liftedFirst : {true, false}) {
    SCOPED_TRACE(liftedFirst ? "lifted facet first" : "lifted facet last");
    VornCylindricalSurface s(VornTransform(), r, 1e-9);
    VornMesh mesh;
    for (int i = 0; i < 2; ++i) {
      if ((i == 0) == liftedFirst) facet(&mesh, r + h, 0.0, narrow);
      else facet(&mesh, r, 2.0, wide);
    }
    chord_deviation::Worst worst[chord_deviation::kPlaces], beyond[chord_deviation::kPlaces];
    chord_deviation::worst_by_place(mesh, s, 0, 2, 1e-6, worst, beyond);
    // Every side is the one facet's own: the lifted side along the axis is h out, the wide chords'
    // middles lie their sagitta inside.
    EXPECT_NEAR(worst[chord_deviation::kBoundaryEdge].distance, h, 1e-9);
    EXPECT_NEAR(beyond[chord_deviation::kBoundaryEdge].distance, r * (1 - std::cos(wide / 2)), 1e-9);
    EXPECT_EQ(beyond[chord_deviation::kBoundaryEdge].facet, liftedFirst ? 1 : 0);
  }
}

// The lower part of a sphere of radius 12.5 down to a hole of radius 4, cut along its seam as files
// write it: one loop of the hole, the seam up, the equator and the seam down. The seam is two
// chords whose middles sag nearly the whole tolerance below the sphere, while the cells beside it,
// sampled for the surface's turn, are several times narrower: samples close beside the seam made
// triangles standing steeply off the sphere on both of its sides, folded against each other
// across it.
TEST(FacetTolerance, SamplesBesideACoarseSeamDoNotFoldTheFacetsAcrossIt) {
  const double r = 12.5, holeRadius = 4.0, holeZ = -std::sqrt(r * r - holeRadius * holeRadius);
  const double bottom = std::atan2(holeZ, holeRadius);
  auto seamAt = [&](double latitude) { return Pt{r * std::cos(latitude), 0.0, r * std::sin(latitude)}; };
  for (double share : {0.9, 0.99}) {
    SCOPED_TRACE("seam chords sagging " + std::to_string(share) + " of the tolerance");
    // Each of the two chords spans a quarter of the seam's angle on either side of its middle.
    const double tol = r * (1.0 - std::cos(0.25 * bottom)) / share;
    Faces faces(tol, 1);
    const uint32_t hole = faces.loopEdge(face_fixture::circle({0, 0, holeZ}, kX, kY, holeRadius,
                                                              face_fixture::circle_points(holeRadius, 0.5 * tol)));
    const uint32_t equator =
        faces.loopEdge(face_fixture::circle({0, 0, 0}, kX, kY, r, face_fixture::circle_points(r, 0.5 * tol), true));
    VornMeshEdge* seam = new VornMeshEdge();
    seam->start = faces.vertexAt(seamAt(bottom));
    seam->end = faces.vertexAt(seamAt(0.0));
    seam->points.append(static_cast<uint32_t>(faces.vertexAt(seamAt(0.5 * bottom))));
    faces.edges.append(seam);
    const uint32_t seamEdge = faces.edges.count() - 1;
    faces.makers.push_back([r] { return new VornSphericalSurface(VornTransform(), r, 1e-9); });
    faces.senses.push_back(1);
    VornMeshFaceBuilder* builder = faces.newFaceBuilder(kVornColourUnset);
    VornMeshBound* bound = new VornMeshBound();
    for (const auto& edge : {std::make_pair(hole, 1), std::make_pair(seamEdge, 1), std::make_pair(equator, 1),
                             std::make_pair(seamEdge, 0)}) {
      bound->edgeIds.append(edge.first);
      bound->edgeSenses.append(edge.second);
    }
    faces.storeFaceBound(builder, bound);
    ASSERT_TRUE(faces.facetFace(0));
    const VornMeshFace* face = faces.getBuilder(0)->face;
    const std::vector<uint32_t> faceOf(faces.facets.count(), 0);
    const std::vector<facet_crossings::Fold> folds = facet_crossings::folds(faces, faceOf, 0.01 * tol);
    EXPECT_TRUE(folds.empty()) << folds.size() << " folds, the first of facets " << folds.front().a << " and "
                               << folds.front().b << ", " << folds.front().height << " high";
    std::unique_ptr<VornSurface> surface(faces.makers[0]());
    EXPECT_LE(chord_deviation::worst_deviation(faces, *surface, static_cast<uint32_t>(face->firstFacet),
                                               face->facetCount, tol).distance, tol);
  }
}

// A spline torus whose tube (radius 3) is wider than its ring (radius 1) passes through its axis
// at two points, where every line round the axis shrinks to the point and the lines across turn
// over. Faces on it that come near such a point without holding it (as rounded screw heads and
// fillets written as splines do): a band of the outer part up to its top circle, and the dome of the
// inner part below the point. Algorithm 2 alone gives each facets that close on its two loops, keep
// the tolerance and do not fold; the patch tree over the torus failed on a patch across the point,
// and the face was given up.
TEST(FacetTolerance, AdvancingFrontFacetsFacesBesideTheAxisPointOfASpindleTorus) {
  static const VornNurbs spline = [] {
    VornNurbs s;
    vorn_mesh_create_torus(s, 1.0, 3.0);
    return s;
  }();
  const double R = 1.0, r = 3.0;
  // A circle of the torus at height z, on the outer part (distance R + r cos a from the axis) or
  // the inner (R - r cos a, the other side of the axis); a the angle from the equator, in [0, pi/2].
  auto ring_at = [&](double a, bool outer, double tol, bool reversed) {
    const double z = r * std::sin(a), d = outer ? R + r * std::cos(a) : std::fabs(R - r * std::cos(a));
    return axis_ring(z, d, tol, reversed);
  };
  // The face's area: 2 pi r times the integral of the distance from the axis over the angle.
  auto band_area = [&](double a0, double a1, bool outer) {
    const double s = outer ? 1.0 : -1.0;
    return 2 * kVornPi * r * std::fabs(R * (a1 - a0) + s * r * (std::sin(a1) - std::sin(a0)));
  };
  const double tipAngle = std::asin(2.5 / r);
  const struct {
    const char* name;
    double a0, a1;
    bool outer;
  } kFacesBeside[] = {{"outer band up to the top circle", 0.0, kVornPi / 2, true},
                      {"inner dome below the axis point", 0.0, tipAngle, false}};
  for (const auto& c : kFacesBeside) {
    for (double rel : {1e-3, 1e-4}) {
      SCOPED_TRACE(std::string(c.name) + ", rel " + std::to_string(rel));
      const double tol = rel * 8.0;
      Faces faces(tol, 2);
      const uint32_t low = faces.loopEdge(ring_at(c.a0, c.outer, tol, !c.outer));
      const uint32_t high = faces.loopEdge(ring_at(c.a1, c.outer, tol, c.outer));
      const int32_t index =
          faces.face([] { return new VornNurbsSurface(spline, 1e-9, 8.0, true); }, {{low, true}, {high, true}});
      if (!faces.facetFace(index)) {
        ADD_FAILURE() << "the face was given up";
        continue;
      }
      std::unique_ptr<VornSurface> surface(faces.makers[static_cast<size_t>(index)]());
      const VornMeshFace* face = faces.getBuilder(index)->face;
      const chord_deviation::Worst worst = chord_deviation::worst_deviation(
          faces, *surface, static_cast<uint32_t>(face->firstFacet), face->facetCount, tol);
      EXPECT_LE(worst.distance, tol);
      const std::vector<facet_crossings::Fold> folds =
          facet_crossings::folds(faces, std::vector<uint32_t>(faces.facets.count(), 0), 0.01 * tol);
      EXPECT_TRUE(folds.empty()) << folds.size() << " folds";
      // Closed on its loops: every side of a facet is run once each way, but the loops' own
      // sides, run once.
      std::map<std::pair<int32_t, int32_t>, int> directed;
      for (const VornMeshFacet& f : faces.facets) {
        for (int k = 0; k < 3; ++k) ++directed[{f.vertex[k], f.vertex[(k + 1) % 3]}];
      }
      size_t rim = 0;
      for (const auto& e : directed) {
        EXPECT_EQ(e.second, 1);
        if (!directed.count({e.first.second, e.first.first})) ++rim;
      }
      EXPECT_EQ(rim, faces.edges[low]->points.count() + faces.edges[high]->points.count() + 2);
      // The face, not the rest of the torus (chords short of the surface take a little off).
      double area = 0.0;
      test_mesh_volume_area(faces, nullptr, &area);
      const double expected = band_area(c.a0, c.a1, c.outer);
      EXPECT_NEAR(area, expected, 5e-3 * expected);
    }
  }
}
