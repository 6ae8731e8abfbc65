// Free functions over a curve slot (the address of an owning VornCurveImpl pointer).
#include "vorn/geom/VornCurveImpl.h"

void vorn_curve_free(VornCurveImpl** slot) {
  if (!slot) return;
  delete *slot;
  *slot = nullptr;
}

// The slot is cleared as well: a deleted curve left in its slot was deleted a second time by the
// slot's owner.
void vorn_curve_delete(VornCurveImpl** slot) { vorn_curve_free(slot); }

bool vorn_curve_reverse(VornCurveImpl** slot) {
  if (!slot || !*slot) return false;
  (*slot)->sense = !(*slot)->sense;
  return (*slot)->reverse();
}

int vorn_curve_eval(VornCurveImpl* const* slot, double* out, double t) {
  if (!slot || !*slot) return 0;
  return (*slot)->eval(out, t) ? 1 : 0;
}

int vorn_curve_add_to_box(VornCurveImpl* const* slot, VornBox3* box) {
  if (!slot || !*slot) return 0;
  return (*slot)->addToBox(box) ? 1 : 0;
}

int vorn_curve_sample(VornCurveImpl* const* slot, VornVec<double>* params, double tol, int count) {
  if (!slot || !*slot) return 0;
  return (*slot)->sampleParams(params, tol, count);
}
