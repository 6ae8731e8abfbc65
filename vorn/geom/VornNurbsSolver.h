// VornNurbsSolver: maps points to (u, v) on a spline surface through a lazily refined tree of
// parameter patches, each approximated by a plane, with a tangent-plane walk and a branch-and-bound
// nearest-point fallback. The tree grows during solves: one thread at a time, one solver per job.
#pragma once

#include <cstdint>
#include <memory>

#include "vorn/geom/VornBox.h"
#include "vorn/geom/VornNurbs.h"
#include "vorn/geom/VornSurface.h"
#include "vorn/geom/rect_memo.h"

struct VornNurbsPatchMemo;

class VornNurbsSolver : public VornSurfaceSolver {
public:
  // Split states of a node.
  enum : int32_t { kNotSplit = 0, kSplitU = 3, kSplitV = 12, kInvalid = 15 };
  // Answers of the spline search.
  enum SearchResult { kSearchFailed = 0, kFound = 1, kNotWithinTolerance = 2, kIterationLimit = 3 };

  struct Node {
    Node() = default;
    // Copies a node without children (as the patch memo keeps them).
    Node(const Node&) = default;
    Node& operator=(const Node&) = delete;
    ~Node();
    double ulo = 0, vlo = 0, uhi = 0, vhi = 0;
    VornBox3 box;
    Node* left = nullptr;
    Node* right = nullptr;
    int32_t split = kNotSplit;
    // The solve in which a descent last found nothing below the node; any other solve (the solver's
    // current one included when it differs) sees the node active. A stamp instead of a flag lets
    // every solve start with the whole tree active without walking it.
    uint32_t inactiveIn = 0;
    // 0: no plane; else the origin corner's sides: 1 or 2 (u side) plus 4 or 8 (v side).
    int32_t planeFlags = 0;
    bool flat = false;
    // The diagonals of the control-point boxes of the sides at ulo and at vlo, where a split made
    // the node (its piece's first column and first row are those sides' control points, bit for
    // bit); negative where not known.
    double uLowSide = -1.0;
    double vLowSide = -1.0;
    // The same at uhi and vhi, handed down by the split that made the node: the side it shares with
    // its sibling (the sibling's low side) and the one it shares with its parent.
    double uHighSide = -1.0;
    double vHighSide = -1.0;
    double n[3] = {0, 0, 0};
    double origin[3] = {0, 0, 0};
    double e1[3] = {0, 0, 0};
    double e2[3] = {0, 0, 0};
  };

  // spline is not owned (the surface keeps it); size is the reference length of relative tests.
  // memo, when given for the same spline, is shared with the surface's other solvers.
  VornNurbsSolver(const VornNurbs& spline, double tolerance, double size,
                  std::shared_ptr<VornNurbsPatchMemo> memo = nullptr);
  ~VornNurbsSolver() override;

  bool solve(double* uv, double* dist, const double* point) override;
  // On success dist is 0 when a point within the tolerance was found; otherwise it is the closest
  // distance found, a warning is reported (or counted in the thread's VornSolveMissTally) and
  // lastMetTolerance() answers false. The tolerance used
  // for later points never changes. A start (a neighbour's answer, as along a loop) is tried first
  // by solveNear; the tree is searched only where that finds nothing.
  bool solveFrom(double* uv, double* dist, const double* point, const double* start) override;
  // Gauss-Newton steps on the surface from start, taken only when they reach within the tolerance of
  // the point, polished as a tree search's answer is: then uv is the surface point nearest it, as the
  // tree finds it. Never splits the tree.
  bool solveNear(double* uv, const double* point, const double* start) const;
  bool lastMetTolerance() const override { return met; }
  bool hasTree() const { return root != nullptr; }

  double tolerance;
  Node* root = nullptr;
  VornNurbs spline;
  double size;
  bool met = true;
  // Numbers the solves, from 1; a node is active in a solve unless it was stamped with its number.
  uint32_t solveStamp = 1;

  // A solve on a sound surface splits a few dozen patches at most: one path down to the tolerance.
  // One on a surface that bulges far beyond the part (a control point a billion times its size
  // away) splits on every branch down to the depth bound and would not end: past this many fresh
  // splits the solve fails.
  uint32_t splitsPerSolve = 1u << 12;
  // Bounds the tree's memory (some 400 MB) over all solves, far above what sound faces need; the
  // solves that would split past it fail.
  uint32_t maxSplits = 1u << 20;

  bool isActive(const Node* node) const { return node->inactiveIn != solveStamp; }
  void deactivate(Node* node) const { node->inactiveIn = solveStamp; }

  // Solves that ended on a point off the surface through settleOff instead of searching the tree.
  uint32_t settledOff = 0;

  // Whether solveFrom tries solveNear first; cleared by tests to compare with the tree's answers.
  bool nearFirst = true;

  // Exposed for tests: the spline search's answer for a point from a start (u, v).
  SearchResult searchSpline(double* uv, double* dist, const double* point, const double* start);

private:
  struct Record {
    double uv[2];
    double n[3];
    double foot[3];
    double h;
  };
  Node* buildNode(const VornNurbs& patch, double tol);
  // The node of the patch over [ua, ub] x [va, vb] at tol, with its low sides; null when the spline
  // cannot be trimmed to it.
  Node* patchNode(double ua, double ub, double va, double vb, double tol);
  // The diagonal of the control-point box of the spline trimmed to [ua, ub] x [va, vb]; false when
  // the trim fails.
  bool trimmedDiagonal(double ua, double ub, double va, double vb, double* diagonal);
  bool splitNode(Node* node, double tol);
  // Keeps in node the diagonals of its low sides, from piece, the spline trimmed to the node.
  static void keepLowSides(Node* node, const VornNurbs& piece);
  bool mapThroughPlane(const Node* node, const double* x, double* uv) const;
  // The parameters of the point of the node's plane patch (the parallelogram its corners span)
  // nearest x.
  bool nearestOnPlane(const Node* node, const double* x, double* uv) const;
  bool makeRecord(Record* r, double u, double v, const double* x) const;
  Node* descend(Node* node, Record* r, const double* x, double tol, int depth);
  bool nearest(Node* node, const double* x, double tol, double* bestUV, double* bestDist, int depth);
  bool curveSearch(const VornNurbs& curve, double a, const double* x, double tol, double* out) const;
  bool degenerate(double ua, double va, double ub, double vb, double s);
  bool newtonFinish(double* u, double* v, const double* x, double tol) const;
  void newtonPolish(double* u, double* v, const double* x) const;
  // For a point farther from the surface than the tolerance: moves (u, v) to the surface point nearest
  // x when steps from it settle there (inside the domain, or on a side x lies beyond); dist is then
  // that point's distance.
  bool settleOff(double* u, double* v, const double* x, double* dist) const;
  // settleOff from `from`, taken only for a point near the surface for its size ref: then uv and dist
  // are the answer.
  bool settleNearby(double* uv, double* dist, const double* x, const double* from, double ref);
  bool gaussNewtonStep(const double* su, const double* sv, const double* r, double* u, double* v) const;

  // near: try solveNear from start before the tree.
  SearchResult searchTree(double* uv, double* dist, const double* point, const double* start, bool near);
  SearchResult searchFrom(double* uv, double* dist, const double* point, const double* start, bool near);

  VornNurbs scratch_;
  std::shared_ptr<VornNurbsPatchMemo> memo_;
  // Patches split so far, in all solves and in the current one; set when a split was refused for
  // going past either bound.
  uint32_t splits_ = 0;
  uint32_t freshSplits_ = 0;
  bool outOfSplits_ = false;
  // Reported once: a caller may go on solving other points.
  bool warnedOutOfSplits_ = false;
};

// What the solvers of one surface learn about its patches: a face faceted again (its vertices solved
// more finely, another attempt) walks the same patches, and trimming the spline to them is most of
// a solve's work. Nodes are kept as built (children and solve marks not yet set). Bound to one
// spline record, and so used by one thread at a time as the record is.
struct VornNurbsPatchMemo {
  explicit VornNurbsPatchMemo(const VornNurbs& s) : spline(s) {}
  // Keeps the record alive: the memo answers for this spline only.
  VornNurbs spline;
  // Some 40 MB of nodes at most, a third of that of diagonals.
  VornRectMemo<VornNurbsSolver::Node> nodes{1u << 17};
  VornRectMemo<double> diagonals{1u << 17};
};
