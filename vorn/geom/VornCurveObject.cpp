// VornCurveObject: the shared behaviour of the parametric curve base.
#include "vorn/geom/VornCurveObject.h"

#include <cstdio>

void VornCurveObject::print() const {
  std::printf("CURVE %p\n", static_cast<const void*>(this));
  std::fflush(stdout);
}
