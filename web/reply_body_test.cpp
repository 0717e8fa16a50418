#include "web/reply_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlecta {
namespace {

// The pieces appended one after another, with and without a size expected,
// come back joined, and the body is empty afterwards.
TEST(ReplyBodyTest, PiecesComeBackJoined) {
  const std::string big(3 * ReplyBody::kLargestBlock + 17, 'x');
  struct Case {
    const char* what;
    std::size_t expected;  // 0: none
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"nothing", 0, {}},
      {"one piece", 0, {"abc"}},
      {"pieces", 0, {"ab", "", "cd", "e"}},
      {"the size expected", 5, {"ab", "cde"}},
      {"more than expected", 2, {"ab", "cde"}},
      {"less than expected", 100, {"ab"}},
      {"across many blocks", 0, {big, "tail"}},
      {"across many blocks after a small start", 3, {"abc", big}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplyBody body;
    if (c.expected != 0) body.Expect(c.expected);
    std::string whole;
    for (const std::string& piece : c.pieces) {
      body.Append(piece);
      whole += piece;
    }
    EXPECT_EQ(body.size(), whole.size());
    EXPECT_EQ(body.Take(), whole);
    EXPECT_EQ(body.size(), 0u);
    EXPECT_EQ(body.Take(), "");
  }
}

// A body of the size expected is one block: taken without a copy, in a
// string with no more room than that.
TEST(ReplyBodyTest, ExpectedSizeIsOneBlock) {
  ReplyBody body;
  body.Expect(100000);
  for (int i = 0; i < 100; ++i) body.Append(std::string(1000, 'a' + i % 26));
  const std::string taken = body.Take();
  EXPECT_EQ(taken.size(), 100000u);
  EXPECT_EQ(taken.capacity(), 100000u);
}

TEST(ReplyBodyTest, ClearForgetsBytesAndExpectation) {
  ReplyBody body;
  body.Expect(10);
  body.Append("abc");
  body.Clear();
  EXPECT_EQ(body.size(), 0u);
  body.Append("de");
  EXPECT_EQ(body.Take(), "de");
}

}  // namespace
}  // namespace orlecta
