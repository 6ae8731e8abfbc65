// Large-design costs: creating millions of small objects, indexing them by entity id, looking them up,
// walking them with cursors, and the memory each object takes beyond its own fields.
// Usage: design_index_bench [object count, default 10000000] [id spacing, default 1; 3 or more: sparse ids]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

#include "vorn/core/VornCursor.h"
#include "vorn/core/VornDesign.h"
#include "vorn/core/VornDomain.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/core/vorn_type_rows.h"

namespace {

// The smallest useful entity: one 4-byte field, like a generated class with one integer attribute.
class bench_item : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }
    int32_t value = 0;
    // One slot per class, null until the type is set up. Its address, not its value, identifies
    // the class in classType(), describe() and vorn_type_domain().
    static inline VornTypePtr s_type = nullptr;
};

class bench_other : public virtual VornStructure {
public:
    VornTypePtr* classType() const override { return &s_type; }
    int32_t value = 0;
    static inline VornTypePtr s_type = nullptr;
};

template <class T>
void describe(VornTypePtr* h)
{
    VornType* t = vorn_add_supers<T, VornObject, VornStructure, T>(h);
    // The attribute is registered by the address of value inside the type's prototype object, so
    // the pointer has to be a real T before &p->value is taken.
    auto* p = static_cast<T*>(t->prototypeBase());
    t->setSchema("bench_schema").addBaseDomain(&VornStructure::s_type).addAttribute(&vorn_type_int, "value", &p->value);
}

double residentBytes()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    // The second number is the resident page count; the first is read only to get past it. A
    // failed open or parse gives 0 bytes instead of stopping the run.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv)
{
    // n must be at least 1, as it is used as a modulus and a divisor, and (n + 1) * spacing must
    // fit in 32 bits.
    const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10000000u;
    const uint32_t spacing = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1u;
    static constexpr VornTypeRow kRows[] = {
        vorn_entity_row<bench_item>("bench_item", &describe<bench_item>),
        vorn_entity_row<bench_other>("bench_other", &describe<bench_other>),
    };
    // The rows are added before the domains are looked up through the classes' s_type slots.
    vorn_type_registry().add(kRows);
    VornDomain* item = vorn_type_domain(&bench_item::s_type);
    VornDomain* other = vorn_type_domain(&bench_other::s_type);

    auto* design = new VornDesign("bench_design");
    VornType* itemType = item->type();
    VornType* otherType = other->type();
    // Touch the pools once so the measurement sees only per-object growth.
    itemType->create(design, item, 0)->setEntityId((n + 1) * spacing);

    // The warm-up object stays in the design with id (n + 1) * spacing, one step past the loop's
    // highest id, so it clashes with none of them.
    double before = residentBytes();
    auto start = Clock::now();
    // Ids come out of order, as in a file written by another system: every 16th object is another type.
    for (uint32_t i = 0; i < n; ++i) {
        // The 64-bit product cannot overflow, and a multiplier sharing no factor with n makes this
        // a permutation, so each id from 1 to n comes up once. With n = 10000000 and spacing 1, i
        // = 0, 1, 2 give ids 1, 4435762, 8871523.
        uint32_t eid = (static_cast<uint32_t>(static_cast<uint64_t>(i) * 2654435761u % n) + 1) * spacing;
        // i & 15 is zero for i = 0, 16, 32 and so on, which makes 625000 of the default 10000000
        // objects bench_other.
        VornObject* o = (i & 15) ? itemType->create(design, item, 0) : otherType->create(design, other, 0);
        o->setEntityId(eid);
    }
    double create = seconds(start);
    // Read before the index is built, so that object memory and index memory can be told apart.
    double afterCreate = residentBytes();

    start = Clock::now();
    design->buildEidIndex();
    double index = seconds(start);
    double afterIndex = residentBytes();

    std::mt19937 random(7);
    const uint32_t lookups = 1000000;
    uint32_t found = 0;
    start = Clock::now();
    // The fixed seed repeats the same ids on each run, and each one drawn was assigned above, so a
    // null result counts as a miss. The time includes drawing the random number.
    for (uint32_t i = 0; i < lookups; ++i) found += design->findByEid((random() % n + 1) * spacing) != nullptr;
    double lookup = seconds(start);

    start = Clock::now();
    uint64_t walked = 0;
    {
        // The inner block ends the cursor's life before the clock is read and well before the
        // design is deleted.
        VornCursor cursor;
        cursor.traverse(design);
        while (cursor.next()) ++walked;
    }
    double walk = seconds(start);

    start = Clock::now();
    uint64_t filtered = 0;
    {
        VornCursor cursor;
        cursor.traverse(design);
        cursor.domain(other);
        while (cursor.next()) ++filtered;
    }
    double walkFiltered = seconds(start);

    start = Clock::now();
    delete design;
    double destroy = seconds(start);

    const double fields = sizeof(int32_t);
    const double perObject = (afterCreate - before) / n;
    const double perIndex = (afterIndex - afterCreate) / n;
    std::printf("objects                  %u (class size %zu bytes, fields %.0f bytes, id spacing %u)\n", n,
                sizeof(bench_item), fields, spacing);
    std::printf("create                   %.1f ns/object\n", create * 1e9 / n);
    std::printf("memory after create      %.1f bytes/object\n", perObject);
    std::printf("entity-id index build    %.1f ns/object\n", index * 1e9 / n);
    std::printf("entity-id index memory   %.1f bytes/object\n", perIndex);
    std::printf("overhead beyond fields   %.1f bytes/object\n", perObject + perIndex - fields);
    std::printf("findByEid                %.1f ns/lookup (%u of %u found)\n", lookup * 1e9 / lookups, found, lookups);
    std::printf("cursor walk, all         %.1f ns/object (%llu objects)\n", walk * 1e9 / static_cast<double>(walked),
                static_cast<unsigned long long>(walked));
    // The time is divided by the objects the filter let through, not by all in the design, so the
    // cost of passing over others falls on those met. A count of zero divides by 1.
    std::printf("cursor walk, one domain  %.1f ns/object met (%llu objects)\n",
                walkFiltered * 1e9 / static_cast<double>(filtered ? filtered : 1),
                static_cast<unsigned long long>(filtered));
    std::printf("design delete            %.1f ns/object\n", destroy * 1e9 / n);
    // A single missed lookup makes the exit status 1, so the run also checks the index.
    return found == lookups ? 0 : 1;
}
