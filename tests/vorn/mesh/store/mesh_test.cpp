// The mesh store: defaults, facets and normals, bounding box, copy under a transform, clear,
// property lists, the recursive lock and the edge preparation's tolerance.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

#include "vorn/geom/VornCurveImpl.h"
#include "vorn/geom/points.h"
#include "vorn/mesh/store/VornMesh.h"
#include "vorn/mesh/store/VornMeshFaceBuilder.h"

namespace {

// Axis-aligned box [0, sx] x [0, sy] x [0, sz] of 12 outward-facing triangles, one face per side.
void fill_box(VornMesh* mesh, double sx, double sy, double sz) {
  // Bits 0, 1 and 2 of i pick the far side in x, y and z, so vertex 5 is (sx, 0, sz). The quads
  // below use these numbers as absolute indices, so the mesh must have no vertices yet.
  for (int i = 0; i < 8; ++i) {
    const double p[3] = {(i & 1) ? sx : 0.0, (i & 2) ? sy : 0.0, (i & 4) ? sz : 0.0};
    mesh->addVertex(p);
  }
  // Quads counter-clockwise seen from outside.
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    VornMeshFace* face = mesh->addFace();
    // Read before the two facets are appended, so that face i owns facets 2i and 2i + 1. The tests
    // rely on this when they look up a facet's side as f / 2.
    face->firstFacet = static_cast<int32_t>(mesh->getFacetCount());
    face->facetCount = 2;
    // Splitting along the diagonal from q[0] to q[2] keeps the quad's turn in both halves: {0, 2,
    // 3, 1} gives 0-2-3 and 0-3-1, both facing -z.
    const int t[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
    for (const auto& c : t) {
      VornMeshFacet* f = mesh->addFacet(nullptr);
      for (int k = 0; k < 3; ++k) f->vertex[k] = c[k];
    }
  }
}

// The outward normals in the order of fill_box's quads: facet f belongs to row f / 2, so facets 2
// and 3 face +z.
const double kOutward[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};

// A property that carries a number to recognise it by. With copies false its clone is null, which
// is how a property declines to be copied along with its list.
struct Tag : VornProperty {
  explicit Tag(int v, bool copies) : value(v), copies(copies) {}
  int propertyType() const override { return 1; }
  VornProperty* clone() const override { return copies ? new Tag(value, true) : nullptr; }
  int value;
  bool copies;
};

// Reads the values from the head on. The cast is unchecked, so the list may hold nothing but Tag
// objects.
std::vector<int> tags(const VornPropertyList& list) {
  std::vector<int> out;
  for (const VornProperty* p = list; p; p = p->next) out.push_back(static_cast<const Tag*>(p)->value);
  return out;
}

}  // namespace

TEST(Mesh, NewMeshDefaults) {
  VornMesh mesh;
  EXPECT_EQ(mesh.getVertexCount(), 0u);
  EXPECT_EQ(mesh.getFacetCount(), 0u);
  EXPECT_EQ(mesh.getFaceCount(), 0u);
  // Filled with 7 so that the zeros below prove getVertex wrote them for an index that does not
  // exist.
  double p[3] = {7, 7, 7};
  mesh.getVertex(p, 0);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[2], 0.0);
  EXPECT_FALSE(vorn_box3_is_set(mesh.box));
  EXPECT_EQ(mesh.flags, 2);
  EXPECT_EQ(mesh.state, 1);
  EXPECT_EQ(mesh.defaultColour, 0xff000000u);
  const VornMeshOptions& o = mesh.options;
  EXPECT_EQ(o.uncertainty, 1e-8);
  EXPECT_EQ(o.tolerance, 0.0);
  EXPECT_EQ(o.relativeTolerance, 0.002);
  EXPECT_EQ(o.normalCosine, 0.995);
  EXPECT_EQ(o.keepFaceSurface, 1);
  EXPECT_EQ(o.angleUnit, 21);
  EXPECT_EQ(o.algorithm, 0);

  int32_t index = 5;
  // A new facet has no corners yet: -1 marks each vertex and normal index as not set, and the
  // caller fills them in.
  const VornMeshFacet* f = mesh.addFacet(&index);
  EXPECT_EQ(index, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(f->vertex[k], -1);
    EXPECT_EQ(f->normal[k], -1);
  }
  VornMeshFace* face = mesh.addFace();
  EXPECT_EQ(face->firstFacet, -1);
  EXPECT_EQ(face->colour, 0xff000000u);
  // Face 0 exists but has no data and face 1 does not exist; both answer null, so a null here does
  // not tell the two apart.
  EXPECT_EQ(mesh.getFaceData(0), nullptr);
  EXPECT_EQ(mesh.getFaceData(1), nullptr);
  EXPECT_EQ(mesh.getFaceBuilderOfFace(3), nullptr);
}

TEST(Mesh, FacetNormalsAndBoundingBox) {
  VornMesh mesh;
  fill_box(&mesh, 2, 3, 4);
  ASSERT_EQ(mesh.getFacetCount(), 12u);
  for (int32_t f = 0; f < 12; ++f) {
    double n[3];
    ASSERT_EQ(mesh.getFacetNormal(n, f), 1) << f;
    // Compared exactly: on an axis-aligned box two components of each cross product are zero and
    // the third normalises to 1 or -1. A negative zero compares equal to 0.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(n[k], kOutward[f / 2][k]) << "facet " << f;
  }
  // Index 12 is one past the last facet. The ones show that a failed call still overwrites the
  // output with zeros instead of leaving old values in it.
  double n[3] = {1, 1, 1};
  EXPECT_EQ(mesh.getFacetNormal(n, 12), 0);
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(mesh.getFacetNormal(n, -1), 0);

  VornBox3 box;
  mesh.getBoundingBox(&box, nullptr);
  EXPECT_EQ(box.xmin, 0.0);
  EXPECT_EQ(box.ymin, 0.0);
  EXPECT_EQ(box.zmin, 0.0);
  EXPECT_EQ(box.xmax, 2.0);
  EXPECT_EQ(box.ymax, 3.0);
  EXPECT_EQ(box.zmax, 4.0);

  // The box of transformed points, not a transformed box: a 45 degree turn of a 2 x 3 block.
  VornTransform turn;
  const double z[3] = {0, 0, 1};
  vorn_transform_rotation(&turn, z, 45, kVornUnitDegree);
  VornBox3 turned;
  mesh.getBoundingBox(&turned, &turn);
  const double h = std::sqrt(0.5);
  // The turn takes (x, y) to ((x - y)h, (x + y)h): corner (0, 3) gives the least x, -3h, corner
  // (2, 0) the greatest, 2h, and corner (2, 3) the greatest y, 5h.
  EXPECT_NEAR(turned.xmin, -3 * h, 1e-14);
  EXPECT_NEAR(turned.xmax, 2 * h, 1e-14);
  EXPECT_NEAR(turned.ymax, 5 * h, 1e-14);
  EXPECT_NEAR(turned.ymin, 0.0, 1e-14);
}

TEST(Mesh, DegenerateAndOutOfRangeFacets) {
  VornMesh mesh;
  const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
  for (const auto& p : pts) mesh.addVertex(p);
  struct Case {
    int32_t a, b, c;
    int result;
    double nz;
  } const cases[] = {
      {0, 1, 3, 1, 1.0},   // counter-clockwise: +z
      {0, 3, 1, 1, -1.0},  // clockwise: -z
      {0, 1, 2, 0, 0.0},   // collinear
      {0, 1, 4, 0, 0.0},   // corner out of range
      {-1, 1, 3, 0, 0.0},
  };
  for (const Case& c : cases) {
    // The facet is never added to the mesh: getFacetNormalFor takes only its vertex indices and
    // looks them up among the mesh's four points, so index 4 is the first one out of range.
    VornMeshFacet facet = {{c.a, c.b, c.c}, {-1, -1, -1}};
    double n[3] = {5, 5, 5};
    EXPECT_EQ(mesh.getFacetNormalFor(n, &facet), c.result) << c.a << c.b << c.c;
    EXPECT_EQ(n[2], c.nz);
  }
  double n[3] = {5, 5, 5};
  EXPECT_EQ(mesh.getFacetNormalFor(n, nullptr), 0);
  EXPECT_EQ(n[0], 0.0);
}

TEST(Mesh, CopyFromUnderRotationAndScale) {
  VornMesh source;
  fill_box(&source, 1, 2, 3);
  const double up[3] = {0, 0, 1};
  source.addNormal(up);
  source.flags = 3;
  source.defaultColour = 0xff112233u;
  source.faces[0]->colour = 0xff00ff00u;
  // Set to a non-null pointer so that the null found in the copy shows that face data is left
  // behind, not merely absent.
  source.faces[0]->data = &source;
  vorn_property_list_push(&source.faces[0]->properties, new Tag(1, false));
  vorn_property_list_push(&source.faces[0]->properties, new Tag(2, true));

  VornTransform turn;
  const double x[3] = {1, 0, 0};
  vorn_transform_rotation(&turn, x, 90, kVornUnitDegree);
  VornMesh copy;
  copy.copyFrom(&source, &turn);

  ASSERT_EQ(copy.getVertexCount(), source.getVertexCount());
  for (int32_t i = 0; i < 8; ++i) {
    double p[3], q[3];
    source.getVertex(p, i);
    copy.getVertex(q, i);
    // The quarter turn takes (x, y, z) to (x, -z, y). Exact comparison needs a matrix of exact
    // zeros and ones: with a cosine of about 6e-17 the corner with y = 2 and z = 0 would not land
    // on 0.
    EXPECT_EQ(q[0], p[0]);
    EXPECT_EQ(q[1], -p[2]);
    EXPECT_EQ(q[2], p[1]);
  }
  double n[3];
  copy.getNormal(n, 0);
  EXPECT_EQ(n[1], -1.0);  // normals turn with the mesh
  ASSERT_EQ(copy.getFacetCount(), 12u);
  for (int32_t f = 0; f < 12; ++f) {
    double before[3], after[3], expected[3];
    source.getFacetNormal(before, f);
    copy.getFacetNormal(after, f);
    vorn_transform_apply_dir(expected, &turn, before);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], expected[k], 1e-15) << "facet " << f;
  }
  ASSERT_EQ(copy.getFaceCount(), 6u);
  // Facet ranges carry over unchanged because facets are copied in order: the sixth face starts at
  // 2 * 5 = 10.
  EXPECT_EQ(copy.faces[5]->firstFacet, 10);
  EXPECT_EQ(copy.faces[5]->facetCount, 2u);
  EXPECT_EQ(copy.faces[0]->colour, 0xff00ff00u);
  EXPECT_EQ(copy.faces[0]->data, nullptr);
  EXPECT_EQ(tags(copy.faces[0]->properties), std::vector<int>{2});  // only cloneable properties
  EXPECT_EQ(copy.flags, 3);
  EXPECT_EQ(copy.defaultColour, 0xff112233u);

  // A scaled copy scales the stored normals; facet normals from the vertices are unit again.
  VornTransform scale;
  vorn_transform_scale(&scale, nullptr, 25.4);
  VornMesh scaled;
  scaled.copyFrom(&source, &scale);
  scaled.getNormal(n, 0);
  // The stored normal (0, 0, 1) comes out 25.4 long, so whoever reads normals from a scaled copy
  // cannot count on unit length.
  EXPECT_EQ(n[2], 25.4);
  scaled.getFacetNormal(n, 2);
  EXPECT_EQ(n[2], 1.0);
  VornBox3 box;
  scaled.getBoundingBox(&box, nullptr);
  EXPECT_NEAR(box.zmax, 3 * 25.4, 1e-12);

  // A null source leaves an empty mesh with an unset box.
  scaled.box = box;
  // The box was set just before, so finding it unset afterwards shows that copying from null
  // resets it along with the arrays.
  scaled.copyFrom(nullptr, nullptr);
  EXPECT_EQ(scaled.getVertexCount(), 0u);
  EXPECT_EQ(scaled.getFacetCount(), 0u);
  EXPECT_EQ(scaled.getFaceCount(), 0u);
  EXPECT_FALSE(vorn_box3_is_set(scaled.box));
}

TEST(Mesh, ClearFreesEdgesCurvesBuildersAndProperties) {
  // Counts its living instances in the test's own variable, so a curve that clear() leaves behind
  // keeps the count above 0 and one destroyed twice takes it below.
  struct Curve : VornCurveImpl {
    explicit Curve(int* live) : live(live) { ++*live; }
    ~Curve() override { --*live; }
    bool eval(double*, double) const override { return false; }
    bool addToBox(VornBox3*) const override { return false; }
    int sampleParams(VornVec<double>*, double, int) const override { return 0; }
    double closestParam(const double*, double) const override { return DBL_MIN; }
    int* live;
  };
  int live = 0;
  VornMesh mesh;
  fill_box(&mesh, 1, 1, 1);
  for (int i = 0; i < 3; ++i) {
    VornMeshEdge* edge = new VornMeshEdge();
    edge->curve = new Curve(&live);
    edge->points.append(1);
    // From here the mesh owns the edge and, through it, the curve: the test deletes neither and
    // expects clear() to.
    mesh.edges.append(edge);
  }
  mesh.builders.append(new VornMeshFaceBuilder(&mesh, mesh.faces[0], 0));
  vorn_property_list_push(&mesh.properties, new Tag(1, true));
  mesh.setEdgeColour(7u, 1);
  mesh.setEdgeColour(7u, 3);  // out of range: ignored
  mesh.setEdgeReal(0.5, 2);
  EXPECT_EQ(mesh.edges[1]->colour, 7u);
  EXPECT_EQ(mesh.edges[2]->styleValue, 0.5);
  // The builder was made for face 0 and is the only one, so looking it up by face and by its own
  // index must give the same object.
  EXPECT_EQ(mesh.getFaceBuilderOfFace(0), mesh.getBuilder(0));
  EXPECT_EQ(live, 3);

  mesh.options.tolerance = 0.25;
  mesh.clear();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(mesh.edges.count(), 0u);
  EXPECT_EQ(mesh.getBuilderCount(), 0u);
  EXPECT_EQ(mesh.properties, nullptr);
  EXPECT_EQ(mesh.getFacetCount(), 0u);
  EXPECT_EQ(mesh.options.tolerance, 0.25);  // options stay
}

// A new mesh takes the output arrays an ended mesh of the thread left: it must start empty and
// number its vertices, normals and facets from 0, whether the other mesh was deleted or cleared.
TEST(Mesh, NewMeshAfterAnEndedOneStartsEmpty) {
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "cleared");
    VornMesh* old = new VornMesh();
    fill_box(old, 2, 2, 2);
    const double n[3] = {0, 0, 1};
    // Together with the 3000 vertices below this leaves large used arrays behind, so a count or a
    // number carried over into the next mesh would show.
    for (int i = 0; i < 5000; ++i) old->addNormal(n);
    for (int i = 0; i < 3000; ++i) old->addVertex(n);
    if (deleted) {
      delete old;
    } else {
      old->clear();
      EXPECT_EQ(old->getVertexCount(), 0u);
      EXPECT_EQ(old->normals.count(), 0u);
    }
    // In the cleared case the old mesh is still alive here and is deleted only after the checks,
    // so the new mesh is filled while both exist.
    VornMesh mesh;
    EXPECT_EQ(mesh.getVertexCount(), 0u);
    EXPECT_EQ(mesh.normals.count(), 0u);
    EXPECT_EQ(mesh.getFacetCount(), 0u);
    fill_box(&mesh, 1, 1, 1);
    EXPECT_EQ(mesh.getVertexCount(), 8u);
    EXPECT_EQ(mesh.getFacetCount(), 12u);
    EXPECT_EQ(mesh.addNormal(n), 0);
    VornBox3 box;
    vorn_box3_unset(&box);
    mesh.getBoundingBox(&box, nullptr);
    // The old box reached 2 in x, so a vertex left over from it would make this 2 instead of 1.
    EXPECT_EQ(box.xmax, 1.0);
    if (!deleted) delete old;
  }
}

TEST(Mesh, RecursiveLockAndConcurrentAppends) {
  VornMesh mesh;
  mesh.lock();
  mesh.lock();  // re-entry by the holder
  const double p[3] = {1, 2, 3};
  EXPECT_EQ(mesh.addVertex(p), 0);  // a locked accessor inside the held lock
  mesh.unlock();
  mesh.unlock();

  // Two writers each append whole triangles under one lock: facets always refer to their own
  // three consecutive vertices.
  auto writer = [&mesh](double z) {
    for (int i = 0; i < 2000; ++i) {
      // Held across all four appends. The unlocked variants take no lock themselves, so without
      // this the other writer could slip a vertex between a and b, and v + 1 would not be b.
      mesh.lock();
      const double a[3] = {0, 0, z}, b[3] = {1, 0, z}, c[3] = {0, 1, z};
      const int32_t v = mesh.addVertexUnlocked(a);
      mesh.addVertexUnlocked(b);
      mesh.addVertexUnlocked(c);
      // The pointer leads into the mesh's facet array, so the corners are written before
      // unlocking: an append by the other thread could move the array.
      VornMeshFacet* f = mesh.addFacetUnlocked(nullptr);
      f->vertex[0] = v, f->vertex[1] = v + 1, f->vertex[2] = v + 2;
      mesh.unlock();
    }
  };
  std::thread t1(writer, 1.0), t2(writer, 2.0);
  t1.join();
  t2.join();
  ASSERT_EQ(mesh.getFacetCount(), 4000u);
  for (const VornMeshFacet& f : mesh.facets) {
    // Vertices are stored as flat triples, so + 2 is the z of the corner. Each writer uses its own
    // z, 1 or 2, and a triangle mixed from both would show two values.
    const double z = mesh.vertices[3 * f.vertex[0] + 2];
    EXPECT_EQ(mesh.vertices[3 * f.vertex[2] + 2], z);
    EXPECT_EQ(f.vertex[1], f.vertex[0] + 1);
  }
}

TEST(Mesh, RenderPrepDerivesToleranceOnce) {
  // A mesh whose edge curves are straight segments along x of the given lengths.
  struct Segment : VornCurveImpl {
    explicit Segment(double length) : length(length) {}
    bool eval(double* out, double t) const override {
      out[0] = t * length, out[1] = out[2] = 0;
      return true;
    }
    bool addToBox(VornBox3* box) const override {
      vorn_box3_add_xyz(box, 0, 0, 0);
      vorn_box3_add_xyz(box, length, 0, 0);
      return true;
    }
    int sampleParams(VornVec<double>* params, double, int) const override {
      params->append(0.0);
      params->append(1.0);
      return 1;
    }
    double closestParam(const double*, double) const override { return DBL_MIN; }
    double length;
  };
  // Supplies the curves through makeEdgeCurve and counts every call, failed ones included. The
  // lengths are 10 for edge 0 and 30 for edge 2, so the edges' box ends at x = 30.
  struct SegmentMesh : VornMesh {
    int makeEdgeCurve(VornMeshEdge* edge, int32_t index, int32_t) override {
      ++made;
      if (index == 1) return 0;  // the second edge fails
      edge->curve = new Segment(10.0 * (index + 1));
      return 1;
    }
    int made = 0;
  };

  // A tolerance of 0 asks for one derived from the box: 30 * 0.002 = 0.06. The uncertainty may not
  // exceed the resulting tolerance, so in the last row 1.0 drops to 0.06, while 1e-8 stays.
  struct Case {
    double tolerance, relative, uncertainty, expected, expectedUncertainty;
  } const cases[] = {
      {0.0, 0.002, 1e-8, 30.0 * 0.002, 1e-8},  // derived from the box of the edges
      {0.5, 0.002, 1e-8, 0.5, 1e-8},           // given
      {1e-9, 0.002, 1e-6, 1e-9, 1e-9},         // kept: a coarse uncertainty is lowered to it instead
      {0.0, 0.002, 1.0, 30.0 * 0.002, 30.0 * 0.002},
  };
  // A subclass may make the curves before preparing (to measure them): each is made once all the same.
  for (const bool curvesFirst : {false, true}) {
    for (const Case& c : cases) {
      SegmentMesh mesh;
      mesh.addFace();
      for (int i = 0; i < 3; ++i) mesh.edges.append(new VornMeshEdge());
      mesh.options.tolerance = c.tolerance;
      mesh.options.relativeTolerance = c.relative;
      mesh.options.uncertainty = c.uncertainty;
      if (curvesFirst) {
        EXPECT_EQ(mesh.makeEdgeCurves(), 0);
        // The second call still answers 0 for the failed edge but makes nothing anew; the count of
        // 3 below covers both calls and renderPrep.
        EXPECT_EQ(mesh.makeEdgeCurves(), 0);
      }
      EXPECT_EQ(mesh.renderPrep(), 0);  // one edge failed
      // One attempt per edge. The failed edge has no curve to show that it was tried, so its
      // failed flag has to be what keeps it from being tried again.
      EXPECT_EQ(mesh.made, 3);
      EXPECT_EQ(mesh.edges[1]->failed, 1);
      EXPECT_EQ(mesh.edges[2]->failed, 0);
      EXPECT_EQ(mesh.box.xmax, 30.0);
      EXPECT_NEAR(mesh.options.tolerance, c.expected, 1e-15);
      EXPECT_NEAR(mesh.options.uncertainty, c.expectedUncertainty, 1e-15);
      EXPECT_EQ(mesh.renderCount, 1);
      // A repeated call gives the first call's result again and leaves renderCount at 1, so
      // callers may call it without checking first.
      EXPECT_EQ(mesh.renderPrep(), 0);  // only once
      EXPECT_EQ(mesh.renderCount, 1);
    }
  }
  VornMesh empty;
  // With no edges there is no box to derive a tolerance from: preparation succeeds and the
  // tolerance stays 0.
  EXPECT_EQ(empty.renderPrep(), 1);
  EXPECT_EQ(empty.options.tolerance, 0.0);
}

TEST(PropertyList, PushRemoveCopyAndTypeNumbers) {
  VornPropertyList list;
  vorn_property_list_init(&list);
  Tag* one = new Tag(1, true);
  EXPECT_EQ(vorn_property_list_push(&list, one), nullptr);
  vorn_property_list_push(&list, new Tag(2, false));
  Tag* three = new Tag(3, true);
  EXPECT_NE(vorn_property_list_push(&list, three), nullptr);
  // Each push goes to the front, so the list reads in the reverse of the order of pushing.
  EXPECT_EQ(tags(list), (std::vector<int>{3, 2, 1}));

  VornPropertyList copy = nullptr;
  vorn_property_list_push(&copy, new Tag(9, true));
  // Copying replaces what the target held: tag 9 is gone afterwards.
  vorn_property_list_copy(&copy, &list);
  EXPECT_EQ(tags(copy), (std::vector<int>{3, 1}));  // source order, uncloneable skipped
  vorn_property_list_copy(&copy, &copy);            // copying a list onto itself keeps it
  EXPECT_EQ(tags(copy), (std::vector<int>{3, 1}));

  // Lives on the stack, so removing a property that is not in the list must not delete it.
  Tag stranger(7, true);
  vorn_property_list_remove(&list, &stranger);  // not in the list: nothing
  vorn_property_list_remove(&list, one);
  EXPECT_EQ(tags(list), (std::vector<int>{3, 2}));
  vorn_property_list_free(&list);
  vorn_property_list_free(&copy);
  EXPECT_EQ(list, nullptr);

  const int a = vorn_property_new_type_id();
  // Compared with the previous number, not with a fixed one, because other code in the process may
  // have taken numbers before.
  EXPECT_EQ(vorn_property_new_type_id(), a + 1);
  const int k = vorn_mesh_new_kind();
  EXPECT_EQ(vorn_mesh_new_kind(), k + 1);
}
