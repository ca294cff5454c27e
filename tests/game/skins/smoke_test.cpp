/*
 * An empty test that passes once the test program compiles, links and starts.
 */
#include <gtest/gtest.h>
TEST(Skins, Builds) {}
