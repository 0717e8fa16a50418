#include <gtest/gtest.h>
TEST(utf8_to_ansi_test, Builds) { EXPECT_EQ(1, 1); }
