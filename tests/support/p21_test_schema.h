// Test helper: a small schema design "p21_tst_schema" for exchange-file reading, built through the
// dictionary over the test classes: entities with every value kind, a select, an enumeration,
// aggregates of entities nested two deep, and two entities that combine into complex instances.
#pragma once

#include "support/message_capture.h"
#include "support/vorn_test_classes.h"
#include "vorn/core/VornDefType.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"

struct P21Schema {
    VornDesign* design = nullptr;
    VornDomain *point, *sub, *other, *item, *value, *mode, *a, *b, *ab, *gauge;
};

// Built once per test program; the test classes' types bind to these domains.
inline P21Schema& p21_schema()
{
    static P21Schema s;
    if (s.design) return s;
    tst_register_classes();
    s.design = new VornDesign("p21_tst_schema");
    VornDesign* g = s.design;
    auto primitive = [g](const char* name, VornNodeType kind) {
        VornDomain* d = VornDomain::make(g, name);
        d->kind(kind);
        return d;
    };
    VornDomain* structure = primitive("VornStructure", kVornNodeEntity);
    VornDomain* unionRoot = primitive("VornUnion", kVornNodeSelect);
    VornDomain* enumRoot = primitive("VornEnum", kVornNodeEnum);
    VornDomain* integer = primitive("int", kVornNodeInt);
    VornDomain* real = primitive("double", kVornNodeDouble);
    VornDomain* single = primitive("float", kVornNodeFloat);
    VornDomain* text = primitive("VornSTR", kVornNodeString);
    VornDomain* logical = primitive("VornLogical", kVornNodeLogical);
    VornDomain* binary = primitive("VornBinarySTR", kVornNodeBinary);
    VornDomain* reals = primitive("ListOfdouble", kVornNodeAggregate);
    reals->addAttribute("double", real);

    s.point = VornDomain::make(g, "tst_point", structure);
    s.point->addAttribute("x", real);
    s.point->addAttribute("label", text);
    s.sub = VornDomain::make(g, "p_sub", s.point);
    s.sub->addAttribute("extra", integer);
    s.other = VornDomain::make(g, "p_other", structure);
    s.other->addAttribute("n", integer);
    VornDomain* points = primitive("SetOftst_point", kVornNodeAggregate);
    points->addAttribute("tst_point", s.point);
    VornDomain* pointSets = primitive("ListOfSetOftst_point", kVornNodeAggregate);
    pointSets->addAttribute("SetOftst_point", points);

    s.mode = VornDomain::make(g, "p_mode", enumRoot);
    s.mode->addAttribute("slow", integer);
    s.mode->addAttribute("fast", integer);
    VornDomain* length = VornDomain::make(g, "p_length", real);
    s.value = VornDomain::make(g, "p_value", unionRoot);
    s.value->addAttribute("as_point", s.point);
    s.value->addAttribute("as_length", length);
    s.value->addAttribute("as_label", text);
    // A member given by a defined type, as length_measure in the schemas: named in files by the type
    // (the member is named after it with a leading '_', which binds the two on activation).
    VornDefType::make(g, "p_area", real);
    VornDefType::make(g, "p_volume", real);  // no member of the select
    s.value->addAttribute("_p_area", real);

    s.item = VornDomain::make(g, "p_item", structure);
    s.item->addAttribute("name", text);
    s.item->addAttribute("count", integer);
    s.item->addAttribute("flag", logical);
    s.item->addAttribute("mode", s.mode);
    s.item->addAttribute("data", binary);
    s.item->addAttribute("target", s.point);
    s.item->addAttribute("value", s.value);
    s.item->addAttribute("points", points);
    s.item->addAttribute("groups", pointSets);
    s.item->addAttribute("reals", reals);

    s.gauge = VornDomain::make(g, "p_gauge", structure);
    s.gauge->addAttribute("f", single);

    s.a = VornDomain::make(g, "p_a", structure);
    s.a->addAttribute("a", integer);
    s.b = VornDomain::make(g, "p_b", structure);
    s.b->addAttribute("b", real);
    s.ab = VornDomain::make(g, "p_a_and_p_b", s.a);
    s.ab->addSuper(s.b);
    s.ab->setComplex(1);
    g->activate();
    // The header entities read into the library's header-section classes, as in the program, where
    // the schema library builds this design.
    if (!vorn_find_design("header_section_schema"))
        capture_messages([] { VornEnvironment::generateSchema("header_section_schema", false); });
    return s;
}
