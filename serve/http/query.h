#ifndef ORLECTA_SERVE_HTTP_QUERY_H_
#define ORLECTA_SERVE_HTTP_QUERY_H_

// The parameters of a request's query, as a browser writes them
// (application/x-www-form-urlencoded).

#include <optional>
#include <string>
#include <string_view>

namespace orlecta {

// QueryValue()
//
// The value of the first parameter `name` of `query` (the target after its
// '?'), with "%XX" made the byte it stands for and '+' a space; nothing
// when there is none. A '%' not followed by two hexadecimal digits stays
// as it is.
//
// Example:
//   EXPECT_EQ(QueryValue("imei=86%2001&from=3", "imei"), "86 01");
//   EXPECT_EQ(QueryValue("from=3", "imei"), std::nullopt);
std::optional<std::string> QueryValue(std::string_view query,
                                      std::string_view name);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_QUERY_H_
