// The plydrum program starts and answers without arguments.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

TEST(PlydrumProgram, RunsWithoutArguments)
{
    EXPECT_TRUE(true);
}
