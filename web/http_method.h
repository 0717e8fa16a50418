#ifndef ORLECTA_WEB_HTTP_METHOD_H_
#define ORLECTA_WEB_HTTP_METHOD_H_

// The request methods WebRequest() knows, numbered as the routine has always
// taken them, and the verb each one sends.

#include <array>
#include <cstdint>
#include <string_view>

namespace orlecta {

// HttpMethod
//
// A request method; its number is the one callers that read methods as
// numbers (the scenario client's case files) write.
enum class HttpMethod : int32_t {
  kGet = 0,
  kPost = 1,
  kHead = 2,
  kPut = 3,
  kOptions = 4,
  kDelete = 5,
  kTrace = 6,
  kConnect = 7,
};

// HttpMethodFromNumber()
//
// The method numbered `number`; anything outside 0..7 counts as GET.
//
// Example:
//   EXPECT_EQ(HttpMethodFromNumber(1), HttpMethod::kPost);
//   EXPECT_EQ(HttpMethodFromNumber(8), HttpMethod::kGet);
constexpr HttpMethod HttpMethodFromNumber(int32_t number) {
  return number >= 0 && number <= 7 ? static_cast<HttpMethod>(number)
                                    : HttpMethod::kGet;
}

// HttpVerb()
//
// The verb `method` sends; a value outside the named ones sends GET.
//
// Example:
//   EXPECT_EQ(HttpVerb(HttpMethod::kOptions), "OPTIONS");
constexpr std::string_view HttpVerb(HttpMethod method) {
  constexpr std::array<std::string_view, 8> kVerbs = {
      "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return kVerbs[static_cast<std::size_t>(
      HttpMethodFromNumber(static_cast<int32_t>(method)))];
}

}  // namespace orlecta

#endif  // ORLECTA_WEB_HTTP_METHOD_H_
