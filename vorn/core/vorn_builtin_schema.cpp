// The built-in dictionary schema "divazizu3_0": its domains from the built-in types, and its alias names.
#include <cstring>

#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/VornEnvironment.h"
#include "vorn/core/VornType.h"

namespace {

// Builds the built-in dictionary schema once and gives its domains additional names. The new
// design is installed as the built-in schema, VornEnvironment generates its contents, and then
// each row of kAliases is looked up by type name and its alias added to the domain found. Later
// calls return the same design.
struct Alias {
    const char* alias;
    const char* typeName;
};

// Several aliases may lead to one domain: "Boolean" and "BOOL" both give VornBoolean. Aggregates
// of logicals use the boolean ones, so "ListOfLogical" gives ListOfVornBoolean, while "LOGICAL"
// itself keeps VornLogical.
constexpr Alias kAliases[] = {
    {"Undefined", "VornObject"},
    {"String", "VornSTR"},
    {"Integer", "int"},
    {"Boolean", "VornBoolean"},
    {"Float", "float"},
    {"Real", "double"},
    {"Binary", "VornBinarySTR"},
    {"BOOL", "VornBoolean"},
    {"LOGICAL", "VornLogical"},
    {"STR", "VornSTR"},
    {"VornBoolean", "VornBoolean"},
    {"VornLogical", "VornLogical"},
    {"VornInteger", "int"},
    {"VornReal", "double"},
    {"ListOfString", "ListOfVornSTR"},
    {"ListOfInteger", "ListOfint"},
    {"ListOfBoolean", "ListOfVornBoolean"},
    {"ListOfLogical", "ListOfVornBoolean"},
    {"ListOfFloat", "ListOffloat"},
    {"ListOfReal", "ListOfdouble"},
    {"ListOfBinary", "ListOfVornBinarySTR"},
    {"SetOfString", "SetOfVornSTR"},
    {"SetOfInteger", "SetOfint"},
    {"SetOfBoolean", "SetOfVornBoolean"},
    {"SetOfLogical", "SetOfVornBoolean"},
    {"SetOfFloat", "SetOffloat"},
    {"SetOfReal", "SetOfdouble"},
    {"SetOfBinary", "SetOfVornBinarySTR"},
    {"BagOfString", "BagOfVornSTR"},
    {"BagOfInteger", "BagOfint"},
    {"BagOfBoolean", "BagOfVornBoolean"},
    {"BagOfLogical", "BagOfVornBoolean"},
    {"BagOfFloat", "BagOffloat"},
    {"BagOfReal", "BagOfdouble"},
    {"BagOfBinary", "BagOfVornBinarySTR"},
    {"ArrayOfString", "ArrayOfVornSTR"},
    {"ArrayOfInteger", "ArrayOfint"},
    {"ArrayOfBoolean", "ArrayOfVornBoolean"},
    {"ArrayOfLogical", "ArrayOfVornBoolean"},
    {"ArrayOfFloat", "ArrayOffloat"},
    {"ArrayOfReal", "ArrayOfdouble"},
    {"ArrayOfBinary", "ArrayOfVornBinarySTR"},
};

}  // namespace

VornDesign* vorn_builtin_schema_create()
{
    static VornDesign* s_built = nullptr;  // built once; lives until the process ends
    if (s_built) return s_built;
    // The pointer is set before the steps below run, so a nested call would get this design
    // instead of starting a second one.
    s_built = new VornDesign("divazizu3_0");
    VornEnvironment::setBuiltinSchema(s_built);
    VornEnvironment::generateSchema("divazizu3_0", false);
    for (const Alias& a : kAliases) {
        auto* domain = dynamic_cast<VornDomain*>(s_built->findObject(a.typeName));
        // Reached when the name is not in the design or names something other than a domain; the
        // type's own domain is then used.
        if (!domain) {
            VornType* t = vorn_type_find(a.typeName);
            domain = t ? vorn_type_domain(t->handle()) : nullptr;
        }
        // A row such as "VornLogical", whose alias equals its type name, adds nothing, and a row
        // without a domain is skipped.
        if (domain && std::strcmp(a.alias, a.typeName) != 0) s_built->addName(a.alias, domain);
    }
    // Both flags are cleared last, so that building the schema does not count as a change to it.
    s_built->setModified(false);
    s_built->setDictionaryModified(false);
    return s_built;
}
