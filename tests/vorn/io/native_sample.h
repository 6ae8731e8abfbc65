// Test helper of the native format tests: a design of every value kind of the exchange-file test
// schema, slot access by attribute name, and designs written to and read from temporary files.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "support/message_capture.h"
#include "support/p21_test_schema.h"
#include "vorn/core/VornAggregate.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/vorn_slot.h"
#include "vorn/io/VornFormat.h"
#include "vorn/io/VornInputStream.h"
#include "vorn/io/VornOutputStream.h"

template <class T>
inline T& slot(VornObject* object, const char* name)
{
    VornAttribute* a = vorn_object_domain(object)->findAttribute(name);
    EXPECT_NE(a, nullptr) << name;
    return *static_cast<T*>(a->slotAddress(object));
}

inline VornObject* make(VornDesign* design, const char* domainName)
{
    VornDomain* domain = vorn_find_in_schemas(domainName, p21_schema().design);
    EXPECT_NE(domain, nullptr) << domainName;
    return vorn_create_object(design, domain, 0);
}

// The object an entity field holds, as its VornObject part.
inline VornObject* field(VornObject* owner, const char* name)
{
    VornAttribute* a = vorn_object_domain(owner)->findAttribute(name);
    void* value = *static_cast<void**>(a->slotAddress(owner));
    VornType* t = vorn_type_get(a->valueType());
    return value && value != static_cast<void*>(kVornUnresolved) ? t->castToObject(value)
                                                                   : static_cast<VornObject*>(value);
}

inline std::string fileText(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// Writes the design; the text written, the writer's answer in `answer`.
inline std::string writeWith(VornFormatWriter writer, VornDesign* design, int32_t* answer = nullptr,
                             std::string* said = nullptr)
{
    // Other tests of the process (complex instances read into the shared test schema) leave it
    // changed, and a writer refuses to write beside a changed schema it cannot save. The designs
    // written here hold no object of such domains, so the schema as built is the one they need.
    p21_schema().design->setModified(false);
    std::FILE* file = std::tmpfile();
    if (!file) return "<no temporary file>";
    int32_t result = -1;
    std::string messages = capture_messages([&] {
        VornOutputFile stream(file, "native.vorn");
        result = writer(design, &stream);
    });
    if (answer) *answer = result;
    if (said) *said = messages;
    std::string text = fileText(file);
    std::fclose(file);
    return text;
}

// Reads a design from text; messages in `said`.
inline VornDesign* readWith(VornFormatReader reader, const std::string& text, std::string* said = nullptr)
{
    p21_schema();
    std::FILE* file = std::tmpfile();
    if (!file) return nullptr;
    std::fwrite(text.data(), 1, text.size(), file);
    VornDesign* design = nullptr;
    std::string messages = capture_messages([&] {
        VornInputFile stream(file, "native_read.vorn");
        design = reader(&stream);
    });
    std::fclose(file);
    if (said) *said = messages;
    return design;
}

// A design of every value kind the test schema holds, with shared and nested objects.
struct Sample {
    VornDesign* design;
    VornObject *target, *other, *first, *second;
};

inline Sample makeSample()
{
    P21Schema& s = p21_schema();
    Sample m{};
    m.design = new VornDesign("native_sample", s.design);
    m.target = make(m.design, "tst_point");
    slot<double>(m.target, "x") = 1.0 / 3.0;
    slot<const char*>(m.target, "label") = vorn_design_strdup(m.target, "q\"b\\s\n\t\x01\xc3\xa9 end");
    m.other = make(m.design, "tst_point");
    slot<double>(m.other, "x") = DBL_MIN;
    m.first = make(m.design, "p_item");
    slot<const char*>(m.first, "name") = vorn_design_strdup(m.first, "first");
    slot<int32_t>(m.first, "count") = -7;
    slot<uint8_t>(m.first, "flag") = 2;
    slot<int32_t>(m.first, "mode") = 1;
    slot<const char*>(m.first, "data") = vorn_design_strdup(m.first, "2A0F");
    vorn_put_slot_value(m.first, vorn_object_domain(m.first)->findAttribute("target"), 0, &m.target,
                        &VornObject::s_type);
    auto* reals = dynamic_cast<VornAggregate*>(make(m.design, "ListOfdouble"));
    const double values[] = {0.1 + 0.2, -0.0, 1e300};
    for (uint32_t i = 0; i < 3; ++i) {
        reals->size(i + 1, kVornEnd);
        *static_cast<double*>(reals->elementAddress(i)) = values[i];
    }
    slot<VornObject*>(m.first, "reals") = reals;
    auto* points = dynamic_cast<VornAggregate*>(make(m.design, "SetOftst_point"));
    points->size(2, kVornEnd);
    *static_cast<VornObject**>(points->elementAddress(0)) = m.other;
    *static_cast<VornObject**>(points->elementAddress(1)) = m.target;
    slot<VornObject*>(m.first, "points") = points;
    auto* value = dynamic_cast<VornUnion*>(make(m.design, "p_value"));
    VornAttribute* asLabel = vorn_object_domain(value)->findAttribute("as_label");
    value->setAttribute(asLabel);
    value->value.text = vorn_design_strdup(value, "chosen");
    slot<VornObject*>(m.first, "value") = value;
    m.second = make(m.design, "p_item");
    slot<int32_t>(m.second, "count") = INT32_MIN;
    slot<const char*>(m.second, "name") = vorn_design_strdup(m.second, "");
    slot<VornObject*>(m.second, "value") = make(m.design, "p_value");  // a select without member
    vorn_put_slot_value(m.second, vorn_object_domain(m.second)->findAttribute("target"), 0, &m.target,
                        &VornObject::s_type);
    return m;
}

inline VornObject* byOid(VornDesign* design, VornObject* original)
{
    return vorn_find_by_oid(design, original->oid());
}
