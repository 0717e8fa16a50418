#include "web/reply_body.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace orlecta {

void ReplyBody::Expect(std::size_t size) {
  if (size_ == 0) expected_ = size;
}

void ReplyBody::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      // Each new block is about as large as all before it, up to a bound, so
      // that a long body needs few blocks and a short one little room.
      const std::size_t room =
          blocks_.empty() && expected_ != 0
              ? expected_
              : std::clamp(size_, kFirstBlock, kLargestBlock);
      blocks_.emplace_back().reserve(room);
    }
    std::string& block = blocks_.back();
    const std::size_t count =
        std::min(bytes.size(), block.capacity() - block.size());
    block.append(bytes.substr(0, count));
    bytes.remove_prefix(count);
    size_ += count;
  }
}

void ReplyBody::Clear() {
  blocks_.clear();
  size_ = 0;
  expected_ = 0;
}

std::string ReplyBody::Take() {
  std::string joined;
  if (blocks_.size() == 1) {
    joined = std::move(blocks_.front());
  } else if (!blocks_.empty()) {
    joined.reserve(size_);
    for (std::string& block : blocks_) {
      joined.append(block);
      std::string().swap(block);
    }
  }
  Clear();
  return joined;
}

}  // namespace orlecta
