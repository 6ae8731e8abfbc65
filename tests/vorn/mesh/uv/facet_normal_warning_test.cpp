// The warning about facets whose corner normals point against them: a point on a crease line of
// the surface carries one side's normal, which disagrees with the facets of the other side there
// although they are sound; a surface normal turned against its facets elsewhere is still reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/face_fixture.h"
#include "support/message_capture.h"
#include "vorn/geom/VornNurbsSurface.h"
#include "vorn/geom/VornSurfaceOfLinearExtrusion.h"
#include "vorn/geom/nurbs_create.h"

namespace {

using face_fixture::Faces;
using face_fixture::Pt;
using face_fixture::outline_ring;

const char kWarning[] = "have degenerate facet normals";

// An extrusion whose normal is turned over in the middle of its curve's first span, away from
// every crease line.
class TurnedInsideExtrusion : public VornSurfaceOfLinearExtrusion {
public:
  using VornSurfaceOfLinearExtrusion::VornSurfaceOfLinearExtrusion;
  bool evalNormal(double* out, const double* uv) const override {
    if (!VornSurfaceOfLinearExtrusion::evalNormal(out, uv)) return false;
    if (uv[0] > 0.25 && uv[0] < 0.75) {
      for (int k = 0; k < 3; ++k) out[k] = -out[k];
    }
    return true;
  }
};

}  // namespace

TEST(FacetNormalWarning, ComesForNormalsTurnedAgainstTheFacetsNotForCreases) {
  const std::vector<Pt> outline = {{0, 0, 0}, {20, 0, 0}, {10, 10, 0}, {0, 20, 0}, {0, 0, 0}};
  const double size = 30.0, height = 10.0;
  VornNurbs profile;
  VornVec<double> coordinates;
  for (const Pt& p : outline) {
    for (double c : p) coordinates.append(c);
  }
  ASSERT_TRUE(vorn_mesh_create_polyline(profile, coordinates));
  VornNurbs extruded;
  const double up[3] = {0, 0, 1}, along[3] = {0, 0, height};
  ASSERT_TRUE(vorn_mesh_create_extrusion(extruded, profile, height, up));
  const struct {
    const char* name;
    face_fixture::Maker prism;
    bool warns;
  } rows[] = {
      {"creased extrusion", [&] { return new VornSurfaceOfLinearExtrusion(along, profile); }, false},
      {"creased spline", [&] { return new VornNurbsSurface(extruded, 1e-9, size, true); }, false},
      {"normals turned inside a side", [&] { return new TurnedInsideExtrusion(along, profile); }, true},
  };
  for (const auto& row : rows) {
    for (int sampling : {1, 0}) {
      SCOPED_TRACE(std::string(row.name) + ", sampling " + std::to_string(sampling));
      Faces faces(1e-4 * size, 1);
      faces.options.sampling = sampling;
      const uint32_t bottom = faces.loopEdge(outline_ring(outline, 0.0, false));
      const uint32_t top = faces.loopEdge(outline_ring(outline, height, true));
      const int32_t index = faces.face(row.prism, {{bottom, true}, {top, true}});
      bool faceted = false;
      const std::string messages = capture_messages([&] { faceted = faces.facetFace(index); });
      ASSERT_TRUE(faceted) << messages;
      EXPECT_EQ(messages.find(kWarning) != std::string::npos, row.warns) << messages;
    }
  }
}
