#include "serve/http/http_connection.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace orlecta {
namespace {

// The bytes of a reply from a source taken at a time: a connection holds
// no more of it.
constexpr std::size_t kSourcePiece = 64 * 1024;
// Reads of a connection in one turn of the server's loop, so that one
// client sending fast does not keep the others waiting.
constexpr int kReadsAtOnce = 16;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

HttpConnection::HttpConnection(Socket socket, ServerClock::time_point now,
                               const HttpServerLimits& limits,
                               BodyBudget& budget)
    : limits_(limits),
      budget_(budget),
      socket_(std::move(socket)),
      parser_(limits.request),
      born_(now),
      lastActivity_(now) {}

HttpConnection::~HttpConnection() { ReleaseBody(); }

void HttpConnection::Close() {
  ReleaseBody();
  socket_ = Socket();
  state_ = State::kClosed;
  parser_.Reset();
  std::string().swap(interim_);
  std::string().swap(pending_);
  std::string().swap(out_);
  source_ = nullptr;
}

bool HttpConnection::WantsRead() const {
  return state_ == State::kReading || state_ == State::kLingering;
}

bool HttpConnection::WantsWrite() const {
  return state_ == State::kWriting || !interim_.empty();
}

bool HttpConnection::Idle() const {
  return state_ == State::kLingering ||
         (state_ == State::kReading && !parser_.Started() && interim_.empty());
}

void HttpConnection::ReleaseBody() {
  budget_.Give(bodyHeld_);
  bodyHeld_ = 0;
  std::string().swap(parser_.request().body);
}

void HttpConnection::Receive(HttpHandler& handler, ServerClock::time_point now,
                             std::span<char> scratch) {
  if (state_ == State::kLingering) {
    Linger(scratch);
    return;
  }
  for (int read = 0; read < kReadsAtOnce && state_ == State::kReading;
       ++read) {
    const SocketResult got = ReceiveSome(socket_, scratch.data(), scratch.size());
    if (got.kind == SocketResult::Kind::kWouldBlock) break;
    if (got.kind != SocketResult::Kind::kMoved) {
      // The client has gone, or ended its side in the middle of a request:
      // there is no one to answer.
      Close();
      return;
    }
    lastActivity_ = now;
    Process(handler, now, std::string_view(scratch.data(), got.bytes));
    if (got.bytes < scratch.size()) break;
  }
  if (WantsWrite()) Send(handler, now);
}

void HttpConnection::Process(HttpHandler& handler, ServerClock::time_point now,
                             std::string_view bytes) {
  while (state_ == State::kReading) {
    if (!parser_.Started() && !bytes.empty()) requestBegan_ = now;
    bytes.remove_prefix(parser_.Feed(bytes));
    const RequestParser::Stage stage = parser_.stage();
    if (stage == RequestParser::Stage::kHeadDone) {
      Admit(handler, now);
      continue;
    }
    if (stage == RequestParser::Stage::kDone) {
      Reply(handler.Answer(parser_.request()), false, now);
    } else if (stage == RequestParser::Stage::kFailed) {
      Reply(handler.Refusal(parser_.failure()), true, now);
    }
    // Otherwise every byte was taken and more are wanted.
    break;
  }
  // The next request, held (one read's worth at most) until this reply is
  // sent; after a reply that closes the connection, nothing more is read
  // as a request.
  if (state_ == State::kWriting && !closeAfter_ && !bytes.empty()) {
    pending_.assign(bytes);
  }
}

void HttpConnection::Admit(HttpHandler& handler, ServerClock::time_point now) {
  const HttpRequest& head = parser_.request();
  HttpHandler::Admission admission = handler.Admit(head);
  if (admission.refusal) {
    Reply(std::move(*admission.refusal), true, now);
    return;
  }
  if (parser_.HasBody()) {
    if (head.contentLength && *head.contentLength > admission.bodyLimit) {
      Reply(handler.Refusal(413), true, now);
      return;
    }
    // The room of the body is taken before its first byte is read: a
    // declared length, or for chunks the most they may come to.
    const std::size_t room =
        head.chunked ? admission.bodyLimit : *head.contentLength;
    if (!budget_.Take(room)) {
      Reply(handler.Refusal(503), true, now);
      return;
    }
    bodyHeld_ = room;
    if (head.expectContinue) interim_ = kContinue;
  }
  parser_.ReadBody(admission.bodyLimit);
}

void HttpConnection::Reply(HttpResponse response, bool refused,
                           ServerClock::time_point now) {
  ++requests_;
  const HttpRequest& request = parser_.request();
  closeAfter_ = refused || !request.keepAlive ||
                requests_ >= limits_.requestsPerConnection ||
                now - born_ >= limits_.connectionLifetime;
  // A "100 Continue" not begun is moot once the reply is there; one begun
  // is finished first.
  std::string begun;
  if (interim_.size() < kContinue.size()) begun = std::move(interim_);
  std::string().swap(interim_);
  out_ = begun + ResponseHead(response, closeAfter_, request.http10);
  outSent_ = 0;
  if (request.method != "HEAD") {
    if (response.source) {
      source_ = std::move(response.source);
      sourceSize_ = response.sourceSize;
      sourceOffset_ = 0;
    } else {
      out_ += response.body;
    }
  }
  ReleaseBody();
  state_ = State::kWriting;
  replyBegan_ = now;
  lastActivity_ = now;
}

void HttpConnection::Send(HttpHandler& handler, ServerClock::time_point now) {
  while (true) {
    if (!interim_.empty()) {
      const SocketResult sent = SendSome(socket_, interim_.data(), interim_.size());
      if (sent.kind == SocketResult::Kind::kWouldBlock) return;
      if (sent.kind != SocketResult::Kind::kMoved) {
        Close();
        return;
      }
      interim_.erase(0, sent.bytes);
      lastActivity_ = now;
      if (!interim_.empty()) return;
    }
    if (state_ != State::kWriting) return;
    if (outSent_ == out_.size()) {
      if (source_ && sourceOffset_ < sourceSize_) {
        const std::size_t most =
            std::min(kSourcePiece, sourceSize_ - sourceOffset_);
        std::optional<std::string> piece = source_(sourceOffset_, most);
        if (!piece || piece->empty()) {
          Close();  // the reply is cut short: its length tells the client
          return;
        }
        if (piece->size() > most) piece->resize(most);
        sourceOffset_ += piece->size();
        out_ = std::move(*piece);
        outSent_ = 0;
        continue;
      }
      ReplySent(now);
      if (state_ != State::kReading || pending_.empty()) return;
      const std::string next = std::move(pending_);
      pending_.clear();
      Process(handler, now, next);
      continue;
    }
    const SocketResult sent =
        SendSome(socket_, out_.data() + outSent_, out_.size() - outSent_);
    if (sent.kind == SocketResult::Kind::kWouldBlock) return;
    if (sent.kind != SocketResult::Kind::kMoved) {
      Close();
      return;
    }
    outSent_ += sent.bytes;
    lastActivity_ = now;
  }
}

void HttpConnection::ReplySent(ServerClock::time_point now) {
  std::string().swap(out_);
  outSent_ = 0;
  source_ = nullptr;
  sourceOffset_ = 0;
  sourceSize_ = 0;
  if (closeAfter_) {
    ShutdownSending(socket_);
    std::string().swap(pending_);
    state_ = State::kLingering;
    lingerUntil_ = now + limits_.linger;
    return;
  }
  parser_.Reset();
  state_ = State::kReading;
  lastActivity_ = now;
}

void HttpConnection::Linger(std::span<char> scratch) {
  while (true) {
    const SocketResult got = ReceiveSome(socket_, scratch.data(), scratch.size());
    if (got.kind == SocketResult::Kind::kWouldBlock) return;
    if (got.kind != SocketResult::Kind::kMoved) {
      Close();  // the client has closed its side too
      return;
    }
    lingered_ += got.bytes;
    if (lingered_ >= limits_.lingerBytes) {
      Close();
      return;
    }
  }
}

void HttpConnection::Tick(ServerClock::time_point now) {
  switch (state_) {
    case State::kReading:
      if (now - lastActivity_ >= limits_.silence ||
          (parser_.Started() && now - requestBegan_ >= limits_.requestDeadline)) {
        Close();
      }
      break;
    case State::kWriting:
      if (now - lastActivity_ >= limits_.writeStall ||
          now - replyBegan_ >= limits_.responseDeadline) {
        Close();
      }
      break;
    case State::kLingering:
      if (now >= lingerUntil_) Close();
      break;
    case State::kClosed:
      break;
  }
}

}  // namespace orlecta
