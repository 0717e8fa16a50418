/*
 * Implements RequestParser as a byte-driven state machine: Feed() dispatches on phase_, gathers
 * line bytes into line_ through TakeLineByte(), and hands each finished line to EndOfHeadLine(),
 * EndOfChunkSize() or EndOfTrailerLine(). EndOfHead() validates the fields and parks the parser at
 * kHeadDone with phase_ kIdle, so Feed() takes nothing until ReadBody() picks the body phase.
 * Fail() records the status and also sets phase_ to kIdle, which stops Feed(); Reset() is needed
 * before another request.
 */
#include "serve/http/request_parser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace orlecta {
namespace {

// Ceiling Accumulate() sticks to, so an overlong number reads as the largest size instead of
// wrapping.
constexpr std::size_t kSaturated = std::numeric_limits<std::size_t>::max();

// Letters, digits and the listed punctuation only, so spaces, colons and parentheses are refused.
bool IsTokenByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is no token, which refuses an empty method or field name.
bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenByte);
}

// A byte of a field's value: a tab, a space, a visible character, or a byte
// of 0x80 and above; no other control byte, CR and NUL among them.
bool IsValueByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
}

// A byte of a request target: a visible ASCII character.
bool IsTargetByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7f;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs at either end are removed; inner whitespace stays.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Returns -1 for a non-hex byte, which ends the run of size digits in EndOfChunkSize().
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `value` * base + digit, held at kSaturated once it is passed.
std::size_t Accumulate(std::size_t value, std::size_t base, int digit) {
  const auto d = static_cast<std::size_t>(digit);
  // value*base+d exceeds the maximum exactly when value > (max-d)/base; once value is kSaturated
  // this holds for any digit, so it stays saturated.
  if (value > (kSaturated - d) / base) return kSaturated;
  return value * base + d;
}

// A field line: its name and value, or nothing when it is not one (a folded
// line, a name that is no token, a byte a value may not hold).
std::optional<HttpHeader> FieldLine(std::string_view line) {
  // A leading space or tab is a folded continuation line, refused.
  if (line.empty() || IsSpace(line.front())) return std::nullopt;
  // The name ends at the first colon; later colons stay in the value, as in a host with a port.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimSpaces(line.substr(colon + 1));
  if (!IsToken(name) || !std::all_of(value.begin(), value.end(), IsValueByte)) {
    return std::nullopt;
  }
  return HttpHeader{std::string(name), std::string(value)};
}

}  // namespace

RequestParser::RequestParser(HttpLimits limits) : limits_(limits) {}

// Swapping line_ with a temporary frees its buffer, which clear() would keep; assigning a fresh
// HttpRequest drops the old headers and body.
void RequestParser::Reset() {
  stage_ = Stage::kHead;
  phase_ = Phase::kRequestLine;
  failure_ = 0;
  started_ = false;
  request_ = HttpRequest();
  std::string().swap(line_);
  headBytes_ = 0;
  trailerBytes_ = 0;
  trailerLines_ = 0;
  bodyLimit_ = 0;
  remaining_ = 0;
  chunkEndSeen_ = 0;
}

bool RequestParser::HasBody() const {
  // A Content-Length of 0, or none, counts as no body.
  return request_.chunked || request_.contentLength.value_or(0) > 0;
}

// phase_ kIdle ends Feed()'s loop, so later calls take no bytes until Reset().
void RequestParser::Fail(int status) {
  stage_ = Stage::kFailed;
  phase_ = Phase::kIdle;
  failure_ = status;
  std::string().swap(line_);
}

bool RequestParser::TakeLineByte(char byte, std::size_t limit, int tooLong,
                                 bool* ended) {
  *ended = false;
  // LF ends the line only after a CR, which is dropped from line_; a bare LF fails with 400.
  if (byte == '\n') {
    if (line_.empty() || line_.back() != '\r') {
      Fail(400);  // a line end without its CR
      return false;
    }
    line_.pop_back();
    *ended = true;
    return true;
  }
  // The byte after `limit` of them may only be the CR of the line end.
  if (line_.size() > limit || (line_.size() == limit && byte != '\r')) {
    // line_ thus holds at most limit+1 bytes, the last being the CR; with a limit of 8192 the
    // 8193rd byte must be CR, and any other byte there fails and is still counted as taken by
    // Feed().
    Fail(tooLong);
    return false;
  }
  line_ += byte;
  return true;
}

std::size_t RequestParser::Feed(std::string_view bytes) {
  std::size_t used = 0;
  // Each pass takes one line byte or one run of body bytes; the loop also stops once phase_ is
  // kIdle, at kHeadDone, kDone or a failure.
  while (used < bytes.size() && phase_ != Phase::kIdle) {
    bool ended = false;
    switch (phase_) {
      case Phase::kRequestLine:
      case Phase::kHeaderLine: {
        started_ = true;
        // Checked before the byte is taken, so a head of exactly limits_.head bytes passes and the
        // next byte fails untaken; blank lines before the request count here too.
        if (headBytes_ >= limits_.head) {
          Fail(431);
          break;
        }
        ++headBytes_;
        const int tooLong = phase_ == Phase::kRequestLine ? 414 : 431;
        if (TakeLineByte(bytes[used++], limits_.line, tooLong, &ended) &&
            ended) {
          EndOfHeadLine();
        }
        break;
      }
      case Phase::kLengthBody:
      case Phase::kChunkData: {
        // remaining_ is above 0 on entry, since ReadBody() and EndOfChunkSize() never start a run
        // of zero bytes.
        const std::size_t take = std::min(remaining_, bytes.size() - used);
        request_.body.append(bytes.data() + used, take);
        used += take;
        remaining_ -= take;
        if (remaining_ > 0) break;
        if (phase_ == Phase::kChunkData) {
          phase_ = Phase::kChunkEnd;
        } else {
          stage_ = Stage::kDone;
          phase_ = Phase::kIdle;
        }
        break;
      }
      case Phase::kChunkSize:
        if (TakeLineByte(bytes[used++], limits_.chunkLine, 431, &ended) &&
            ended) {
          EndOfChunkSize();
        }
        break;
      case Phase::kChunkEnd:
        // Indexes "\r\n" by the count seen, so the first byte must be CR and the second LF.
        if (bytes[used++] != "\r\n"[chunkEndSeen_]) {
          Fail(400);
        } else if (++chunkEndSeen_ == 2) {
          chunkEndSeen_ = 0;
          phase_ = Phase::kChunkSize;
        }
        break;
      case Phase::kTrailerLine:
        // The trailer has its own byte bound, separate from headBytes_.
        if (trailerBytes_ >= limits_.trailer) {
          Fail(431);
          break;
        }
        ++trailerBytes_;
        if (TakeLineByte(bytes[used++], limits_.line, 431, &ended) && ended) {
          EndOfTrailerLine();
        }
        break;
      case Phase::kIdle:
        break;
    }
  }
  return used;
}

// Every path leaves line_ empty, either by the clear() below or by Fail().
void RequestParser::EndOfHeadLine() {
  if (phase_ == Phase::kRequestLine) {
    EndOfRequestLine();
  } else if (line_.empty()) {
    EndOfHead();
  } else if (std::optional<HttpHeader> field = FieldLine(line_)) {
    // Checked before adding, so exactly limits_.headers fields pass and one more fails with 431.
    if (request_.headers.size() >= limits_.headers) {
      Fail(431);
      return;
    }
    request_.headers.push_back(std::move(*field));
  } else {
    Fail(400);
    return;
  }
  line_.clear();
}

void RequestParser::EndOfRequestLine() {
  // A blank line before a request is passed over, as clients that end a
  // body with an extra CRLF send one.
  if (line_.empty()) return;
  // Split at the first two spaces: everything after the second, spaces included, is the version,
  // so "HTTP/1.1 " fails the 8-byte check and "GET  /" gives an empty target.
  const std::string_view line = line_;
  const std::size_t first = line.find(' ');
  const std::size_t second =
      first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) {
    Fail(400);
    return;
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  // The target must start with '/', so an absolute URI or '*' fails with 400.
  if (!IsToken(method) || target.empty() || target.front() != '/' ||
      !std::all_of(target.begin(), target.end(), IsTargetByte) ||
      version.size() != 8 || version.substr(0, 5) != "HTTP/" ||
      version[5] < '0' || version[5] > '9' || version[6] != '.' ||
      version[7] < '0' || version[7] > '9') {
    Fail(400);
    return;
  }
  // Syntax faults get 400 first; only a well-formed version with a major other than 1 gets 505.
  if (version[5] != '1') {
    Fail(505);
    return;
  }
  request_.method = method;
  request_.target = target;
  // Any minor digit but 0 is treated as HTTP/1.1.
  request_.http10 = version[7] == '0';
  phase_ = Phase::kHeaderLine;
}

void RequestParser::EndOfHead() {
  // One pass counts and reads the fields, then the checks run in a fixed order, so a head with
  // several faults gets the first status: 400, then 501, 417, 411.
  int hosts = 0, lengths = 0, encodings = 0;
  bool close = false, keepAlive = false, otherExpectation = false;
  for (const HttpHeader& header : request_.headers) {
    const std::string_view value = header.value;
    if (EqualsIgnoringCase(header.name, "Host")) {
      ++hosts;
    } else if (EqualsIgnoringCase(header.name, "Content-Length")) {
      ++lengths;
      if (value.empty()) {
        Fail(400);
        return;
      }
      std::size_t length = 0;
      // Digits only, so "+5", "5, 5" and an empty value fail; a huge value saturates and
      // ReadBody() refuses it with 413.
      for (const char c : value) {
        if (c < '0' || c > '9') {
          Fail(400);
          return;
        }
        length = Accumulate(length, 10, c - '0');
      }
      request_.contentLength = length;
    } else if (EqualsIgnoringCase(header.name, "Transfer-Encoding")) {
      ++encodings;
      // Only the exact value "chunked", in any case, counts; "chunked, chunked" leaves chunked
      // false and fails with 501 below.
      request_.chunked = EqualsIgnoringCase(value, "chunked");
    } else if (EqualsIgnoringCase(header.name, "Connection")) {
      std::string_view rest = value;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view option = TrimSpaces(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view()
                                               : rest.substr(comma + 1);
        close = close || EqualsIgnoringCase(option, "close");
        keepAlive = keepAlive || EqualsIgnoringCase(option, "keep-alive");
      }
    } else if (EqualsIgnoringCase(header.name, "Expect") && !request_.http10) {
      // HTTP/1.0 knows no expectations: one is passed over.
      if (EqualsIgnoringCase(value, "100-continue")) {
        request_.expectContinue = true;
      } else {
        otherExpectation = true;
      }
    }
  }
  // Host at most once and required in HTTP/1.1; at most one Content-Length; Transfer-Encoding
  // once, never with Content-Length or in HTTP/1.0.
  if (hosts > 1 || (hosts == 0 && !request_.http10) || lengths > 1 ||
      (encodings > 0 && (encodings > 1 || lengths > 0 || request_.http10))) {
    Fail(400);
    return;
  }
  if (encodings > 0 && !request_.chunked) {
    Fail(501);
    return;
  }
  if (otherExpectation) {
    Fail(417);
    return;
  }
  // Only the method "POST", compared case-sensitively, must declare a body.
  if (request_.method == "POST" && lengths == 0 && !request_.chunked) {
    Fail(411);
    return;
  }
  // HTTP/1.0 stays open only when keep-alive is asked and close is not; HTTP/1.1 stays open unless
  // close is asked.
  request_.keepAlive = request_.http10 ? keepAlive && !close : !close;
  stage_ = Stage::kHeadDone;
  phase_ = Phase::kIdle;
}

void RequestParser::ReadBody(std::size_t most) {
  // Ignored outside kHeadDone, so calling before the head ends or a second time changes nothing.
  if (stage_ != Stage::kHeadDone) return;
  bodyLimit_ = most;
  if (request_.chunked) {
    // Room for the most the chunks may come to, taken now: a string that
    // doubles as it grows would hold its old copy and the new at each step.
    // Pages no chunk reaches are never touched.
    request_.body.reserve(most);
    stage_ = Stage::kBody;
    phase_ = Phase::kChunkSize;
    return;
  }
  // A declared length is checked whole against `most` before any body byte is read.
  const std::size_t length = request_.contentLength.value_or(0);
  if (length > most) {
    Fail(413);
    return;
  }
  // No body: kDone at once, with phase_ still kIdle from EndOfHead().
  if (length == 0) {
    stage_ = Stage::kDone;
    return;
  }
  request_.body.reserve(length);
  remaining_ = length;
  stage_ = Stage::kBody;
  phase_ = Phase::kLengthBody;
}

void RequestParser::EndOfChunkSize() {
  const std::string_view line = line_;
  std::size_t size = 0, digits = 0;
  // Saturates like Content-Length, so an oversized size gives 413 below instead of wrapping.
  while (digits < line.size() && HexDigit(line[digits]) >= 0) {
    size = Accumulate(size, 16, HexDigit(line[digits]));
    ++digits;
  }
  // After the size, only extensions: spaces, then ";name=value"...
  const std::string_view rest = line.substr(digits);
  const std::string_view extensions = TrimSpaces(rest);
  // Refuses a line without digits, text after the size not starting with ';' once trimmed (e.g. "5
  // x"), and control bytes in the rest; extensions are not parsed further.
  if (digits == 0 || (!extensions.empty() && extensions.front() != ';') ||
      !std::all_of(rest.begin(), rest.end(), IsValueByte)) {
    Fail(400);
    return;
  }
  line_.clear();
  // Size 0 is the last chunk; the trailer follows.
  if (size == 0) {
    phase_ = Phase::kTrailerLine;
    return;
  }
  // body.size() never exceeds bodyLimit_, as each earlier chunk passed this test, so the
  // subtraction cannot wrap; with a limit of 5, after "abc" a chunk of 3 exceeds the 2 left and
  // fails before its data.
  if (size > bodyLimit_ - request_.body.size()) {
    Fail(413);
    return;
  }
  remaining_ = size;
  phase_ = Phase::kChunkData;
}

void RequestParser::EndOfTrailerLine() {
  // The blank line ends the trailer and the request.
  if (line_.empty()) {
    stage_ = Stage::kDone;
    phase_ = Phase::kIdle;
    return;
  }
  // Trailer fields are checked and let go: nothing here reads them.
  if (!FieldLine(line_)) {
    Fail(400);
    return;
  }
  // Trailer fields are counted against the same bound as header fields.
  if (++trailerLines_ > limits_.headers) {
    Fail(431);
    return;
  }
  line_.clear();
}

}  // namespace orlecta
