// Unit resolution of STEP designs and the unit, uncertainty and value lookups built on it.
#include "kest/kest_units.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kest/kest_access.h"
#include "merlo/classes/core/SetOfstp_derived_unit_element.h"
#include "merlo/classes/core/SetOfstp_uncertainty_measure_with_unit.h"
#include "merlo/classes/core/SetOfstp_unit.h"
#include "merlo/classes/core/stp_conical_surface.h"
#include "merlo/classes/core/stp_context_dependent_unit.h"
#include "merlo/classes/core/stp_conversion_based_unit.h"
#include "merlo/classes/core/stp_derived_unit.h"
#include "merlo/classes/core/stp_derived_unit_element.h"
#include "merlo/classes/core/stp_global_uncertainty_assigned_context.h"
#include "merlo/classes/core/stp_global_unit_assigned_context.h"
#include "merlo/classes/core/stp_measure_value.h"
#include "merlo/classes/core/stp_measure_with_unit.h"
#include "merlo/classes/core/stp_ratio_unit.h"
#include "merlo/classes/core/stp_representation.h"
#include "merlo/classes/core/stp_si_unit.h"
#include "merlo/classes/core/stp_uncertainty_measure_with_unit.h"
#include "merlo/classes/core/stp_unit.h"
#include "merlo/classes/a-b/stp_area_unit.h"
#include "merlo/classes/e-i/stp_geometric_representation_context.h"
#include "merlo/classes/select/stp_si_prefix.h"
#include "merlo/classes/select/stp_si_unit_name.h"
#include "merlo/classes/st-z/stp_volume_unit.h"
#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/vorn_enum.h"
#include "vorn/core/vorn_text.h"
#include "vorn/geom/reals.h"
#include "vorn/io/p21_misfit_refs.h"
#include "vorn/io/p21_missing_refs.h"

namespace {

constexpr double kUnitTolerance = 1e-15;
constexpr double kDefaultUncertainty = 1e-8;

bool equalReal(double a, double b) { return vorn_real_equal(a, b, kUnitTolerance); }

// ---- SI units ----

struct PrefixedId {
    const char* prefix;
    VornUnitId id;
};

struct SiRow {
    const char* name;
    int32_t kind;
    VornUnitId plain;
    PrefixedId prefixed[4];
};

// Only the prefixes listed give an id; any other keeps what the manager holds.
constexpr SiRow kSiRows[] = {
    {"metre", 8, 4, {{"centi", 3}, {"milli", 2}, {"micro", 7}, {"nano", 8}}},
    {"gram", 9, 62, {{"milli", 61}, {"kilo", 63}, {"mega", 64}}},
    {"second", 18, 24, {}},
    {"ampere", 26, 69, {}},
    {"kelvin", 17, 53, {}},
    {"mole", 22, 79, {}},
    {"candela", 34, 71, {}},
    {"radian", 2, 22, {}},
    {"steradian", 15, 23, {}},
    {"hertz", 4, 39, {}},
    {"newton", 7, 45, {{"kilo", 86}}},
    {"pascal", 12, 41, {{"kilo", 42}, {"mega", 43}}},
    {"joule", 29, 76, {}},
    {"watt", 11, 47, {{"kilo", 48}}},
    {"coulomb", 24, 72, {}},
    {"volt", 28, 84, {}},
    {"farad", 23, 73, {}},
    {"ohm", 27, 80, {}},
    {"siemens", 25, 81, {}},
    {"weber", 36, 85, {}},
    {"tesla", 35, 83, {}},
    {"henry", 32, 75, {}},
    {"degree_celsius", 17, 52, {}},
    {"lumen", 33, 77, {}},
    {"lux", 31, 78, {}},
    {"becquerel", 39, 70, {}},
    {"gray", 37, 74, {}},
    {"sievert", 38, 82, {}},
};

void resolveSi(stp_si_unit* unit, KestMgrUnit* mgr)
{
    const char* name = vorn_enum_name(unit->name, &stp_si_unit_name::s_type);
    if (!name) return;
    const char* prefix = vorn_enum_name(unit->prefix, &stp_si_prefix::s_type);
    for (const SiRow& row : kSiRows) {
        if (vorn_strcasecmp(row.name, name) != 0) continue;
        mgr->quantity = row.kind;
        if (!prefix) {
            mgr->unitId = row.plain;
            return;
        }
        for (const PrefixedId& p : row.prefixed)
            if (p.prefix && vorn_strcasecmp(p.prefix, prefix) == 0) mgr->unitId = p.id;
        return;
    }
}

// ---- conversion-based and context-dependent units ----

void resolveConversion(stp_conversion_based_unit* unit, KestMgrUnit* mgr)
{
    stp_measure_with_unit* factor = kest_ref(unit, unit->conversion_factor);
    if (!factor) return;
    stp_measure_value* value = kest_ref(factor, factor->value_component);
    stp_unit* baseUnit = kest_ref(factor, factor->unit_component);
    const VornUnitId base = kest_select_unit_id(baseUnit);
    if (!value || !value->attribute || base == kVornUnitUnknown) return;
    mgr->quantity = kest_select_unit_kind(baseUnit);
    const double f = value->getDouble(0);
    if (base == kVornUnitCelsius || base == kVornUnitKelvin) {
        if (equalReal(f, 1.8)) {
            mgr->unitId = kVornUnitFahrenheit;
            return;
        }
        const VornUnitId named = vorn_unit_find(unit->name);
        if (named != kVornUnitUnknown) {
            mgr->unitId = named;
            return;
        }
    }
    mgr->unitId = vorn_unit_find_by_factor(base, f);
}

void resolveContextDependent(stp_context_dependent_unit* unit, KestMgrUnit* mgr)
{
    static constexpr struct {
        const char* name;
        VornUnitId id;
        int32_t kind;
    } kRows[] = {
        {"count", 56, 6}, {"parameter", 57, 10}, {"ratio", 58, 13}, {"revolution", 59, 14}, {"tooth", 60, 19},
    };
    if (!unit->name || !*unit->name) return;
    for (const auto& row : kRows)
        if (vorn_strcasecmp(row.name, unit->name) == 0) {
            mgr->unitId = row.id;
            mgr->quantity = row.kind;
            return;
        }
}

// ---- derived units ----

struct Element {
    VornUnitId id;
    int32_t kind;
    double exponent;
};

// 2, 3, 4, 5, 6 (mm, cm, m, in, ft) to the square (power 2) or cubic (power 3) unit; 0 otherwise.
VornUnitId poweredLength(VornUnitId length, int power)
{
    if (length < kVornUnitMillimetre || length > kVornUnitFoot) return kVornUnitUnknown;
    return (power == 2 ? 11 : 16) + (length - kVornUnitMillimetre);
}

// An area or volume unit written on the metre, as a file of AP203's first edition may write it
// ((AREA_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.))), measures the square or cube of it: taken for a
// length it would set the part's scale where it comes first among a context's units.
void resolvePoweredSi(stp_si_unit* unit, KestMgrUnit* mgr)
{
    resolveSi(unit, mgr);
    if (mgr->quantity != kVornQuantityLength) return;
    const int power = kest_isa(unit, &stp_area_unit::s_type) ? 2 : kest_isa(unit, &stp_volume_unit::s_type) ? 3 : 1;
    if (power == 1) return;
    mgr->quantity = power == 3 ? kVornQuantityVolume : kVornQuantityArea;
    mgr->unitId = poweredLength(mgr->unitId, power);
}

VornUnitId densityUnit(VornUnitId mass, VornUnitId per)
{
    static constexpr VornUnitId kRows[][3] = {
        {63, 13, 92}, {63, 18, 87}, {62, 12, 93}, {62, 17, 88}, {65, 14, 94},
        {65, 19, 89}, {66, 14, 95}, {66, 15, 96}, {66, 19, 90}, {66, 20, 91},
    };
    for (const auto& row : kRows)
        if (row[0] == mass && row[1] == per) return row[2];
    return kVornUnitUnknown;
}

VornUnitId rateUnit(VornUnitId numerator, VornUnitId per)
{
    static constexpr VornUnitId kRows[][3] = {
        {2, 24, 27},  {3, 24, 29}, {4, 24, 30}, {5, 24, 31}, {6, 24, 33}, {59, 24, 39},
        {2, 25, 28},  {5, 25, 32}, {6, 25, 34}, {59, 25, 40},
        {2, 59, 35},  {5, 59, 36},
        {2, 60, 37},  {5, 60, 38},
    };
    for (const auto& row : kRows)
        if (row[0] == numerator && row[1] == per) return row[2];
    return kVornUnitUnknown;
}

void resolveQuotient(const Element& n, const Element& d, KestMgrUnit* mgr)
{
    VornUnitId per = d.id;
    bool density = false;
    if (n.kind == 8) {
        if (d.kind == 18 || d.kind == 14 || d.kind == 19) mgr->quantity = 16;
    } else if (n.kind == 14) {
        if (d.kind == 18) mgr->quantity = 4;
    } else if (n.kind == 9 && equalReal(n.exponent, 1.0)) {
        density = d.kind == 8;
    }
    if (density) {
        if (equalReal(d.exponent, -3.0)) {
            mgr->quantity = 40;
            per = poweredLength(per, 3) ? poweredLength(per, 3) : per;
        } else if (equalReal(d.exponent, -2.0)) {
            mgr->quantity = 41;
            per = poweredLength(per, 2) ? poweredLength(per, 2) : per;
        }
        if (VornUnitId id = densityUnit(n.id, per)) {
            mgr->unitId = id;
            return;
        }
    }
    if (VornUnitId id = rateUnit(n.id, per)) mgr->unitId = id;
}

void resolveDerived(stp_derived_unit* unit, KestMgrUnit* mgr)
{
    SetOfstp_derived_unit_element* elements = unit->get_elements();
    if (!elements) return;
    std::vector<Element> numerator, denominator;
    for (uint32_t i = 0; i < elements->size(); ++i) {
        auto* element = kest_as<stp_derived_unit_element>(elements->get(i));
        if (!element) continue;
        stp_named_unit* named = kest_ref(element, element->unit);
        const VornUnitId id = named ? kest_unit_id(named) : kVornUnitUnknown;
        if (id == kVornUnitUnknown) return;
        const Element e{id, kest_unit_kind(named), element->exponent};
        (e.exponent < 0 ? denominator : numerator).push_back(e);
    }
    if (numerator.size() == 1 && denominator.empty()) {
        const Element& e = numerator[0];
        for (int power : {3, 2}) {
            if (!equalReal(e.exponent, power)) continue;
            if (e.kind == kVornQuantityLength) mgr->quantity = power == 3 ? kVornQuantityVolume : kVornQuantityArea;
            if (VornUnitId id = poweredLength(e.id, power)) mgr->unitId = id;
        }
    } else if (numerator.size() == 2 && denominator.empty()) {
        const Element& a = numerator[0];
        const Element& b = numerator[1];
        const bool forceTimesLength = (a.kind == 7 && b.kind == 8) || (a.kind == 8 && b.kind == 7);
        if (equalReal(a.exponent, 1.0) && equalReal(b.exponent, 1.0) && forceTimesLength) {
            mgr->quantity = 20;
            if ((a.id == 45 && b.id == 4) || (a.id == 4 && b.id == 45)) mgr->unitId = 50;
            if ((a.id == 46 && b.id == 6) || (a.id == 6 && b.id == 46)) mgr->unitId = 51;
        }
    } else if (numerator.empty() && denominator.size() == 1) {
        const Element& e = denominator[0];
        if (e.kind == kVornQuantityTime) mgr->quantity = 4;
        if (e.id == 24) mgr->unitId = 39;
        if (e.id == 25) mgr->unitId = 40;
    } else if (numerator.size() == 1 && denominator.size() == 1) {
        resolveQuotient(numerator[0], denominator[0], mgr);
    }
}

// The unit instances of a design by pass, each list in design order. One walk over the design
// tests every object (a domain-filtered walk misses instances whose entry holds another copy of
// the domain).
struct UnitInstances {
    std::vector<stp_si_unit*> si;
    std::vector<stp_conversion_based_unit*> conversion;
    std::vector<stp_context_dependent_unit*> contextDependent;
    std::vector<VornObject*> ratio;
    std::vector<stp_derived_unit*> derived;
    std::vector<stp_global_unit_assigned_context*> contexts;
};

template <class T>
void collect(std::vector<T*>& list, VornObject* object)
{
    if (T* unit = kest_as<T>(object)) list.push_back(unit);
}

// Whether objects of the entry may be units or unit contexts. Is-a tests follow the object's entry,
// so one test stands for all its objects: most entries hold geometry, and a large file has millions.
bool entryMayHoldUnits(VornObject* first)
{
    static VornTypePtr* const kTypes[] = {&stp_si_unit::s_type, &stp_conversion_based_unit::s_type,
                                          &stp_context_dependent_unit::s_type, &stp_ratio_unit::s_type,
                                          &stp_derived_unit::s_type, &stp_geometric_representation_context::s_type};
    for (VornTypePtr* type : kTypes)
        if (kest_isa(first, type)) return true;
    return false;
}

UnitInstances unitInstances(VornDesign* design)
{
    UnitInstances found;
    VornCursor cursor;
    cursor.traverse(design);
    const VornObjectEntry* entry = nullptr;
    bool mayHold = false;
    while (VornObject* object = cursor.next()) {
        if (object->entry() != entry || !entry) {
            entry = object->entry();
            mayHold = entryMayHoldUnits(object);
        }
        if (!mayHold) continue;
        collect(found.si, object);
        collect(found.conversion, object);
        collect(found.contextDependent, object);
        if (kest_isa(object, &stp_ratio_unit::s_type)) found.ratio.push_back(object);
        collect(found.derived, object);
        if (kest_isa(object, &stp_geometric_representation_context::s_type)) collect(found.contexts, object);
    }
    return found;
}

// Every visited instance carries a manager, also when nothing about it is recognised.
template <class T, class F>
void resolveAll(const std::vector<T*>& list, F resolve)
{
    for (T* unit : list) resolve(unit, kest_unit_mgr_make(unit));
}

// The conversion-based unit a conversion-based unit is defined on; null when it stands on another kind.
stp_conversion_based_unit* conversionBase(stp_conversion_based_unit* unit)
{
    stp_measure_with_unit* factor = kest_ref(unit, unit->conversion_factor);
    return factor ? kest_as<stp_conversion_based_unit>(kest_select_entity(kest_ref(factor, factor->unit_component)))
                  : nullptr;
}

// Resolves each conversion-based unit once, after the conversion-based unit it is defined on, so that
// a chain of them comes out whatever order the file holds it in: each unit's chain is followed until
// a unit already resolved (or on the chain being followed: a cycle) and resolved back from there.
// Linear in the units; a unit defined on one the file lacks, or on a cycle, keeps 0.
void resolveConversions(const std::vector<stp_conversion_based_unit*>& units)
{
    enum class State : uint8_t { Open, OnChain, Done };
    std::unordered_map<const stp_conversion_based_unit*, State> state;
    state.reserve(units.size());
    for (stp_conversion_based_unit* unit : units) state.emplace(unit, State::Open);
    auto stateOf = [&](stp_conversion_based_unit* unit) {
        auto it = state.find(unit);
        return it == state.end() ? State::Done : it->second;  // a unit not in the design's list: not ours
    };
    std::vector<stp_conversion_based_unit*> chain;
    for (stp_conversion_based_unit* start : units) {
        for (stp_conversion_based_unit* unit = start; unit && stateOf(unit) == State::Open;
             unit = conversionBase(unit)) {
            state[unit] = State::OnChain;
            chain.push_back(unit);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            resolveConversion(*it, kest_unit_mgr_make(*it));
            state[*it] = State::Done;
        }
        chain.clear();
    }
}

const KestMgrUnit* findMgr(const VornObject* object)
{
    return object ? static_cast<const KestMgrUnit*>(object->findManager(KestMgrUnit::kind())) : nullptr;
}

stp_representation_context* repContext(stp_representation* representation)
{
    return representation ? kest_ref(representation, representation->context_of_items) : nullptr;
}

}  // namespace

uint32_t KestMgrUnit::kind()
{
    static const uint32_t number = vorn_next_serial();
    return number;
}

KestMgrUnit* kest_unit_mgr_make(VornObject* object)
{
    if (!object) return nullptr;
    if (auto* mgr = static_cast<KestMgrUnit*>(object->findManager(KestMgrUnit::kind()))) return mgr;
    auto* mgr = new KestMgrUnit();
    object->addManager(mgr);
    return mgr;
}

VornUnitId kest_unit_id(const VornObject* unit)
{
    const KestMgrUnit* mgr = findMgr(unit);
    return mgr ? mgr->unitId : kVornUnitUnknown;
}

int32_t kest_unit_kind(const VornObject* unit)
{
    const KestMgrUnit* mgr = findMgr(unit);
    return mgr ? mgr->quantity : kVornQuantityNone;
}

VornUnitId kest_select_unit_id(VornObject* value) { return kest_unit_id(kest_select_entity(value)); }

int32_t kest_select_unit_kind(VornObject* value) { return kest_unit_kind(kest_select_entity(value)); }

VornObject* kest_resolve_units(VornDesign* design)
{
    if (!design) return nullptr;
    const UnitInstances units = unitInstances(design);
    resolveAll(units.si, resolvePoweredSi);
    resolveConversions(units.conversion);
    resolveAll(units.contextDependent, resolveContextDependent);
    resolveAll(units.ratio, [](VornObject*, KestMgrUnit* mgr) {
        if (mgr->unitId == kVornUnitUnknown) {
            mgr->unitId = kVornUnitRatio;
            mgr->quantity = 13;
        }
    });
    resolveAll(units.derived, resolveDerived);
    for (stp_global_unit_assigned_context* context : units.contexts) {
        if (!kest_context_unit(context, kVornQuantityAngle)) return context;
    }
    return nullptr;
}

namespace {

// Notes what the unit `value` (a select value or the unit itself) and the units it is defined on
// referred to that the file lacks. The units of the whole file are resolved before the part is
// known, so this is noted where the part's context is asked for a unit, and only for its units.
void noteUnitMissing(VornObject* value)
{
    // Conversion-based units stand on one another a few levels deep; the bound guards against a cycle.
    VornObject* unit = kest_select_entity(value);
    for (int depth = 0; unit && depth < 16; ++depth) {
        kest_note_missing(unit);
        auto* conversion = kest_as<stp_conversion_based_unit>(unit);
        stp_measure_with_unit* factor = conversion ? kest_ref(conversion, conversion->conversion_factor) : nullptr;
        unit = factor ? kest_select_entity(kest_ref(factor, factor->unit_component)) : nullptr;
    }
}

}  // namespace

VornObject* kest_context_unit(stp_representation_context* context, int32_t kind)
{
    if (!context || kind == kVornQuantityNone) return nullptr;
    auto* assigned = kest_as<stp_global_unit_assigned_context>(context);
    SetOfstp_unit* units = assigned ? kest_ref(assigned, assigned->units) : nullptr;
    if (!units) return nullptr;
    // A unit missing from the file, or one resolved without an instance the file lacks, may be the
    // one asked for: the default taken instead, or the unit read, is a guess.
    kest_note_missing(units);
    if (vorn_missing_references_seen()) {
        for (uint32_t i = 0; i < units->size(); ++i) noteUnitMissing(units->get(i));
    }
    for (uint32_t i = 0; i < units->size(); ++i) {
        VornObject* element = units->get(i);
        if (element && kest_select_unit_kind(element) == kind) return element;
    }
    return nullptr;
}

VornUnitId kest_rep_unit(stp_representation* representation, int32_t kind)
{
    return kest_select_unit_id(kest_rep_unit_element(representation, kind));
}

VornObject* kest_rep_unit_element(stp_representation* representation, int32_t kind)
{
    return kest_context_unit(repContext(representation), kind);
}

VornObject* kest_rep_unit_without_factor(stp_representation* representation)
{
    auto* assigned = kest_as<stp_global_unit_assigned_context>(repContext(representation));
    SetOfstp_unit* units = assigned ? kest_ref(assigned, assigned->units) : nullptr;
    for (uint32_t i = 0; units && i < units->size(); ++i) {
        auto* conversion = kest_as<stp_conversion_based_unit>(kest_select_entity(units->get(i)));
        if (conversion && !kest_ref(conversion, conversion->conversion_factor)) return conversion;
    }
    return nullptr;
}

std::vector<VornObject*> kest_rep_units_disagreeing(stp_representation* representation, int32_t kind)
{
    std::vector<VornObject*> found;
    auto* assigned = kest_as<stp_global_unit_assigned_context>(repContext(representation));
    SetOfstp_unit* units = assigned ? kest_ref(assigned, assigned->units) : nullptr;
    bool disagree = false;
    for (uint32_t i = 0; units && kind != kVornQuantityNone && i < units->size(); ++i) {
        VornObject* element = units->get(i);
        if (!element || kest_select_unit_kind(element) != kind) continue;
        disagree = disagree || (!found.empty() && kest_select_unit_id(element) != kest_select_unit_id(found.front()));
        found.push_back(element);
    }
    if (!disagree) found.clear();
    return found;
}

VornUnitId kest_rep_angle_unit(stp_representation* representation)
{
    return kest_rep_unit(representation, kVornQuantityAngle);
}

stp_uncertainty_measure_with_unit* kest_context_uncertainty(stp_representation_context* context)
{
    auto* assigned = kest_as<stp_global_uncertainty_assigned_context>(context);
    SetOfstp_uncertainty_measure_with_unit* list = assigned ? kest_ref(assigned, assigned->uncertainty) : nullptr;
    if (!list) return nullptr;
    kest_note_missing(list);
    for (uint32_t i = 0; i < list->size(); ++i) {
        auto* measure = kest_as<stp_uncertainty_measure_with_unit>(list->get(i));
        if (!measure) continue;
        stp_measure_value* value = kest_ref(measure, measure->value_component);
        if (value && kest_is_length_measure(value)) return measure;
    }
    return nullptr;
}

namespace {

double workOutLengthUncertainty(stp_representation_context* context)
{
    stp_uncertainty_measure_with_unit* uncertainty = kest_context_uncertainty(context);
    const VornUnitId length = kest_select_unit_id(kest_context_unit(context, kVornQuantityLength));
    const double value = kest_measure_value(uncertainty, length);
    // A zero, negative or non-finite uncertainty would make every point coincide or none; it reads
    // as absent.
    if (value == kVornUnset || !std::isfinite(value) || value <= 0.0) return kDefaultUncertainty;
    return value;
}

// A context's length uncertainty, kept on the context: every curve and surface of every body asks.
class KestMgrContextUncertainty : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind()
    {
        static const uint32_t number = vorn_next_serial();
        return number;
    }
    double value = 0.0;
};

// Working the uncertainty out notes what the context's units and uncertainties lack or hold of the
// wrong type (kest_note_missing), and the run takes the notes item by item: an answer kept from
// before would drop them. Such notes are only made once a file lacked an instance or held a misfit;
// until then a kept answer is the same in all.
bool answerMayNote() { return vorn_missing_references_seen() || vorn_misfit_references_seen(); }

}  // namespace

double kest_context_length_uncertainty(stp_representation_context* context)
{
    if (context && !answerMayNote()) {
        const auto* kept =
            static_cast<const KestMgrContextUncertainty*>(context->findManager(KestMgrContextUncertainty::kind()));
        if (kept) return kept->value;
    }
    return workOutLengthUncertainty(context);
}

void kest_rep_keep_declared_uncertainty(stp_representation* representation)
{
    stp_representation_context* context = repContext(representation);
    if (!context || answerMayNote() || context->findManager(KestMgrContextUncertainty::kind())) return;
    auto* kept = new KestMgrContextUncertainty();
    kept->value = workOutLengthUncertainty(context);
    context->addManager(kept);
}

namespace {

// The uncertainty limit of a representation, hung on the representation by its meshes.
class KestMgrUncertaintyLimit : public VornManager {
public:
    uint32_t managerType() const override { return kind(); }
    static uint32_t kind()
    {
        static const uint32_t number = vorn_next_serial();
        return number;
    }
    double limit = 0.0;
};

}  // namespace

double kest_rep_uncertainty(stp_representation* representation)
{
    const double value = kest_rep_declared_uncertainty(representation);
    const auto* mgr = representation ? static_cast<const KestMgrUncertaintyLimit*>(
                                           representation->findManager(KestMgrUncertaintyLimit::kind()))
                                     : nullptr;
    return mgr && mgr->limit < value ? mgr->limit : value;
}

double kest_rep_declared_uncertainty(stp_representation* representation)
{
    return kest_context_length_uncertainty(repContext(representation));
}

void kest_rep_limit_uncertainty(stp_representation* representation, double limit)
{
    if (!representation || !(limit > 0.0) || !std::isfinite(limit)) return;
    auto* mgr = static_cast<KestMgrUncertaintyLimit*>(representation->findManager(KestMgrUncertaintyLimit::kind()));
    if (!mgr) {
        mgr = new KestMgrUncertaintyLimit();
        mgr->limit = limit;
        representation->addManager(mgr);
    } else if (limit < mgr->limit) {
        mgr->limit = limit;
    }
}

bool kest_is_length_measure(VornObject* value) { return kest_select_holds(value, "_length_measure"); }

double kest_measure_value(stp_measure_with_unit* measure, VornUnitId unit)
{
    if (!measure) return kVornUnset;
    stp_measure_value* value = kest_ref(measure, measure->value_component);
    stp_unit* source = kest_ref(measure, measure->unit_component);
    if (!value || !value->attribute) return kVornUnset;
    const VornUnitId from = kest_select_unit_id(source);
    const double stored = value->getDouble(0);
    if (unit == kVornUnitUnknown || unit == kVornUnitAsIs || unit == from) return stored;
    return vorn_unit_convert(stored, from, unit);
}

double kest_cone_semi_angle(stp_conical_surface* cone, stp_representation* representation, VornUnitId unit)
{
    VornUnitId from = kest_rep_angle_unit(representation);
    if (from == kVornUnitUnknown) from = kVornUnitRadian;
    if (!cone || cone->semi_angle == kVornUnset) return kVornUnset;
    if (unit == from || unit == kVornUnitAsIs) return cone->semi_angle;
    const double factor = vorn_unit_factor(from, unit);
    if (factor == kVornUnset) return kVornUnset;
    return factor * cone->semi_angle;
}
