#include "serve/http/http_server.h"

#include <algorithm>
#include <utility>

namespace orlecta {
namespace {

// The longest wait for a socket: the stop flag and the connections' bounds
// are looked at this often.
constexpr int kTickMs = 100;
// The bytes read from a socket at a time, into one buffer for all.
constexpr std::size_t kScratchBytes = 16 * 1024;

}  // namespace

HttpServer::HttpServer(Socket listener, HttpHandler& handler,
                       HttpServerLimits limits)
    : listener_(std::move(listener)),
      handler_(handler),
      limits_(limits),
      budget_(limits.bodyBudget),
      scratch_(kScratchBytes) {}

void HttpServer::Serve(const std::function<bool()>& stop) {
  std::vector<PollEntry> entries;
  while (!stop()) {
    entries.clear();
    entries.push_back({listener_.handle(), true, false});
    for (const auto& connection : connections_) {
      entries.push_back({connection->socket().handle(),
                         connection->WantsRead(), connection->WantsWrite()});
    }
    WaitForSockets(entries, kTickMs);
    const ServerClock::time_point now = ServerClock::now();
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      HttpConnection& connection = *connections_[i];
      if (entries[i + 1].readable && connection.WantsRead()) {
        connection.Receive(handler_, now, scratch_);
      }
      if (entries[i + 1].writable && connection.WantsWrite()) {
        connection.Send(handler_, now);
      }
      connection.Tick(now);
    }
    std::erase_if(connections_,
                  [](const auto& connection) { return connection->Closed(); });
    if (entries.front().readable) Accept(now);
  }
  connections_.clear();
}

void HttpServer::Accept(ServerClock::time_point now) {
  // As many as the server holds, then the others get their turn.
  for (std::size_t taken = 0; taken < limits_.connections; ++taken) {
    std::optional<Socket> socket = AcceptConnection(listener_);
    if (!socket) return;
    if (connections_.size() >= limits_.connections) MakeRoom(now);
    connections_.push_back(std::make_unique<HttpConnection>(
        std::move(*socket), now, limits_, budget_));
    connections_.back()->Receive(handler_, now, scratch_);
    if (connections_.back()->Closed()) connections_.pop_back();
  }
}

void HttpServer::MakeRoom(ServerClock::time_point now) {
  if (connections_.empty()) return;
  // An idle connection made a moment ago is most likely a client about to
  // send its request: were it closed first, a crowd of connections that
  // never end their requests would have each new one closed by the next.
  auto victim = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    const HttpConnection& connection = **it;
    if (connection.Idle() &&
        now - connection.LastActivity() >= limits_.idleBeforeClosing &&
        (victim == connections_.end() ||
         connection.LastActivity() < (*victim)->LastActivity())) {
      victim = it;
    }
  }
  if (victim == connections_.end()) {
    victim = std::min_element(
        connections_.begin(), connections_.end(),
        [](const auto& a, const auto& b) { return a->Born() < b->Born(); });
  }
  connections_.erase(victim);
}

}  // namespace orlecta
