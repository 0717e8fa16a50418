#ifndef ORLECTA_SERVE_HTTP_REQUEST_PARSER_H_
#define ORLECTA_SERVE_HTTP_REQUEST_PARSER_H_

// Reading one HTTP/1.1 request from the bytes a client sends, as they
// arrive, strictly and within bounds (HttpLimits).

#include <cstddef>
#include <string>
#include <string_view>

#include "serve/http/http_request.h"

namespace orlecta {

// RequestParser
//
// Reads a request from bytes given in pieces of any size: first its head
// (the request line and the header fields), where it stops (kHeadDone) so
// that the caller can look at the head and decide whether the body is read
// at all and how large it may be (ReadBody()); then the body, by
// Content-Length or chunked (kDone). Feed() takes bytes only as far as the
// request goes: what it leaves belongs to the next request, or to no
// request at all.
//
// Strict: lines end in CRLF; the request line is a method, an absolute path
// with its query, and HTTP/1.0 or HTTP/1.1; a header line is a token, a
// colon and a value of visible characters, spaces, tabs and bytes of 0x80
// and above. A failure is an HTTP status for the reply:
//   400  bad syntax or bytes, a folded header line (obs-fold), two Host
//        fields or none in HTTP/1.1, two Content-Length fields or one that
//        is not a number, Content-Length with Transfer-Encoding,
//        Transfer-Encoding in HTTP/1.0, a chunk not ended by CRLF;
//   411  a POST with neither Content-Length nor chunked;
//   413  a body longer than ReadBody() allows (a declared length at once,
//        a chunk as soon as its size line says so);
//   414  a request line longer than HttpLimits::line;
//   417  an Expect other than 100-continue;
//   431  a header line, the head, the header count, a chunk size line or
//        the trailer beyond its limit;
//   501  a transfer coding other than chunked;
//   505  an HTTP version other than 1.x.
// No bound is passed by even one byte before the failure: a line is held
// up to its limit, and the body up to what ReadBody() allows.
//
// Example:
//   RequestParser parser(limits);
//   used = parser.Feed(bytes);
//   if (parser.stage() == RequestParser::Stage::kHeadDone) {
//     parser.ReadBody(16 * 1024 * 1024);
//     used += parser.Feed(bytes.substr(used));
//   }
//   if (parser.stage() == RequestParser::Stage::kDone) Answer(parser.request());
class RequestParser {
 public:
  enum class Stage {
    kHead,      // reading the request line and the header fields
    kHeadDone,  // the head is read: ReadBody() or refuse it
    kBody,      // reading the body
    kDone,      // a whole request
    kFailed,    // see failure()
  };

  explicit RequestParser(HttpLimits limits = {});

  // Feed()
  //
  // Reads from `bytes` as far as the request goes, or to the stage that
  // waits for the caller (kHeadDone), or to a failure; returns how many
  // bytes it took.
  std::size_t Feed(std::string_view bytes);

  // ReadBody()
  //
  // At kHeadDone: reads a body of at most `most` bytes from here on (a
  // declared length above it fails at once with 413). A request without a
  // body is kDone at once.
  void ReadBody(std::size_t most);

  // Reset(): ready for the next request on the connection.
  void Reset();

  Stage stage() const { return stage_; }
  // The HTTP status of a failure (kFailed only).
  int failure() const { return failure_; }
  // Whether any byte of this request has come (a blank line before it
  // counts).
  bool Started() const { return started_; }
  // Whether the head announces a body (chunked, or a length above 0).
  bool HasBody() const;

  const HttpRequest& request() const { return request_; }
  HttpRequest& request() { return request_; }

 private:
  enum class Phase {
    kRequestLine,
    kHeaderLine,
    kLengthBody,
    kChunkSize,
    kChunkData,
    kChunkEnd,    // the CRLF after a chunk's data
    kTrailerLine,
    kIdle,        // stage_ says where it stands
  };

  // Takes one byte of a line (limit: the most bytes before its CRLF). At
  // its line end, `*ended` is set and the line (without CRLF) is in line_.
  bool TakeLineByte(char byte, std::size_t limit, int tooLong, bool* ended);
  void Fail(int status);
  void EndOfHeadLine();
  void EndOfRequestLine();
  void EndOfHead();
  void EndOfChunkSize();
  void EndOfTrailerLine();

  HttpLimits limits_;
  Stage stage_ = Stage::kHead;
  Phase phase_ = Phase::kRequestLine;
  int failure_ = 0;
  bool started_ = false;
  HttpRequest request_;
  std::string line_;
  std::size_t headBytes_ = 0;      // of the head so far
  std::size_t trailerBytes_ = 0;   // of the trailer so far
  std::size_t trailerLines_ = 0;
  std::size_t bodyLimit_ = 0;
  std::size_t remaining_ = 0;      // of the body, or of the chunk
  std::size_t chunkEndSeen_ = 0;   // bytes of a chunk's CRLF seen
};

}  // namespace orlecta

#endif  // ORLECTA_SERVE_HTTP_REQUEST_PARSER_H_
