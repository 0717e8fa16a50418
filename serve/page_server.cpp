#include "serve/page_server.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "messages/complain.h"
#include "messages/ledger_words.h"
#include "messages/messages.h"
#include "output/history_records.h"
#include "serve/http/http_server.h"
#include "serve/http/query.h"
#include "serve/http/socket.h"
#include "serve/page_assets.h"
#include "serve/request_guard.h"

namespace orlecta {
namespace {

// Every answer's headers: nothing from elsewhere may run in the page or
// frame it, and no type is guessed.
const HttpHeader kSafetyHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; "
     "connect-src 'self'; img-src 'self'; form-action 'self'; "
     "base-uri 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// The most bytes of a stop's body: the page sends none.
constexpr std::size_t kStopBodyBytes = 1024;

enum class Route {
  kNone,
  kPageFile,
  kStart,
  kStop,
  kProgress,
  kExport,
  kHistory,
};

Route RouteOf(std::string_view method, std::string_view path) {
  if (method == "POST") {
    if (path == "/api/start") return Route::kStart;
    if (path == "/api/stop") return Route::kStop;
    return Route::kNone;
  }
  if (method != "GET" && method != "HEAD") return Route::kNone;
  if (path == "/api/progress") return Route::kProgress;
  if (path == "/api/export.csv") return Route::kExport;
  if (path == "/api/history") return Route::kHistory;
  if (path == "/" || (path != "/index.html" && FindPageAsset(path))) {
    return Route::kPageFile;
  }
  return Route::kNone;
}

// How many bytes of body a request to `route` may bring.
std::size_t BodyLimitOf(Route route) {
  switch (route) {
    case Route::kStart: return kMaxPageListBytes;
    case Route::kStop: return kStopBodyBytes;
    default: return 0;
  }
}

HttpResponse WithSafetyHeaders(int status, std::string_view contentType) {
  HttpResponse response;
  response.status = status;
  response.headers.assign(std::begin(kSafetyHeaders), std::end(kSafetyHeaders));
  response.headers.push_back({"Content-Type", std::string(contentType)});
  return response;
}

HttpResponse Json(int status, const nlohmann::ordered_json& body) {
  HttpResponse response =
      WithSafetyHeaders(status, "application/json; charset=utf-8");
  response.body =
      body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

HttpResponse Refuse(int status, const std::string& message) {
  return Json(status, {{"error", message}});
}

nlohmann::ordered_json HistoryJson(const LedgerRecord& record) {
  return nlohmann::ordered_json::parse(HistoryJsonRecord(record), nullptr,
                                       false);
}

// The page's routes behind the guard.
class PageHandler final : public HttpHandler {
 public:
  PageHandler(const PageServerSettings& settings, PageRun& run)
      : settings_(settings), run_(run), guard_(settings.port, settings.token) {}

  Admission Admit(const HttpRequest& head) override {
    const Route route = RouteOf(head.method, head.Path());
    GuardedRequest guarded;
    guarded.method = head.method;
    guarded.path = head.Path();
    guarded.host = head.Header("Host").value_or("");
    guarded.origin = head.Header("Origin");
    guarded.token = head.Header(kTokenHeader);
    guarded.pageFile = route == Route::kPageFile;
    const GuardVerdict verdict = guard_.Check(guarded);
    if (verdict != GuardVerdict::kAllowed) {
      return {0, Refuse(RequestGuard::StatusOf(verdict),
                        verdict == GuardVerdict::kWrongHost
                            ? "misdirected request"
                        : verdict == GuardVerdict::kWrongOrigin
                            ? "a request from another site"
                            : "the access token is missing or wrong")};
    }
    if (route == Route::kNone) return {0, Refuse(404, "no such page")};
    return {BodyLimitOf(route), std::nullopt};
  }

  HttpResponse Answer(const HttpRequest& request) override {
    switch (RouteOf(request.method, request.Path())) {
      case Route::kPageFile: return PageFile(request.Path());
      case Route::kStart: return Start(request.body);
      case Route::kStop:
        run_.Stop();
        return Json(200, {{"stopping", true}});
      case Route::kProgress: return Progress(request.Query());
      case Route::kExport: return Export();
      case Route::kHistory: return History(request.Query());
      case Route::kNone: break;
    }
    return Refuse(404, "no such page");
  }

  HttpResponse Refusal(int status) override {
    switch (status) {
      case 411: return Refuse(status, "a body without its length");
      case 413: return Refuse(status, "the list is too large");
      case 414: return Refuse(status, "the request line is too long");
      case 417: return Refuse(status, "an expectation other than 100-continue");
      case 431: return Refuse(status, "the request's header is too large");
      case 501: return Refuse(status, "a transfer coding other than chunked");
      case 503: return Refuse(status, "too many lists at once");
      case 505: return Refuse(status, "HTTP/1.1 only");
      default: return Refuse(status, "a malformed request");
    }
  }

 private:
  HttpResponse PageFile(std::string_view path) {
    if (path == "/") path = "/index.html";
    const PageAsset* asset = FindPageAsset(path);
    HttpResponse response = WithSafetyHeaders(200, ContentTypeOf(path));
    response.body = asset->bytes;
    return response;
  }

  HttpResponse Start(std::string_view list) {
    std::size_t lines = 0;
    switch (run_.Start(list, &lines)) {
      case PageRun::StartResult::kStarted:
        return Json(200, {{"total", lines}});
      case PageRun::StartResult::kBusy:
        return Refuse(409, "a run is in progress");
      case PageRun::StartResult::kTooLarge:
        break;
    }
    return Refuse(413, "the list is too large");
  }

  HttpResponse Progress(std::string_view query) {
    std::size_t from = 0;
    if (const std::optional<std::string> value = QueryValue(query, "from")) {
      from = std::strtoul(value->c_str(), nullptr, 10);
    }
    const PageProgress progress = run_.Progress(from);
    nlohmann::ordered_json body;
    body["state"] = PageRunStateName(progress.state);
    body["total"] = progress.total;
    body["answered"] = progress.answered;
    body["counts"] = {{"answered", progress.answeredCount},
                      {"noRecord", progress.noRecord},
                      {"failed", progress.failed},
                      {"fromLedger", progress.fromLedger}};
    body["ledger"] = settings_.ledger != nullptr;
    body["outage"] = progress.outage;
    body["message"] = progress.message;
    body["csv"] = progress.csv;
    return Json(200, body);
  }

  // Sent a piece at a time from the run's records: a copy of a large run's
  // CSV for the reply would take as much memory again.
  HttpResponse Export() {
    HttpResponse response =
        WithSafetyHeaders(200, "text/csv; charset=utf-8");
    response.headers.push_back(
        {"Content-Disposition", "attachment; filename=\"orlecta.csv\""});
    const PageRun::CsvView view = run_.CsvNow();
    response.sourceSize = view.size;
    // Another run begun meanwhile gives nothing: the reply is cut short.
    response.source = [this, view](std::size_t offset, std::size_t most) {
      return run_.CsvPiece(view.run, offset, most);
    };
    return response;
  }

  HttpResponse History(std::string_view query) {
    if (settings_.ledger == nullptr) {
      return Refuse(404, "no ledger: start the program with --ledger FILE");
    }
    const std::optional<std::string> imei = QueryValue(query, "imei");
    if (!imei || imei->empty()) return Refuse(400, "which IMEI?");
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    const std::optional<LedgerError> error = settings_.ledger->History(
        {*imei}, [&records](const LedgerRecord& record) {
          records.push_back(HistoryJson(record));
        });
    if (error) return Refuse(500, LedgerErrorText(*error));
    return Json(200, records);
  }

  const PageServerSettings& settings_;
  PageRun& run_;
  const RequestGuard guard_;
};

}  // namespace

int ServePage(const PageServerSettings& settings, PageRun& run,
              const std::function<bool()>& interrupted) {
  std::optional<Socket> listener = ListenOnLoopback(settings.port);
  if (!listener) {
    Complain(Say(Message::kServePortInUse, {settings.port}));
    return 2;
  }
  const std::string address = "http://127.0.0.1:" +
                              std::to_string(settings.port) +
                              "/?token=" + settings.token;
  std::printf("%s\n", address.c_str());
  std::fflush(stdout);
  if (settings.listening) settings.listening(address);

  PageHandler handler(settings, run);
  HttpServer server(std::move(*listener), handler);
  server.Serve(interrupted);
  run.Stop();
  return 0;
}

}  // namespace orlecta
