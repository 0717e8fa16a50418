#ifndef ORLECTA_SERVE_ACCESS_TOKEN_H_
#define ORLECTA_SERVE_ACCESS_TOKEN_H_

// The page server's access token: without it, no request gets any data.
// It may be kept in a file of the user's own, so that the page's address
// stays the same from one start of the server to the next.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// KeptToken
//
// The token to serve with, and, when it could not be kept for the next
// start, why (this start's address works all the same): in the system's
// words ("Permission denied"), or empty when the file kept changing as it
// was written.
struct KeptToken {
  std::string token;
  std::optional<std::string> notKept;
};

// KeptAccessToken()
//
// The token kept in the file `fileName` (named as the ledger's files are),
// when the file holds one (its digits and a line end) and only this user
// may read it (see ReadPrivateFile()). Otherwise a new token, written to
// the file readable by the user alone, over what was there: a file that
// others could read may have given the token away. Two programs that start
// at once with no file keep the first one's token, and both use it.
// Nothing when the system gives no randomness.
//
// Example:
//   std::optional<KeptToken> kept = KeptAccessToken("orlecta/access-token");
//   if (kept && kept->notKept) Warn(fileName, *kept->notKept);
std::optional<KeptToken> KeptAccessToken(std::string_view fileName);

// IsAccessToken()
//
// Whether `text` has the form of a token: kAccessTokenLength digits of
// 0-9 and a-f.
bool IsAccessToken(std::string_view text);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_ACCESS_TOKEN_H_
