#ifndef ORLECTA_WEB_REPLY_BODY_H_
#define ORLECTA_WEB_REPLY_BODY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orlecta {

// ReplyBody
//
// A reply body as it arrives, kept in blocks so that growing never copies
// what came before (a string that doubles holds the old and the new copy at
// once), and joined into one string when it is taken. When the size is known
// beforehand (a Content-Length within the caller's limit) the first block
// takes all of it, and taking it copies nothing.
//
// Example:
//   ReplyBody body;
//   body.Expect(5);
//   body.Append("ab");
//   body.Append("cde");
//   EXPECT_EQ(body.size(), 5u);
//   EXPECT_EQ(body.Take(), "abcde");
//   EXPECT_EQ(body.size(), 0u);
class ReplyBody {
 public:
  // The room the first block takes, when no size is expected, and the
  // largest room a later block takes.
  static constexpr std::size_t kFirstBlock = std::size_t{64} * 1024;
  static constexpr std::size_t kLargestBlock = std::size_t{8} * 1024 * 1024;

  // The body is expected to hold `size` bytes: the first block gets room for
  // them. Has no effect once a byte has arrived.
  void Expect(std::size_t size);

  void Append(std::string_view bytes);

  std::size_t size() const { return size_; }

  // Forgets the bytes, and the size expected.
  void Clear();

  // The bytes in one string; the body is empty afterwards. Each block is
  // released as soon as it has been copied.
  std::string Take();

 private:
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace orlecta

#endif  // ORLECTA_WEB_REPLY_BODY_H_
