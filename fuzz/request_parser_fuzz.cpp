// RequestParser. Any bytes, under small limits drawn from the input: what
// it keeps stays within every limit (the target and each field within a
// line, the fields within their count, the body within what was allowed);
// a failure is one of the statuses it names; it never takes more bytes
// than it was given, nor any once it is done or has failed; the bytes fed
// in pieces give what they give at once; and a request read whole, written
// out again with its length, reads back the same.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_driver.h"
#include "serve/http/request_parser.h"

namespace orlecta::fuzz {
namespace {

struct Read {
  RequestParser::Stage stage;
  int status;
  std::size_t used;
  HttpRequest request;
};

Read ReadAll(std::string_view bytes, const HttpLimits& limits,
             std::size_t bodyLimit, std::size_t piece) {
  RequestParser parser(limits);
  std::size_t used = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::string_view part = bytes.substr(at, piece);
    const std::size_t took = parser.Feed(part);
    FUZZ_CHECK(took <= part.size());
    used += took;
    at += took;
    if (parser.stage() == RequestParser::Stage::kHeadDone) {
      parser.ReadBody(bodyLimit);
      continue;
    }
    if (parser.stage() == RequestParser::Stage::kDone ||
        parser.stage() == RequestParser::Stage::kFailed) {
      FUZZ_CHECK(parser.Feed(bytes.substr(at)) == 0);
      break;
    }
    FUZZ_CHECK(took == part.size());
  }
  if (parser.stage() == RequestParser::Stage::kHeadDone) {
    parser.ReadBody(bodyLimit);
  }
  return {parser.stage(),
          parser.stage() == RequestParser::Stage::kFailed ? parser.failure() : 0,
          used, parser.request()};
}

void CheckBounds(const Read& read, const HttpLimits& limits,
                 std::size_t bodyLimit) {
  static const std::set<int> kStatuses = {400, 411, 413, 414, 417,
                                          431, 501, 505};
  if (read.stage == RequestParser::Stage::kFailed) {
    FUZZ_CHECK(kStatuses.count(read.status) == 1);
  }
  const HttpRequest& request = read.request;
  FUZZ_CHECK(request.method.size() + request.target.size() <= limits.line);
  FUZZ_CHECK(request.headers.size() <= limits.headers);
  std::size_t head = 0;
  for (const HttpHeader& header : request.headers) {
    FUZZ_CHECK(header.name.size() + header.value.size() < limits.line);
    head += header.name.size() + header.value.size();
  }
  FUZZ_CHECK(head <= limits.head);
  FUZZ_CHECK(request.body.size() <= bodyLimit);
}

// The request written out again: the same fields and its body by length.
std::string WrittenOut(const HttpRequest& request) {
  std::string bytes = request.method + " " + request.target +
                      (request.http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  for (const HttpHeader& header : request.headers) {
    if (EqualsIgnoringCase(header.name, "Content-Length") ||
        EqualsIgnoringCase(header.name, "Transfer-Encoding")) {
      continue;
    }
    bytes += header.name + ": " + header.value + "\r\n";
  }
  bytes += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
  return bytes + request.body;
}

}  // namespace

void FuzzOne(FuzzedDataProvider& input) {
  HttpLimits limits;
  limits.line = input.ConsumeIntegralInRange<std::size_t>(1, 64);
  limits.headers = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  limits.head = input.ConsumeIntegralInRange<std::size_t>(1, 512);
  limits.chunkLine = input.ConsumeIntegralInRange<std::size_t>(1, 32);
  limits.trailer = input.ConsumeIntegralInRange<std::size_t>(1, 128);
  const auto bodyLimit = input.ConsumeIntegralInRange<std::size_t>(0, 256);
  const auto piece = input.ConsumeIntegralInRange<std::size_t>(1, 16);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  const Read whole = ReadAll(bytes, limits, bodyLimit, bytes.size() + 1);
  FUZZ_CHECK(whole.used <= bytes.size());
  CheckBounds(whole, limits, bodyLimit);

  const Read pieces = ReadAll(bytes, limits, bodyLimit, piece);
  FUZZ_CHECK(pieces.stage == whole.stage && pieces.status == whole.status);
  FUZZ_CHECK(pieces.used == whole.used);
  FUZZ_CHECK(pieces.request.body == whole.request.body);

  if (whole.stage != RequestParser::Stage::kDone) return;
  // Written out again, with room for the length line it gains.
  HttpLimits roomy = limits;
  roomy.head = 1 << 20;
  roomy.line = limits.line + 32;
  roomy.headers = limits.headers + 1;
  const std::string again = WrittenOut(whole.request);
  const Read reread = ReadAll(again, roomy, bodyLimit, again.size() + 1);
  FUZZ_CHECK(reread.stage == RequestParser::Stage::kDone);
  FUZZ_CHECK(reread.used == again.size());
  FUZZ_CHECK(reread.request.method == whole.request.method);
  FUZZ_CHECK(reread.request.target == whole.request.target);
  FUZZ_CHECK(reread.request.body == whole.request.body);
  FUZZ_CHECK(reread.request.keepAlive == whole.request.keepAlive);
}

}  // namespace orlecta::fuzz
