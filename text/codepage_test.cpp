#include "text/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orlecta {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string utf8;
  std::string cp936;
};

// Utf8ToCp936() gives the whole conversion, zero bytes and all; Utf8ToAnsi()
// cuts it. Every invalid byte alone is one "?", so such input comes out as
// long as it went in.
const Case kCases[] = {
    {"Empty", "", ""},
    {"ZeroBytesKept", "a\0\xE5\x95\x9F\0"s, "a\0\x86\xA2\0"s},
    {"ZeroFirst", "\0\xC2\xA2"s, "\0\xA1\xE9"s},
    {"InvalidBytesOneEach", std::string(40, '\x80'), std::string(40, '?')},
    {"InvalidBytesThenAsciiToTheEnd", "\xFF\xC1\xBF" + std::string(29, 'x'),
     "???" + std::string(29, 'x')},
};

class Utf8ToCp936Test : public testing::TestWithParam<Case> {};

TEST_P(Utf8ToCp936Test, ConvertsWholeInput) {
  const Case& c = GetParam();
  EXPECT_EQ(Utf8ToCp936(c.utf8), c.cp936);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToCp936Test, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orlecta
