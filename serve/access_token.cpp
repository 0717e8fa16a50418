#include "serve/access_token.h"

#include "serve/random_bytes.h"

namespace orlecta {

std::optional<std::string> NewAccessToken() {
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

}  // namespace orlecta
