#include "serve/http/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serve/http/query.h"

namespace orlecta {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Answers every request with its method, target and body size; refuses
// /refuse; lets /small have 10 bytes of body and the others 1 MiB; gives
// /stream?size=N as N bytes from a source.
class EchoHandler final : public HttpHandler {
 public:
  Admission Admit(const HttpRequest& head) override {
    if (head.Path() == "/refuse") return {0, Plain(403, "refused")};
    return {head.Path() == "/small" ? 10u : 1024u * 1024u, std::nullopt};
  }
  HttpResponse Answer(const HttpRequest& request) override {
    ++answered;
    if (request.Path() == "/stream") {
      HttpResponse response;
      response.sourceSize = std::stoul(*QueryValue(request.Query(), "size"));
      response.source = [this](std::size_t offset, std::size_t most) {
        largestPiece = std::max<std::size_t>(largestPiece, most);
        std::string piece(most, ' ');
        for (std::size_t i = 0; i < most; ++i) {
          piece[i] = static_cast<char>('a' + (offset + i) % 26);
        }
        return std::optional<std::string>(piece);
      };
      return response;
    }
    return Plain(200, request.method + " " + request.target + " " +
                          std::to_string(request.body.size()));
  }
  HttpResponse Refusal(int status) override { return Plain(status, "no"); }

  static HttpResponse Plain(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
  }

  std::atomic<int> answered{0};
  std::atomic<std::size_t> largestPiece{0};
};

// The server on a port of its own, served on a thread until the end of the
// test.
class Served {
 public:
  explicit Served(HttpServerLimits limits = {}) {
    std::optional<Socket> listener = ListenOnLoopback(0);
    EXPECT_TRUE(listener.has_value());
    port = LocalPort(*listener);
    server_ = std::make_unique<HttpServer>(std::move(*listener), handler,
                                           limits);
    thread_ = std::thread([this] {
      server_->Serve([this] { return stop_.load(); });
    });
  }
  ~Served() {
    stop_ = true;
    thread_.join();
  }

  EchoHandler handler;
  int port = 0;

 private:
  std::unique_ptr<HttpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// A client on a blocking socket; a read waits at most `waitMs`.
class Client {
 public:
  explicit Client(int port, int waitMs = 5000) {
    std::optional<Socket> socket = ConnectToLoopback(port);
    EXPECT_TRUE(socket.has_value());
    if (socket) socket_ = std::move(*socket);
    SetReceiveTimeout(socket_, waitMs);
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const SocketResult sent = SendSome(socket_, bytes.data(), bytes.size());
      if (sent.kind != SocketResult::Kind::kMoved) return;
      bytes.remove_prefix(sent.bytes);
    }
  }

  // More bytes, or false when the connection ended or nothing came in time.
  bool Fill() {
    char buffer[16384];
    const SocketResult got = ReceiveSome(socket_, buffer, sizeof buffer);
    if (got.kind == SocketResult::Kind::kMoved) {
      buffer_.append(buffer, got.bytes);
      return true;
    }
    ended_ = got.kind != SocketResult::Kind::kWouldBlock;
    return false;
  }

  // The next reply, head and body (by its Content-Length; none for the
  // reply to a HEAD).
  std::optional<Reply> Read(bool toHead = false) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return std::nullopt;
    }
    Reply reply;
    reply.head = buffer_.substr(0, end + 4);
    reply.status = std::stoi(reply.head.substr(9, 3));
    const std::size_t at = reply.head.find("Content-Length: ");
    const std::size_t length =
        at == std::string::npos ? 0 : std::stoul(reply.head.substr(at + 16));
    buffer_.erase(0, end + 4);
    if (reply.status == 100 || toHead) return reply;
    while (buffer_.size() < length) {
      if (!Fill()) return std::nullopt;
    }
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
  }

  // Whether the server closes the connection, with nothing more sent, within
  // the wait.
  bool ClosedWithNothingMore() {
    while (Fill()) {
    }
    return ended_ && buffer_.empty();
  }

 private:
  Socket socket_;
  std::string buffer_;
  bool ended_ = false;
};

std::string Get(std::string_view target, std::string_view more = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: a\r\n" +
         std::string(more) + "\r\n";
}

TEST(HttpServerTest, PipelinedRequestsAnsweredInOrder) {
  Served served;
  Client client(served.port);
  client.Send(Get("/1") + Get("/2") +
              "POST /3 HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nbody" +
              "HEAD /4 HTTP/1.1\r\nHost: a\r\n\r\n");
  for (const char* body : {"GET /1 0", "GET /2 0", "POST /3 4"}) {
    const std::optional<Reply> reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, body);
    EXPECT_EQ(reply->head.find("Connection:"), std::string::npos);
  }
  // HEAD: the length of what GET would give, and no body.
  const std::optional<Reply> head = client.Read(/*toHead=*/true);
  ASSERT_TRUE(head);
  EXPECT_NE(head->head.find("Content-Length: 9\r\n"), std::string::npos);
  client.Send(Get("/5"));
  const std::optional<Reply> last = client.Read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body, "GET /5 0");
}

TEST(HttpServerTest, WhatFollowsARefusalIsNeverARequest) {
  const std::string inner = Get("/inner");
  char size[16];
  std::snprintf(size, sizeof size, "%zx", inner.size());
  const std::string chunk =
      std::string(size) + "\r\n" + inner + "\r\n0\r\n\r\n";
  // (what, bytes sent at once, the status of the one reply)
  const struct {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"refused, its body a request",
       "POST /refuse HTTP/1.1\r\nHost: a\r\nContent-Length: " +
           std::to_string(inner.size()) + "\r\n\r\n" + inner,
       403},
      {"refused, its chunks a request",
       "POST /refuse HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk,
       403},
      {"a body too long, a request in it",
       "POST /small HTTP/1.1\r\nHost: a\r\nContent-Length: 40\r\n\r\n" + inner,
       413},
      {"chunks too long, a request in them",
       "POST /small HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk,
       413},
      {"a malformed request, then another", "GET / HTTP/1.1\r\n\r\n" + inner,
       400},
  };
  Served served;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(served.port);
    client.Send(c.bytes);
    const std::optional<Reply> reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_NE(reply->head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(client.ClosedWithNothingMore());
    EXPECT_EQ(served.handler.answered.load(), 0);
  }
}

TEST(HttpServerTest, ExpectContinue) {
  Served served;
  {
    Client client(served.port);
    client.Send("POST /e HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                "Content-Length: 5\r\n\r\n");
    const std::optional<Reply> interim = client.Read();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->head, "HTTP/1.1 100 Continue\r\n\r\n");
    client.Send("hello");
    const std::optional<Reply> reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "POST /e 5");
  }
  // Refused, or too long: the final reply at once, and no 100.
  for (const char* target : {"/refuse", "/small"}) {
    SCOPED_TRACE(target);
    Client client(served.port);
    client.Send("POST " + std::string(target) +
                " HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n"
                "Content-Length: 50\r\n\r\n");
    const std::optional<Reply> reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, std::string(target) == "/refuse" ? 403 : 413);
    EXPECT_TRUE(client.ClosedWithNothingMore());
  }
}

TEST(HttpServerTest, TimeBounds) {
  HttpServerLimits limits;
  limits.silence = milliseconds(300);
  limits.requestDeadline = milliseconds(800);
  Served served(limits);
  const auto closedAfter = [&](std::string_view sent, bool trickle) {
    Client client(served.port, 100);
    const auto began = steady_clock::now();
    client.Send(sent);
    while (steady_clock::now() - began < std::chrono::seconds(5)) {
      if (trickle) client.Send("x");
      if (client.ClosedWithNothingMore()) break;
    }
    return steady_clock::now() - began;
  };
  // Nothing at all, half a request and then nothing: silence; a byte every
  // 100 ms: the whole request's deadline.
  // (Bounds with room for a loaded machine: without them, 5 s and 10 s.)
  EXPECT_LT(closedAfter("", false), milliseconds(2000));
  EXPECT_LT(closedAfter("GET / HT", false), milliseconds(2000));
  const auto trickled = closedAfter("GET / HTTP/1.1\r\nX: ", true);
  EXPECT_GE(trickled, milliseconds(700));
  EXPECT_LT(trickled, milliseconds(3000));
  EXPECT_EQ(served.handler.answered.load(), 0);
}

TEST(HttpServerTest, AClientThatDoesNotReadIsDropped) {
  HttpServerLimits limits;
  limits.writeStall = milliseconds(300);
  Served served(limits);
  constexpr std::size_t kSize = 256u * 1024 * 1024;
  Client client(served.port);
  client.Send(Get("/stream?size=" + std::to_string(kSize)));
  std::this_thread::sleep_for(milliseconds(1500));
  // What the socket buffers held, then the end, far from the whole reply.
  EXPECT_FALSE(client.Read().has_value());
  EXPECT_LE(served.handler.largestPiece.load(), 64u * 1024);
}

TEST(HttpServerTest, RepliesFromASourceInPieces) {
  Served served;
  Client client(served.port);
  constexpr std::size_t kSize = 300000;
  client.Send(Get("/stream?size=" + std::to_string(kSize)));
  const std::optional<Reply> reply = client.Read();
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->body.size(), kSize);
  for (std::size_t i = 0; i < kSize; i += 4999) {
    ASSERT_EQ(reply->body[i], 'a' + i % 26) << i;
  }
  EXPECT_EQ(served.handler.largestPiece.load(), 64u * 1024);
}

TEST(HttpServerTest, RequestsPerConnection) {
  HttpServerLimits limits;
  limits.requestsPerConnection = 3;
  Served served(limits);
  Client client(served.port);
  client.Send(Get("/1") + Get("/2") + Get("/3") + Get("/4"));
  for (int i = 1; i <= 3; ++i) {
    const std::optional<Reply> reply = client.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "GET /" + std::to_string(i) + " 0");
    EXPECT_EQ(reply->head.find("Connection: close") != std::string::npos,
              i == 3);
  }
  EXPECT_TRUE(client.ClosedWithNothingMore());
  EXPECT_EQ(served.handler.answered.load(), 3);
}

TEST(HttpServerTest, ConnectionsAtOnce) {
  HttpServerLimits limits;
  limits.connections = 4;
  limits.idleBeforeClosing = milliseconds(1000);
  Served served(limits);
  // Four connections: the oldest and the newest busy (half a request), the
  // two between idle, the older of those answered since; all of them for
  // longer than a second.
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<Client>(served.port, 300));
    if (i == 0 || i == 3) clients.back()->Send("GET / HTTP/1.1\r\n");
    std::this_thread::sleep_for(milliseconds(50));
  }
  clients[1]->Send(Get("/early"));
  ASSERT_TRUE(clients[1]->Read());
  std::this_thread::sleep_for(milliseconds(1200));
  // New ones, one after the other, each answered and then idle.
  const auto newcomer = [&] {
    clients.push_back(std::make_unique<Client>(served.port, 300));
    clients.back()->Send(Get("/new"));
    const std::optional<Reply> reply = clients.back()->Read();
    return reply && reply->body == "GET /new 0";
  };
  // The idle one silent longest makes room, then the other idle one; then,
  // the newcomers being idle only a moment, the oldest.
  EXPECT_TRUE(newcomer());
  EXPECT_TRUE(clients[2]->ClosedWithNothingMore());
  EXPECT_TRUE(newcomer());
  EXPECT_TRUE(clients[1]->ClosedWithNothingMore());
  EXPECT_TRUE(newcomer());
  EXPECT_TRUE(clients[0]->ClosedWithNothingMore());
  // The others are still served.
  clients[4]->Send(Get("/again"));
  std::optional<Reply> reply = clients[4]->Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET /again 0");
  clients[3]->Send("Host: a\r\n\r\n");
  reply = clients[3]->Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "GET / 0");
}

TEST(HttpServerTest, BodiesWithinTheBudget) {
  HttpServerLimits limits;
  limits.bodyBudget = 1000;
  Served served(limits);
  Client client(served.port);
  client.Send("POST /b HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n" +
              std::string(1000, 'x'));
  std::optional<Reply> reply = client.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "POST /b 1000");
  // Chunks may come to the route's limit, 1 MiB: more than the budget.
  client.Send("POST /b HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
              "0\r\n\r\n");
  reply = client.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 503);
  EXPECT_TRUE(client.ClosedWithNothingMore());
}

}  // namespace
}  // namespace orlecta
