// Test helper: a small schema design with defined types, nested selects, a refinement and entity subtypes.
#pragma once

#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/vorn_builtin_types.h"

// Builds one schema design on the first call and hands the same structure to each later caller,
// with pointers that spare tests a lookup by name. Types are made bottom up, each after those it
// refers to, and the design is activated last. A change one test makes to the design is seen by
// the next.
struct MeasureSchema {
    VornDesign* design = nullptr;
    VornDomain *real, *text;
    VornDefType *length, *positive, *area, *label;
    VornDomain *shape, *solid, *face, *measure, *value;
    VornAttribute* shapeSize;
};

// measure = SELECT(length_measure, area_measure); value = SELECT(positive_length_measure, measure, shape,
// label); positive_length_measure = length_measure = REAL; solid redeclares shape.size as derived.
inline MeasureSchema& measure_schema()
{
    static MeasureSchema s;
    // A non-null design marks the schema as built.
    if (s.design) return s;
    VornDesign* g = s.design = new VornDesign("measure_schema");
    VornDomain* entity = vorn_type_domain(&VornStructure::s_type);
    VornDomain* select = vorn_type_domain(&VornUnion::s_type);
    s.real = vorn_type_domain(&vorn_type_double);
    s.text = vorn_type_domain(&vorn_type_VornSTR);
    s.length = VornDefType::make(g, "length_measure", s.real);
    // Based on length, so length must be made first; the underlying domain is still REAL.
    s.positive = VornDefType::make(g, "positive_length_measure", s.real, s.length);
    s.area = VornDefType::make(g, "area_measure", s.real);
    s.label = VornDefType::make(g, "label", s.text);
    s.shape = VornDomain::make(g, "shape", entity);
    s.shapeSize = s.shape->addAttribute("size", s.real);
    s.solid = VornDomain::make(g, "solid", s.shape);
    s.face = VornDomain::make(g, "face", s.shape);
    s.measure = VornDomain::make(g, "measure", select);
    s.measure->addAttribute("_length_measure", s.real);
    s.measure->addAttribute("_area_measure", s.real);
    s.value = VornDomain::make(g, "value", select);
    s.value->addAttribute("_positive_length_measure", s.real);
    // The nested select: value reaches length_measure and area_measure through this member.
    s.value->addAttribute("_measure", s.measure);
    s.value->addAttribute("_shape", s.shape);
    s.value->addAttribute("_label", s.text);
    // The refinement names solid as its owner, so face keeps size as shape declares it.
    VornRefined::make(g, s.shapeSize, s.solid, nullptr);
    g->activate();
    return s;
}
