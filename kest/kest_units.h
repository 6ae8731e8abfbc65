// Units of a STEP design: unit ids and quantity kinds attached to unit instances, and the unit,
// uncertainty and value lookups of representations and measures.
#pragma once

#include <cstdint>
#include <vector>

#include "vorn/core/VornManager.h"
#include "vorn/geom/units.h"

class VornDesign;
class VornObject;
class stp_conical_surface;
class stp_measure_with_unit;
class stp_representation;
class stp_representation_context;
class stp_uncertainty_measure_with_unit;

// Unit id and quantity kind of one unit instance, hung in its manager chain (0 = not resolved).
class KestMgrUnit : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    // This class's manager kind, drawn once from the store's serial counter.
    static uint32_t kind();
    VornUnitId unitId = kVornUnitUnknown;
    int32_t quantity = kVornQuantityNone;
};

// The object's unit manager, made (with both fields 0) when it has none; null for a null object.
KestMgrUnit* kest_unit_mgr_make(VornObject* object);
// Unit id / quantity kind recorded on a unit instance; 0 without one. Never makes a manager.
VornUnitId kest_unit_id(const VornObject* unit);
int32_t kest_unit_kind(const VornObject* unit);
// The same for the entity held by a select value (a `unit` select); 0 when it holds none.
VornUnitId kest_select_unit_id(VornObject* value);
int32_t kest_select_unit_kind(VornObject* value);

// Attaches a unit id and quantity kind to every unit instance of the design (null: nothing).
// Run once after reading, before any shape is meshed. Returns the first geometric context that
// assigns units but no plane angle unit (its angles are then read in the defaults: circle and
// ellipse trim parameters in degrees, other angles in radians); null when there is none.
VornObject* kest_resolve_units(VornDesign* design);

// The element (a `unit` select value) of the context's units whose quantity kind is `kind`; null
// when the context assigns no such unit.
VornObject* kest_context_unit(stp_representation_context* context, int32_t kind);
// The unit id of that element for the representation's context; 0 when none.
VornUnitId kest_rep_unit(stp_representation* representation, int32_t kind);
// The element itself for the representation's context (kest_context_unit); null when none.
VornObject* kest_rep_unit_element(stp_representation* representation, int32_t kind);
// The first conversion-based unit of the representation's context that has no conversion factor
// (written $): it resolves to no unit, so names why a quantity's unit is unknown; null when none.
VornObject* kest_rep_unit_without_factor(stp_representation* representation);
VornUnitId kest_rep_angle_unit(stp_representation* representation);
// The units (`unit` select values) of the representation's context whose quantity kind is `kind`,
// in set order, when two of them are different units (centimetre beside millimetre): the lookups
// answer the first, and the others say the file meant something else. Empty when they agree.
std::vector<VornObject*> kest_rep_units_disagreeing(stp_representation* representation, int32_t kind);

// The first uncertainty of the context whose value is a length measure, or null.
stp_uncertainty_measure_with_unit* kest_context_uncertainty(stp_representation_context* context);
// That uncertainty in the context's length unit; 1e-8 when there is none or it cannot be converted.
double kest_context_length_uncertainty(stp_representation_context* context);
// The representation's length uncertainty, lowered to the limit its meshes set (see below).
double kest_rep_uncertainty(stp_representation* representation);
// The uncertainty as the file declares it: how far a vertex may lie from the curves it bounds, so the
// distance within which a point is taken to be on a curve.
double kest_rep_declared_uncertainty(stp_representation* representation);
// Works the declared uncertainty out once and keeps it on the representation's context for the calls
// that follow (while no file read lacked an instance, whose notes a kept answer would drop). It adds
// to the context's managers: call it before other threads read them, as a mesh does before its jobs.
void kest_rep_keep_declared_uncertainty(stp_representation* representation);
// Caps the uncertainty used for the representation's geometry: a file may declare an uncertainty that
// is coarse against its part (1 mm on a 100 mm part), which would merge distinct points, close arcs
// into circles and straighten edges. The lowest limit given stays.
void kest_rep_limit_uncertainty(stp_representation* representation, double limit);

// True when a measure-value select currently holds its length_measure alternative.
bool kest_is_length_measure(VornObject* value);

// The measure's value in `unit` (0 or 1: as stored); DBL_MIN when absent or not convertible.
double kest_measure_value(stp_measure_with_unit* measure, VornUnitId unit);
// The cone's semi-angle, stored in the plane-angle unit of the representation's context (radian
// when it has none), in `unit`; DBL_MIN when unset or not convertible.
double kest_cone_semi_angle(stp_conical_surface* cone, stp_representation* representation, VornUnitId unit);
