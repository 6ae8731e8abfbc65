// Marks: numbered, nestable mark sets under which graph walks mark and test objects.
#ifndef VORN_CORE_VORN_MARK_H
#define VORN_CORE_VORN_MARK_H

#include <cstdint>

#include "vorn/core/VornManager.h"
#include "vorn/core/VornVec.h"

class VornDesign;
class VornObject;

// The stamps under which an object was last marked, entry n - 1 for set n.
class VornMarkManager : public VornManager {
public:
    uint32_t managerType() const override { return kVornManagerMark; }
    VornVec<uint32_t> stamps;
};

// Nesting deeper than this reports warning 1041.
constexpr uint32_t kVornMarkNestingWarning = 10;

// Set numbers are 1-based; 0 names the set on top of the active stack.
int32_t vorn_mark_begin();
void vorn_mark_end(int32_t set);
void vorn_mark(VornObject* object, int32_t set);
bool vorn_is_marked(VornObject* object, int32_t set);
void vorn_mark_clear(VornDesign* design, int32_t set);
VornMarkManager* vorn_mark_manager(VornObject* object);
// Entries of the active stack, null ones included.
uint32_t vorn_mark_depth();

#endif
