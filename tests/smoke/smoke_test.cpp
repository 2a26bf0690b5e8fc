/*
 * Checks that the test program itself builds, links and runs.
 */
#include <gtest/gtest.h>

TEST(Build, LinksTheCore) { SUCCEED(); }
