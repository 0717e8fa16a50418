#ifndef ORLECTA_SERVE_ACCESS_TOKEN_H_
#define ORLECTA_SERVE_ACCESS_TOKEN_H_

// The page server's access token: without it, no request gets any data.

#include <optional>
#include <string>

namespace orlecta {

// The token's length: 32 hexadecimal digits, 128 bits from the system's
// source of randomness.
inline constexpr std::size_t kAccessTokenLength = 32;

// NewAccessToken()
//
// A new token, or nothing when the system gives no randomness.
//
// Example:
//   std::optional<std::string> token = NewAccessToken();  // "3f9c...e1"
std::optional<std::string> NewAccessToken();

}  // namespace orlecta

#endif  // ORLECTA_SERVE_ACCESS_TOKEN_H_
