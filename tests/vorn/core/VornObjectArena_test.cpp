// Section arenas: slots reused after a delete, objects outliving their section, sizes beyond the slots.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/vorn_test_classes.h"
#include "vorn/core/VornBuiltinAggregates.h"
#include "vorn/core/VornDesignSection.h"
#include "vorn/core/VornObjectArena.h"

namespace {

class VornObjectArenaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tst_register_classes();
        tst_bind_domain(&tst_point::s_type);
        tst_bind_domain(&tst_a::s_type);
    }
    VornObject* make(VornTypePtr* type, VornDesignSection* section)
    {
        return vorn_type_get(type)->factory()(section, nullptr, 0);
    }
};

TEST_F(VornObjectArenaTest, FreedSlotIsReusedBySameSize)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "freed slots stay poisoned under the address sanitizer";
#endif
    VornDesignSection section;
    VornObject* first = make(&tst_point::s_type, &section);
    make(&tst_a::s_type, &section);
    ASSERT_NE(section.objectArena, nullptr);
    EXPECT_EQ(section.objectArena->liveCount(), 2u);
    void* memory = first->objectBase();
    delete first;
    EXPECT_EQ(section.objectArena->liveCount(), 1u);
    VornObject* again = make(&tst_point::s_type, &section);
    EXPECT_EQ(again->objectBase(), memory);
    EXPECT_EQ(section.entries->count + section.entries->nextInSection->count, 2);
}

TEST_F(VornObjectArenaTest, ObjectMovedOutOutlivesItsSection)
{
    VornDesignSection target;
    VornObject* moved = nullptr;
    {
        VornDesignSection origin;
        for (int i = 0; i < 1000; ++i) make(&tst_point::s_type, &origin);
        moved = make(&tst_a::s_type, &origin);
        vorn_object_move(moved, &target, nullptr);
    }
    // The origin's blocks stay while the moved object lives (the sanitizers see any early free).
    ASSERT_EQ(vorn_object_section(moved), &target);
    moved->setComment("still here");
    EXPECT_STREQ(moved->comment(), "still here");
    delete moved;
    EXPECT_EQ(target.entries, nullptr);
}

TEST_F(VornObjectArenaTest, SizesAcrossAndBeyondTheSlotsKeepTheirBytes)
{
    VornObjectArena* arena = new VornObjectArena();
    std::vector<std::pair<unsigned char*, size_t>> made;
    for (size_t size : {1u, 8u, 9u, 100u, 1016u, 1017u, 5000u, 3u << 20}) {
        auto* bytes = static_cast<unsigned char*>(vorn_object_memory(size, arena));
        ASSERT_NE(bytes, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 8, 0u) << size;
        std::memset(bytes, static_cast<int>(size & 0xff), size);
        made.push_back({bytes, size});
    }
    for (auto& [bytes, size] : made) {
        EXPECT_EQ(bytes[0], size & 0xff) << size;
        EXPECT_EQ(bytes[size - 1], size & 0xff) << size;
    }
    arena->close();  // objects still live: the arena waits for them
    for (auto& entry : made) vorn_object_memory_free(entry.first);
}

TEST_F(VornObjectArenaTest, SlotsCarryNoWordOfTheirOwn)
{
    // Objects of one size follow each other without a gap, whatever other sizes are made between
    // them; only page boundaries break the run.
    VornObjectArena* arena = new VornObjectArena();
    for (size_t size : {8u, 24u, 64u, 1016u}) {
        std::vector<char*> slots;
        for (int i = 0; i < 40; ++i) {
            slots.push_back(static_cast<char*>(arena->allocate(size)));
            void* between = arena->allocate(40);
            ASSERT_NE(between, nullptr);
            vorn_object_memory_free(between);
        }
        size_t adjacent = 0;
        for (size_t i = 1; i < slots.size(); ++i) adjacent += slots[i] - slots[i - 1] == static_cast<ptrdiff_t>(size);
        const size_t pagesCrossed = (40 * size + 4095) / 4096;
        EXPECT_GE(adjacent + pagesCrossed, slots.size() - 1) << size;
        for (char* slot : slots) vorn_object_memory_free(slot);
    }
    EXPECT_EQ(arena->liveCount(), 0u);
    arena->close();
}

TEST_F(VornObjectArenaTest, EmptyObjectsTakeAWordEach)
{
    // An object of no bytes still has an address of its own: a slot of one word, beside those of
    // eight bytes.
    VornObjectArena* arena = new VornObjectArena();
    char* first = static_cast<char*>(arena->allocate(0));
    char* second = static_cast<char*>(arena->allocate(0));
    char* word = static_cast<char*>(arena->allocate(8));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second - first, 8);
    EXPECT_EQ(word - second, 8);
    EXPECT_EQ(arena->liveCount(), 3u);
    for (char* slot : {first, second, word}) vorn_object_memory_free(slot);
    EXPECT_EQ(arena->liveCount(), 0u);
    arena->close();
}

TEST_F(VornObjectArenaTest, ResizeKeepsTheLeadingBytes)
{
    VornObjectArena* arena = new VornObjectArena();
    struct Case {
        size_t from, to;
    } cases[] = {{16, 64}, {64, 16}, {512, 5000}, {5000, 200000}, {200000, 100}};
    for (const Case& c : cases) {
        auto* bytes = static_cast<unsigned char*>(vorn_object_memory(c.from, arena));
        ASSERT_NE(bytes, nullptr);
        for (size_t i = 0; i < c.from; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
        const size_t keep = std::min(c.from, c.to);
        bytes = static_cast<unsigned char*>(vorn_object_memory_resize(bytes, keep, c.to, arena));
        ASSERT_NE(bytes, nullptr) << c.from << " -> " << c.to;
        bool same = true;
        for (size_t i = 0; i < keep; ++i) same = same && bytes[i] == static_cast<unsigned char>(i * 7);
        EXPECT_TRUE(same) << c.from << " -> " << c.to;
        bytes[c.to - 1] = 1;  // the whole new size is usable
        vorn_object_memory_free(bytes);
    }
    EXPECT_EQ(arena->liveCount(), 0u);
    arena->close();
}

TEST_F(VornObjectArenaTest, ExpectedBytesComeInOneBlock)
{
    // What a reader expects arrives as one block (whole 2 MB mappings); a small or no expectation
    // keeps the doubling from the small first block.
    struct Case {
        uint64_t expected;
        uint64_t blockBytes;  // after the first slot
    } cases[] = {{0, 32u << 10}, {100, 32u << 10}, {5u << 20, 6u << 20}, {(6u << 20) + 1, 8u << 20}};
    for (const Case& c : cases) {
        VornDesignSection section;
        vorn_section_expect_object_bytes(&section, c.expected);
        ASSERT_NE(section.objectArena, nullptr);
        VornObjectArena* arena = section.objectArena;
        std::vector<unsigned char*> slots;
        slots.push_back(static_cast<unsigned char*>(arena->allocate(64)));
        EXPECT_EQ(arena->blockBytes(), c.blockBytes) << c.expected;
        // Filling what was expected takes no further block, and every slot keeps its bytes.
        for (uint64_t used = 2 * 72; used + 72 < c.expected; used += 72) {
            slots.push_back(static_cast<unsigned char*>(arena->allocate(64)));
            std::memset(slots.back(), static_cast<int>(slots.size() & 0xff), 64);
        }
        EXPECT_EQ(arena->blockBytes(), c.blockBytes) << c.expected;
        bool kept = true;
        for (size_t i = 1; i < slots.size(); ++i)
            kept = kept && slots[i][0] == (i + 1) % 256 && slots[i][63] == (i + 1) % 256;
        EXPECT_TRUE(kept) << c.expected;
        for (unsigned char* slot : slots) vorn_object_memory_free(slot);
    }
}

// Runs `body` in a child whose address space may grow by `headroom` bytes past what it holds at the
// start; the child's exit status (`body`'s value; 2 and 3 when the limit could not be set).
template <class Body>
int exit_status_with_address_headroom(size_t headroom, Body body)
{
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        unsigned long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%lu", &pages) != 1) _exit(2);
        std::fclose(statm);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(VornObjectArenaTest, RefusedExpectationFallsBackToASmallerBlock)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
    // A reader's expectation is a guess: where the system refuses that much address space, objects
    // must still get memory from a block of the usual size.
    EXPECT_EQ(exit_status_with_address_headroom(256u << 20, [] {
                  auto* arena = new VornObjectArena();
                  arena->expect(uint64_t(1) << 30);
                  auto* bytes = static_cast<unsigned char*>(arena->allocate(64));
                  if (!bytes) return 1;
                  std::memset(bytes, 1, 64);
                  return arena->blockBytes() < (64u << 20) ? 0 : 4;
              }),
              0);
}

TEST_F(VornObjectArenaTest, RefusedMemoryIsCounted)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
    // A reader that gets no object must be able to tell exhaustion from a refusal of its own.
    EXPECT_EQ(exit_status_with_address_headroom(64u << 20, [] {
                  const uint64_t before = vorn_object_memory_refusals();
                  auto* arena = new VornObjectArena();
                  for (int i = 0; i < (1 << 24); ++i)
                      if (!arena->allocate(VornObjectArena::kMaxObject)) break;
                  if (vorn_object_memory_refusals() != before) return 4;  // the arena alone does not count
                  if (vorn_object_memory(VornObjectArena::kMaxObject, arena)) return 1;
                  return vorn_object_memory_refusals() == before + 1 ? 0 : 5;
              }),
              0);
}

TEST_F(VornObjectArenaTest, AggregateElementsLiveInTheSectionArena)
{
    VornDomain* reals = vorn_type_domain(&ListOfDouble::s_type);
    ASSERT_NE(reals, nullptr);
    ListOfDouble* list = nullptr;
    VornDesignSection target;
    {
        VornDesignSection origin;
        list = static_cast<ListOfDouble*>(vorn_aggregate_factory<ListOfDouble>(&origin, reals, 3));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(origin.objectArena, nullptr);
        EXPECT_EQ(origin.objectArena->liveCount(), 1u);  // the list with its elements in one slot
        ASSERT_TRUE(list->size(3, kVornEnd));
        static_cast<double*>(list->data())[2] = 2.5;
        ASSERT_TRUE(list->size(10, kVornEnd));  // grown: the elements move to a slot of their own
        EXPECT_EQ(origin.objectArena->liveCount(), 2u);
        EXPECT_EQ(static_cast<double*>(list->data())[2], 2.5);
        ASSERT_TRUE(list->size(50, kVornEnd));  // grown into a bigger slot, the old one freed
        EXPECT_EQ(origin.objectArena->liveCount(), 2u);
        ASSERT_TRUE(list->size(200, kVornEnd));  // beyond the biggest slot: memory of its own
        EXPECT_EQ(origin.objectArena->liveCount(), 1u);
        static_cast<double*>(list->data())[199] = 7.5;
        vorn_object_move(list, &target, nullptr);
    }
    ASSERT_EQ(vorn_object_section(list), &target);
    EXPECT_EQ(static_cast<double*>(list->data())[199], 7.5);
    EXPECT_EQ(static_cast<double*>(list->data())[0], 0.0);  // grown elements start zeroed

    // Object lists too take their elements in their own slot, null ones as well: an element
    // storage that starts with a null must not be taken for none and made again.
    VornDesignSection lists;
    for (uint32_t count : {1u, 2u, 5u}) {
        auto* objects = static_cast<ListOfVornObject*>(vorn_aggregate_factory<ListOfVornObject>(&lists, nullptr, count));
        ASSERT_NE(objects, nullptr);
        EXPECT_EQ(objects->capacity(), count);
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(static_cast<void**>(objects->data())[i], nullptr);
        delete objects;
        EXPECT_EQ(lists.objectArena->liveCount(), 0u) << count;  // one slot held it all
    }
}

TEST_F(VornObjectArenaTest, ElementsBesideTheirListStartFreshAndOutliveReuse)
{
    // Elements made in the list's own slot start as fresh storage of their kind does (null objects,
    // unset enumerations) even in a slot used before, and keep their values through a shrink and a
    // regrowth.
    VornDesignSection section;
    VornObject* marker = make(&tst_a::s_type, &section);
    for (uint32_t count : {1u, 3u, 20u}) {
        for (int round = 0; round < 2; ++round) {
            auto* objects = static_cast<VornPtrList*>(vorn_aggregate_factory<VornPtrList>(&section, nullptr, count));
            auto* kinds = static_cast<VornEnumList*>(vorn_aggregate_factory<VornEnumList>(&section, nullptr, count));
            auto* reals = static_cast<ListOfDouble*>(
                vorn_aggregate_factory<ListOfDouble>(&section, vorn_type_domain(&ListOfDouble::s_type), count));
            ASSERT_TRUE(objects && kinds && reals);
            ASSERT_EQ(reals->capacity(), count);
            for (uint32_t i = 0; i < count; ++i) {
                EXPECT_EQ(static_cast<void**>(objects->elementAddress(i))[0], nullptr) << count;
                EXPECT_EQ(static_cast<int32_t*>(kinds->elementAddress(i))[0], -1) << count;
                static_cast<VornObject**>(objects->data())[i] = marker;
                static_cast<int32_t*>(kinds->data())[i] = static_cast<int32_t>(i);
                *static_cast<double*>(reals->elementAddress(i)) = 1.5 + i;
            }
            const uint32_t kept = count > 1 ? count - 1 : 1;
            ASSERT_TRUE(reals->reserve(kept));
            ASSERT_TRUE(reals->size(count + 40, kVornEnd));
            for (uint32_t i = 0; i < kept; ++i) EXPECT_EQ(static_cast<double*>(reals->data())[i], 1.5 + i) << count;
            EXPECT_EQ(static_cast<double*>(reals->data())[count + 39], 0.0) << count;
            // The next round takes the freed slots again.
            delete objects;
            delete kinds;
            delete reals;
        }
    }
}

TEST_F(VornObjectArenaTest, ArraysMadeWithTheirElementsAreFullAndFresh)
{
    // Arrays hold every element from the start, fresh as their kind is (zero, null or unset), also in
    // a slot a list of values used before; lists of the same length start empty.
    VornDesignSection section;
    for (uint32_t count : {1u, 4u, 30u}) {
        auto* used = static_cast<ListOfDouble*>(vorn_aggregate_factory<ListOfDouble>(&section, nullptr, count));
        ASSERT_NE(used, nullptr);
        EXPECT_EQ(used->count(), 0u);
        EXPECT_EQ(used->capacity(), count);
        for (uint32_t i = 0; i < count; ++i) *static_cast<double*>(used->elementAddress(i)) = -3.5;
        delete used;
        auto* reals = static_cast<ArrayOfDouble*>(vorn_aggregate_factory<ArrayOfDouble>(&section, nullptr, count));
        auto* objects = static_cast<VornPtrArray*>(vorn_aggregate_factory<VornPtrArray>(&section, nullptr, count));
        auto* kinds = static_cast<VornEnumArray*>(vorn_aggregate_factory<VornEnumArray>(&section, nullptr, count));
        ASSERT_TRUE(reals && objects && kinds);
        for (VornAggregate* array : {static_cast<VornAggregate*>(reals), static_cast<VornAggregate*>(objects),
                                     static_cast<VornAggregate*>(kinds)}) {
            EXPECT_EQ(array->count(), count);
            EXPECT_EQ(array->capacity(), count);
        }
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(static_cast<double*>(reals->data())[i], 0.0) << count;
            EXPECT_EQ(static_cast<void**>(objects->data())[i], nullptr) << count;
            EXPECT_EQ(static_cast<int32_t*>(kinds->data())[i], -1) << count;
        }
        ASSERT_TRUE(objects->size(count + 9, kVornEnd));  // grown out of the slot, kept and fresh
        EXPECT_EQ(static_cast<void**>(objects->data())[count + 8], nullptr);
        delete reals;
        delete objects;
        delete kinds;
    }
    EXPECT_EQ(section.objectArena->liveCount(), 0u);
}

TEST_F(VornObjectArenaTest, PlainObjectsFreeOnTheirOwn)
{
    VornObject* scratch = new tst_a();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(scratch->objectBase()) % alignof(std::max_align_t), 0u);
    delete scratch;
    VornObject* unattached = make(&tst_point::s_type, nullptr);
    EXPECT_EQ(unattached->entry(), nullptr);
    delete unattached;
}

}  // namespace
