/*
 * Makes, checks and keeps the page server's access token. NewAccessToken() turns 16 random bytes
 * into 32 lowercase hexadecimal digits, and IsAccessToken() accepts only that form.
 * KeptAccessToken() reads a token from the private file, or publishes a new one there, and reads
 * the file again when another start published it first.
 */
#include "serve/access_token.h"

#include <algorithm>

#include "serve/private_file.h"
#include "serve/random_bytes.h"

namespace orlecta {

std::optional<std::string> NewAccessToken() {
  // 32 / 2 = 16 bytes, each giving two digits, high half first: the byte 0x3f gives "3f".
  unsigned char bytes[kAccessTokenLength / 2];
  if (!FillRandomBytes(bytes, sizeof bytes)) return std::nullopt;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token.push_back(kDigits[byte >> 4]);
    token.push_back(kDigits[byte & 0x0f]);
  }
  return token;
}

bool IsAccessToken(std::string_view text) {
  return text.size() == kAccessTokenLength &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<KeptToken> KeptAccessToken(std::string_view fileName) {
  // Room for the token, a line end and a little more: a larger file is
  // not ours.
  constexpr std::size_t kMaxFileBytes = 2 * kAccessTokenLength;
  // A file another start published meanwhile is read again, a few times
  // at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const PrivateFileRead read = ReadPrivateFile(fileName, kMaxFileBytes);
    if (read.contents) {
      std::string_view kept = *read.contents;
      // Only line ends at the very end are dropped, so a file ending in "\r\n" still holds a
      // token, while text after the line is still refused.
      while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) {
        kept.remove_suffix(1);
      }
      if (IsAccessToken(kept)) return KeptToken{std::string(kept), {}};
    }
    std::optional<std::string> token = NewAccessToken();
    if (!token) return std::nullopt;
    std::string why;
    // The file is replaced only when it already existed. With no file, a file that another start
    // published in the meantime gives kAlreadyThere, and the next attempt reads that file's token.
    switch (PublishPrivateFile(fileName, *token + "\n",
                               /*replace=*/read.exists, why)) {
      case PublishResult::kPublished:
        return KeptToken{std::move(*token), {}};
      case PublishResult::kAlreadyThere:
        continue;
      case PublishResult::kFailed:
        return KeptToken{std::move(*token), std::move(why)};
    }
  }
  // After three attempts that found the file already there, the start serves with a token of its
  // own, and the empty reason says the file kept changing.
  std::optional<std::string> token = NewAccessToken();
  if (!token) return std::nullopt;
  return KeptToken{std::move(*token), std::string()};
}

}  // namespace orlecta
