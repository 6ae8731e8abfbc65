// Test helper: a small schema design built through the data dictionary over the test classes: a diamond
// with compiled classes, an entity without one (best fit with overflow slots), a select and an enumeration.
#pragma once

#include "support/vorn_test_classes.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"

struct TstSchema {
    VornDesign* design = nullptr;
    VornDomain *object, *objectList, *structure, *unionRoot, *enumRoot, *integer, *real, *text, *shortInt, *realList;
    VornDomain *point, *a, *b, *c, *d, *e, *pick, *tone;
};

// Built once per test program: the domains stay active for every test that uses them.
inline TstSchema& tst_schema()
{
    static TstSchema s;
    if (s.design) return s;
    tst_register_classes();
    s.design = new VornDesign("tst_schema");
    VornDesign* g = s.design;
    s.object = VornDomain::make(g, "VornObject");
    s.object->kind(kVornNodeObject);
    s.structure = VornDomain::make(g, "VornStructure", s.object);
    s.structure->kind(kVornNodeEntity);
    s.objectList = VornDomain::make(g, "ListOfVornObject");
    s.objectList->kind(kVornNodeAggregate);
    s.objectList->addAttribute("VornObject", s.object);
    s.unionRoot = VornDomain::make(g, "VornUnion");
    s.unionRoot->kind(kVornNodeSelect);
    s.enumRoot = VornDomain::make(g, "VornEnum");
    s.enumRoot->kind(kVornNodeEnum);
    s.integer = VornDomain::make(g, "int");
    s.integer->kind(kVornNodeInt);
    s.real = VornDomain::make(g, "double");
    s.real->kind(kVornNodeDouble);
    s.text = VornDomain::make(g, "VornSTR");
    s.text->kind(kVornNodeString);
    s.shortInt = VornDomain::make(g, "short");
    s.shortInt->kind(kVornNodeShort);
    s.realList = VornDomain::make(g, "ListOfdouble");
    s.realList->kind(kVornNodeAggregate);
    s.realList->addAttribute("double", s.real);

    s.point = VornDomain::make(g, "tst_point", s.structure);
    s.point->addAttribute("x", s.real);
    s.point->addAttribute("label", s.text);
    s.a = VornDomain::make(g, "tst_a", s.structure);
    s.a->addAttribute("a", s.integer);
    s.b = VornDomain::make(g, "tst_b", s.a);
    s.b->addAttribute("b", s.real);
    s.c = VornDomain::make(g, "tst_c", s.a);
    s.c->addAttribute("c", s.integer);
    s.c->addAttribute("ref", s.point);
    s.d = VornDomain::make(g, "tst_d", s.b);
    s.d->addSuper(s.c);
    s.d->addAttribute("d", s.real);
    // No compiled class: tst_d stands in and the own attributes overflow.
    s.e = VornDomain::make(g, "tst_e", s.d);
    s.e->addAttribute("weight", s.real);
    s.e->addAttribute("count", s.integer);
    s.e->addAttribute("tag", s.shortInt);
    s.e->addAttribute("note", s.text);
    s.e->addAttribute("values", s.realList)->setOptional(true);
    s.pick = VornDomain::make(g, "tst_pick", s.unionRoot);
    s.pick->addAttribute("as_point", s.point);
    s.pick->addAttribute("as_real", s.real);
    s.tone = VornDomain::make(g, "tst_tone", s.enumRoot);
    s.tone->addAttribute("soft", s.integer);
    s.tone->addAttribute("loud", s.integer);
    g->activate();
    return s;
}
