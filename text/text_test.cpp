#include <gtest/gtest.h>
TEST(text_test, Builds) { EXPECT_EQ(1, 1); }
