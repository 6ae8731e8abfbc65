// The exact side of the predicates (their filtered double evaluations are inline in the header):
// the same determinants in floating-point expansions (sums of non-overlapping doubles, smallest
// first), which are exact.
#include "vorn/geom/predicates.h"

#include <cmath>
#include <vector>

namespace {

using Expansion = std::vector<double>;

// An expansion of at most N terms kept on the stack: the orientation test's exact path needs at most
// 16, and is taken often on collinear input (points along parameter sides).
template <size_t N>
struct Small {
  double v[N];
  size_t n = 0;
  void push_back(double x) { v[n++] = x; }
  void reserve(size_t) {}
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  double& operator[](size_t i) { return v[i]; }
  double operator[](size_t i) const { return v[i]; }
  const double* begin() const { return v; }
  const double* end() const { return v + n; }
  double* begin() { return v; }
  double* end() { return v + n; }
};

// a + b = x + y exactly, x the rounded sum.
inline void two_sum(double a, double b, double* x, double* y) {
  *x = a + b;
  const double bv = *x - a;
  const double av = *x - bv;
  *y = (a - av) + (b - bv);
}

// a * b = x + y exactly (the fused multiply-add gives the rounding error of the product).
inline void two_product(double a, double b, double* x, double* y) {
  *x = a * b;
  *y = std::fma(a, b, -*x);
}

// The exact difference a - b as a two-term expansion.
template <class E = Expansion>
E difference(double a, double b) {
  double x, y;
  two_sum(a, -b, &x, &y);
  E e;
  if (y != 0.0) e.push_back(y);
  if (x != 0.0) e.push_back(x);
  return e;
}

// e + b, zero terms dropped.
template <class E>
E grow(const E& e, double b) {
  E out;
  out.reserve(e.size() + 1);
  double q = b;
  for (double x : e) {
    double sum, err;
    two_sum(q, x, &sum, &err);
    if (err != 0.0) out.push_back(err);
    q = sum;
  }
  if (q != 0.0) out.push_back(q);
  return out;
}

template <class E>
E sum(const E& e, const E& f) {
  E out = e;
  for (double x : f) out = grow(out, x);
  return out;
}

template <class E>
E negate(E e) {
  for (double& x : e) x = -x;
  return e;
}

// e * b, zero terms dropped.
template <class E>
E scale(const E& e, double b) {
  E out;
  if (e.empty() || b == 0.0) return out;
  out.reserve(2 * e.size());
  double q, h;
  two_product(e[0], b, &q, &h);
  if (h != 0.0) out.push_back(h);
  for (size_t i = 1; i < e.size(); ++i) {
    double t1, t0, s, h1;
    two_product(e[i], b, &t1, &t0);
    two_sum(q, t0, &s, &h1);
    if (h1 != 0.0) out.push_back(h1);
    double q2, h2;
    two_sum(t1, s, &q2, &h2);
    if (h2 != 0.0) out.push_back(h2);
    q = q2;
  }
  if (q != 0.0) out.push_back(q);
  return out;
}

template <class E>
E product(const E& e, const E& f) {
  E out;
  for (double x : f) out = sum(out, scale(e, x));
  return out;
}

// The sign of an expansion is the sign of its largest term.
template <class E>
double sign_of(const E& e) {
  for (size_t i = e.size(); i-- > 0;) {
    if (e[i] != 0.0) return e[i] > 0.0 ? 1.0 : -1.0;
  }
  return 0.0;
}

}  // namespace

double vorn_orient2d_exact(const double* a, const double* b, const double* c) {
  using E = Small<32>;
  const E left = product(difference<E>(b[0], a[0]), difference<E>(c[1], a[1]));
  const E right = product(difference<E>(b[1], a[1]), difference<E>(c[0], a[0]));
  return sign_of(sum(left, negate(right)));
}

double vorn_incircle_exact(const double* a, const double* b, const double* c, const double* d) {
  const Expansion adx = difference(a[0], d[0]), ady = difference(a[1], d[1]);
  const Expansion bdx = difference(b[0], d[0]), bdy = difference(b[1], d[1]);
  const Expansion cdx = difference(c[0], d[0]), cdy = difference(c[1], d[1]);
  auto lift = [](const Expansion& x, const Expansion& y) { return sum(product(x, x), product(y, y)); };
  auto cross = [](const Expansion& x1, const Expansion& y1, const Expansion& x2, const Expansion& y2) {
    return sum(product(x1, y2), negate(product(y1, x2)));
  };
  const Expansion ta = product(lift(adx, ady), cross(bdx, bdy, cdx, cdy));
  const Expansion tb = product(lift(bdx, bdy), cross(cdx, cdy, adx, ady));
  const Expansion tc = product(lift(cdx, cdy), cross(adx, ady, bdx, bdy));
  return sign_of(sum(sum(ta, tb), tc));
}


double vorn_incircle_near_zero(const double* a, const double* b, const double* c, const double* d, double det) {
  const double adx = a[0] - d[0], ady = a[1] - d[1];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1];
  const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
  const double permanent = alift * (std::fabs(bdx * cdy) + std::fabs(bdy * cdx)) +
                           blift * (std::fabs(cdx * ady) + std::fabs(cdy * adx)) +
                           clift * (std::fabs(adx * bdy) + std::fabs(ady * bdx));
  const double bound = kVornIncircleBound * permanent;
  if (det > bound || -det > bound) return det;
  return vorn_incircle_exact(a, b, c, d);
}
