/*
 * Table-driven check of QueryValue(): each row gives a query, a name and the expected value or
 * nullopt, covering decoding, first match, missing values and malformed escapes.
 */
#include "serve/http/query.h"

#include <gtest/gtest.h>

namespace orlecta {
namespace {

TEST(QueryValueTest, Cases) {
  const struct {
    const char* query;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"from=3", "from", "3"},
      {"imei=86%2001&from=3", "from", "3"},
      {"imei=%E5%B0%8F%E7%B1%B3+490154203237518", "imei",
       "\xe5\xb0\x8f\xe7\xb1\xb3 490154203237518"},
      {"imei=a&imei=b", "imei", "a"},
      {"imei", "imei", ""},
      {"imei=", "imei", ""},
      {"xfrom=3", "from", std::nullopt},
      {"", "from", std::nullopt},
      {"a=%zz%4", "a", "%zz%4"},
      {"a=%41%4a", "a", "AJ"},
      {"%66rom=5", "from", "5"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the query of the row that caused it.
    SCOPED_TRACE(c.query);
    EXPECT_EQ(QueryValue(c.query, c.name), c.value);
  }
}

}  // namespace
}  // namespace orlecta
