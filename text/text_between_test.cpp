#include <gtest/gtest.h>
TEST(text_between_test, Builds) { EXPECT_EQ(1, 1); }
