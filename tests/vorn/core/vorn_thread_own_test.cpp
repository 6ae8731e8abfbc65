// A thread's own objects: one per thread and use, made on the first use, destroyed when the thread
// ends, newest first.
#include "vorn/core/vorn_thread_own.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string>* g_ended = nullptr;

template <int N>
struct Noted {
    std::string text = "made";
    ~Noted() { g_ended->push_back(std::to_string(N) + " " + text); }
};

}  // namespace

TEST(VornThreadOwn, OnePerThreadDestroyedWhenTheThreadEnds)
{
    std::vector<std::string> ended;
    g_ended = &ended;
    for (int t = 0; t < 2; ++t) {
        std::thread([t] {
            using First = Noted<1>;
            First& first = vorn_thread_own<First, First>();
            EXPECT_EQ(&first, (&vorn_thread_own<First, First>()));
            first.text = "thread " + std::to_string(t);
            using Second = Noted<2>;
            vorn_thread_own<Second, Second>();
        }).join();
        EXPECT_EQ(ended, (std::vector<std::string>{"2 made", "1 thread " + std::to_string(t)}));
        ended.clear();
    }
    g_ended = nullptr;
}
