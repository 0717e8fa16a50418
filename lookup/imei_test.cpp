#include "lookup/imei.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

TEST(IsValidImeiTest, Cases) {
  const struct {
    const char* line;
    bool valid;
  } cases[] = {
      {"490154203237518", true},
      {"356938035643809", true},
      {"860000000000001", false},  // the test store's IMEI: check digit 0
      {"860000000000009", true},
      {"490154203237519", false},   // one off
      {"49015420323751", false},    // 14 digits
      {"4901542032375180", false},  // 16 digits
      {"49015420323751a", false},
      {" 90154203237518", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidImei(c.line), c.valid) << c.line;
  }
}

}  // namespace
}  // namespace orlecta
