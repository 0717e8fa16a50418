#include "serve/page_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "output/history_records.h"
#include "serve/page_assets.h"
#include "serve/request_guard.h"

namespace orlecta {
namespace {

// How long a client may wait between two reads or writes, or leave a
// connection idle: a silent one cannot hold a thread of the server for
// longer.
constexpr int kClientTimeoutSeconds = 5;
// How long a client may take to send a whole request once it has begun:
// one that sends a byte now and then, never finishing, holds a thread of
// the server no longer than this and one timeout more. The page's largest
// list takes a small part of a second on the loopback address.
constexpr std::chrono::seconds kRequestDeadline{10};
// The bytes of the export taken from the run at a time.
constexpr std::size_t kExportPiece = 64 * 1024;

// A connection's stream for one request: the reads end with an error once
// the request's deadline has passed, whatever trickles in.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(httplib::Stream& stream,
                 std::chrono::steady_clock::time_point deadline)
      : stream_(stream), deadline_(deadline) {}

  // Whether a read came too late: the request did not arrive whole.
  bool Expired() const { return expired_; }

  bool is_readable() const override {
    return !Late() && stream_.is_readable();
  }
  bool is_writable() const override { return stream_.is_writable(); }
  ssize_t read(char* bytes, size_t size) override {
    if (Late()) {
      expired_ = true;
      return -1;
    }
    return stream_.read(bytes, size);
  }
  ssize_t write(const char* bytes, size_t size) override {
    return stream_.write(bytes, size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    stream_.get_remote_ip_and_port(ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    stream_.get_local_ip_and_port(ip, port);
  }
  socket_t socket() const override { return stream_.socket(); }

 private:
  bool Late() const { return std::chrono::steady_clock::now() >= deadline_; }

  httplib::Stream& stream_;
  const std::chrono::steady_clock::time_point deadline_;
  bool expired_ = false;
};

// The server, with a deadline for each request (kRequestDeadline) and a
// port of its own.
class PageHttpServer final : public httplib::Server {
 public:
  PageHttpServer() {
    // httplib's default lets another listener share the port on Linux
    // (SO_REUSEPORT) and, on Windows, SO_REUSEADDR lets one take it over:
    // a second `orlecta serve` on the port would get some of the page's
    // requests. Here a port in use is refused; only a port left in
    // TIME_WAIT by an earlier run may be taken again on Linux.
    set_socket_options([](socket_t sock) {
      int yes = 1;
#ifdef _WIN32
      setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&yes), sizeof yes);
#else
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
  }

 private:
  // As httplib's own, each request read through a DeadlineStream.
  bool process_and_close_socket(socket_t sock) override {
    const bool ok = httplib::detail::process_server_socket_core(
        svr_sock_, sock, keep_alive_max_count_, keep_alive_timeout_sec_,
        [&](bool closeConnection, bool& connectionClosed) {
          httplib::detail::SocketStream socketStream(
              sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
              write_timeout_usec_);
          DeadlineStream stream(
              socketStream, std::chrono::steady_clock::now() + kRequestDeadline);
          const bool answered = process_request(
              stream, closeConnection, connectionClosed, nullptr);
          // A client that did not get its request out in time gets no
          // second try on the connection.
          if (stream.Expired()) connectionClosed = true;
          return answered;
        });
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return ok;
  }
};

// Every answer's headers: nothing from elsewhere may run in the page or
// frame it, and no type is guessed.
const httplib::Headers kSafetyHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; "
     "connect-src 'self'; img-src 'self'; form-action 'self'; "
     "base-uri 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

void Json(httplib::Response& response, int status,
          const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(
      body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      "application/json; charset=utf-8");
}

void Refuse(httplib::Response& response, int status, const char* message) {
  Json(response, status, {{"error", message}});
}

std::optional<std::string> HeaderOf(const httplib::Request& request,
                                    const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

nlohmann::ordered_json HistoryJson(const LedgerRecord& record) {
  return nlohmann::ordered_json::parse(HistoryJsonRecord(record), nullptr,
                                       false);
}

void Route(httplib::Server& server, const PageServerSettings& settings,
           PageRun& run, const RequestGuard& guard) {
  server.set_default_headers(kSafetyHeaders);
  server.set_pre_routing_handler(
      [&guard](const httplib::Request& request, httplib::Response& response) {
        // The values the guard looks at, kept here while it does.
        const std::string host = request.get_header_value("Host");
        const std::string cookies = request.get_header_value("Cookie");
        const std::optional<std::string> origin = HeaderOf(request, "Origin");
        const std::optional<std::string> token = HeaderOf(request, kTokenHeader);
        std::optional<std::string> query;
        if (request.has_param("token")) query = request.get_param_value("token");
        GuardedRequest guarded;
        guarded.method = request.method;
        guarded.path = request.path;
        guarded.host = host;
        guarded.cookies = cookies;
        if (origin) guarded.origin = *origin;
        if (token) guarded.tokenHeader = *token;
        if (query) guarded.tokenQuery = *query;
        const GuardVerdict verdict = guard.Check(guarded);
        if (verdict == GuardVerdict::kAllowed) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        Refuse(response, RequestGuard::StatusOf(verdict),
               verdict == GuardVerdict::kWrongHost ? "misdirected request"
               : verdict == GuardVerdict::kWrongOrigin
                   ? "a request from another site"
                   : "the access token is missing or wrong");
        return httplib::Server::HandlerResponse::Handled;
      });

  server.Get("/", [&guard](const httplib::Request& request,
                           httplib::Response& response) {
    if (request.has_param("token")) {
      // The first visit: the cookie keeps the token, and the address bar
      // and the history lose it.
      response.set_header("Set-Cookie", guard.TokenCookie());
      response.set_redirect("/", 303);
      return;
    }
    const PageAsset* page = FindPageAsset("/index.html");
    response.set_content(std::string(page->bytes),
                         std::string(ContentTypeOf("/index.html")));
  });
  for (const PageAsset& asset : PageAssets()) {
    if (asset.path == "/index.html") continue;
    server.Get(std::string(asset.path),
               [&asset](const httplib::Request&, httplib::Response& response) {
                 response.set_content(std::string(asset.bytes),
                                      std::string(ContentTypeOf(asset.path)));
               });
  }

  server.Post("/api/start", [&run](const httplib::Request& request,
                                   httplib::Response& response) {
    std::size_t lines = 0;
    switch (run.Start(request.body, &lines)) {
      case PageRun::StartResult::kStarted:
        Json(response, 200, {{"total", lines}});
        return;
      case PageRun::StartResult::kBusy:
        Refuse(response, 409, "a run is in progress");
        return;
      case PageRun::StartResult::kTooLarge:
        Refuse(response, 413, "the list is too large");
        return;
    }
  });
  server.Post("/api/stop", [&run](const httplib::Request&,
                                  httplib::Response& response) {
    run.Stop();
    Json(response, 200, {{"stopping", true}});
  });
  server.Get("/api/progress", [&run, &settings](const httplib::Request& request,
                                                httplib::Response& response) {
    std::size_t from = 0;
    if (request.has_param("from")) {
      from = std::strtoul(request.get_param_value("from").c_str(), nullptr, 10);
    }
    const PageProgress progress = run.Progress(from);
    nlohmann::ordered_json body;
    body["state"] = PageRunStateName(progress.state);
    body["total"] = progress.total;
    body["answered"] = progress.answered;
    body["counts"] = {{"answered", progress.answeredCount},
                      {"noRecord", progress.noRecord},
                      {"failed", progress.failed},
                      {"fromLedger", progress.fromLedger}};
    body["ledger"] = settings.ledger != nullptr;
    body["outage"] = progress.outage;
    body["message"] = progress.message;
    body["csv"] = progress.csv;
    Json(response, 200, body);
  });
  server.Get("/api/export.csv", [&run](const httplib::Request&,
                                       httplib::Response& response) {
    response.set_header("Content-Disposition",
                        "attachment; filename=\"orlecta.csv\"");
    // Sent a piece at a time from the run's records: a copy of a large
    // run's CSV for the reply would take as much memory again.
    const PageRun::CsvView view = run.CsvNow();
    response.set_content_provider(
        view.size, "text/csv; charset=utf-8",
        [&run, view](std::size_t offset, std::size_t length,
                     httplib::DataSink& sink) {
          const std::optional<std::string> piece = run.CsvPiece(
              view.run, offset, std::min<std::size_t>(length, kExportPiece));
          // Another run has begun: the reply is cut short.
          if (!piece || piece->empty()) return false;
          return sink.write(piece->data(), piece->size());
        });
  });
  server.Get("/api/history", [&settings](const httplib::Request& request,
                                         httplib::Response& response) {
    if (settings.ledger == nullptr) {
      Refuse(response, 404, "no ledger: start the program with --ledger FILE");
      return;
    }
    std::vector<std::string> imeis;
    if (request.has_param("imei")) imeis.push_back(request.get_param_value("imei"));
    if (imeis.empty() || imeis.front().empty()) {
      Refuse(response, 400, "which IMEI?");
      return;
    }
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    const std::optional<LedgerError> error = settings.ledger->History(
        imeis, [&records](const LedgerRecord& record) {
          records.push_back(HistoryJson(record));
        });
    if (error) {
      Refuse(response, 500, error->message.c_str());
      return;
    }
    Json(response, 200, records);
  });
}

}  // namespace

int ServePage(const PageServerSettings& settings, PageRun& run,
              const std::function<bool()>& interrupted) {
  const RequestGuard guard(settings.port, settings.token);
  PageHttpServer server;
  server.set_read_timeout(kClientTimeoutSeconds, 0);
  server.set_write_timeout(kClientTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kClientTimeoutSeconds);
  server.set_payload_max_length(kMaxPageListBytes);
  Route(server, settings, run, guard);

  if (!server.bind_to_port("127.0.0.1", settings.port)) {
    std::fprintf(stderr,
                 "orlecta: cannot listen on 127.0.0.1:%d: the port is in use "
                 "(or not allowed); choose another with --port\n",
                 settings.port);
    return 2;
  }
  const std::string address = "http://127.0.0.1:" +
                              std::to_string(settings.port) +
                              "/?token=" + settings.token;
  std::printf("%s\n", address.c_str());
  std::fflush(stdout);
  if (settings.listening) settings.listening(address);

  std::thread listening([&server] { server.listen_after_bind(); });
  while (!interrupted()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.Stop();
  server.stop();
  listening.join();
  return 0;
}

}  // namespace orlecta
