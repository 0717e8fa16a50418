#include "serve/page_server.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ledger/ledger_queries.h"
#include "messages/complain.h"
#include "messages/ledger_words.h"
#include "messages/messages.h"
#include "output/history_records.h"
#include "serve/http/http_server.h"
#include "serve/http/query.h"
#include "serve/http/socket.h"
#include "serve/page_assets.h"
#include "serve/page_export.h"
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

// The most bytes of a stop's and a retry's body: the page sends none.
constexpr std::size_t kNoBodyBytes = 1024;

// A history search needs this many characters of an IMEI, and gives at
// most this many records, the newest.
constexpr std::size_t kHistoryPartMin = 4;
constexpr std::size_t kHistoryMost = 200;
// The most runs the page lists, and records of a run in one reply.
constexpr std::size_t kRunsMost = 100;
constexpr std::size_t kRunRecordsPage = 500;

enum class Route {
  kNone,
  kPageFile,
  kStart,
  kScan,
  kRetry,
  kStop,
  kProgress,
  kList,
  kExportCsv,
  kExportXlsx,
  kHistory,
  kRuns,
  kRun,
};

Route RouteOf(std::string_view method, std::string_view path) {
  if (method == "POST") {
    if (path == "/api/start") return Route::kStart;
    if (path == "/api/scan") return Route::kScan;
    if (path == "/api/retry") return Route::kRetry;
    if (path == "/api/stop") return Route::kStop;
    return Route::kNone;
  }
  if (method != "GET" && method != "HEAD") return Route::kNone;
  if (path == "/api/progress") return Route::kProgress;
  if (path == "/api/list") return Route::kList;
  if (path == "/api/export.csv") return Route::kExportCsv;
  if (path == "/api/export.xlsx") return Route::kExportXlsx;
  if (path == "/api/history") return Route::kHistory;
  if (path == "/api/runs") return Route::kRuns;
  if (path == "/api/run") return Route::kRun;
  if (path == "/" || (path != "/index.html" && FindPageAsset(path))) {
    return Route::kPageFile;
  }
  return Route::kNone;
}

// How many bytes of body a request to `route` may bring.
std::size_t BodyLimitOf(Route route) {
  switch (route) {
    case Route::kStart: return kMaxPageListBytes;
    case Route::kScan: return kMaxScanBytes;
    case Route::kRetry:
    case Route::kStop: return kNoBodyBytes;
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

// A number of the query (0 when it is missing or no number).
std::size_t Number(std::string_view query, std::string_view name) {
  const std::optional<std::string> value = QueryValue(query, name);
  return value ? std::strtoul(value->c_str(), nullptr, 10) : 0;
}

// Whole seconds, with their fraction, for the page; null for none.
nlohmann::ordered_json Seconds(
    const std::optional<std::chrono::milliseconds>& time) {
  if (!time) return nullptr;
  return static_cast<double>(time->count()) / 1000.0;
}

// A past run's record as a row of an export with the ledger's fields: the
// run asked the store for each.
std::array<std::string, 8> PastRunFields(const LedgerRecord& record) {
  return {record.imei,
          std::string(RecordStatusText(record.status)),
          record.model,
          record.activated,
          record.imeiValid ? "true" : "false",
          record.error,
          "store",
          record.answeredAt};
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
      case Route::kStart: return Started(run_.Start(request.body, &lines_));
      case Route::kScan: return Scan(request.body);
      case Route::kRetry: return Started(run_.Retry(&lines_));
      case Route::kStop:
        run_.Stop();
        return Json(200, {{"stopping", true}});
      case Route::kProgress: return Progress(request.Query());
      case Route::kList: return List(request.Query());
      case Route::kExportCsv: return Export(ExportFormat::kCsv, request.Query());
      case Route::kExportXlsx:
        return Export(ExportFormat::kXlsx, request.Query());
      case Route::kHistory: return History(request.Query());
      case Route::kRuns: return Runs();
      case Route::kRun: return Run(request.Query());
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

  // What a Start() or a Retry() gave: the run begun, with its number and
  // lines, or why none was.
  HttpResponse Started(PageRun::StartResult result) {
    switch (result) {
      case PageRun::StartResult::kStarted:
        return Json(200, {{"total", lines_}, {"run", run_.Progress(0).run}});
      case PageRun::StartResult::kNothing:
        return Json(200, {{"total", 0}, {"run", run_.Progress(0).run}});
      case PageRun::StartResult::kBusy:
        return Refuse(409, "a run is in progress");
      case PageRun::StartResult::kTooLarge:
        break;
    }
    return Refuse(413, "the list is too large");
  }

  HttpResponse Scan(std::string_view line) {
    switch (run_.Scan(line)) {
      case PageRun::ScanResult::kJoined:
      case PageRun::ScanResult::kStarted: {
        const PageProgress progress = run_.Progress(SIZE_MAX);
        // The scanned line is the run's last: its number among them.
        const std::size_t scans =
            progress.total - progress.listLines;
        return Json(200, {{"run", progress.run}, {"scan", scans - 1}});
      }
      case PageRun::ScanResult::kBusy:
        return Refuse(409, "the run is ending");
      case PageRun::ScanResult::kTooMany:
        return Refuse(429, "too many scanned lines wait");
      case PageRun::ScanResult::kEmpty:
        break;
    }
    return Refuse(400, "no IMEI, or more than one line");
  }

  HttpResponse Progress(std::string_view query) {
    const PageProgress progress = run_.Progress(Number(query, "from"));
    nlohmann::ordered_json body;
    body["state"] = PageRunStateName(progress.state);
    body["total"] = progress.total;
    body["answered"] = progress.answered;
    body["counts"] = {{"answered", progress.answeredCount},
                      {"noRecord", progress.noRecord},
                      {"failed", progress.failed},
                      {"fromLedger", progress.fromLedger}};
    body["ledger"] = settings_.ledger != nullptr;
    // Where the answers are kept, for the page to say so.
    if (settings_.ledgerPath) {
      body["ledgerPath"] = *settings_.ledgerPath;
    } else {
      body["ledgerPath"] = nullptr;
    }
    body["run"] = progress.run;
    body["open"] = progress.open;
    body["listLines"] = progress.listLines;
    body["listAnswered"] = progress.listAnswered;
    body["outage"] = progress.outage;
    body["outageSeconds"] = Seconds(progress.outageFor);
    body["nextTrySeconds"] = Seconds(progress.nextTryIn);
    body["unreachableSeconds"] = Seconds(progress.unreachableFor);
    body["notAsked"] = progress.notAsked;
    body["message"] = progress.message;
    body["csv"] = progress.csv;
    body["scanRecords"] = progress.scanRecords;
    body["waitingScans"] = progress.waitingScans;
    return Json(200, body);
  }

  // The list's lines not answered yet, for a page opened again.
  HttpResponse List(std::string_view query) {
    const PageRun::Lines lines = run_.ListLines(Number(query, "from"));
    return Json(200, {{"run", lines.run},
                      {"from", lines.from},
                      {"lines", lines.lines}});
  }

  // An export's answers as a file for people, written to a temporary file
  // first (a workbook is a zip, whole only once finished) and sent from it
  // a piece at a time as the client reads it; the file goes once the reply
  // has been sent, or dropped. Of the run shown, all its lines or
  // (only=failed) those that failed or were not asked; or (run=N) a past
  // run's records from the ledger.
  HttpResponse Export(ExportFormat format, std::string_view query) {
    const std::optional<std::string> pastRun = QueryValue(query, "run");
    if (pastRun && settings_.ledger == nullptr) {
      return Refuse(404, "no ledger: start the program with --ledger FILE");
    }
    const bool ledgerFields = pastRun || run_.ledgerFields();
    auto begun = PageExport::Begin(format, ledgerFields);
    if (auto* why = std::get_if<std::string>(&begun)) {
      return Refuse(500, "cannot make the export: " + *why);
    }
    std::shared_ptr<PageExport> file =
        std::move(std::get<std::unique_ptr<PageExport>>(begun));
    std::optional<std::string> failure;
    std::string name = "orlecta";
    if (pastRun) {
      const std::int64_t number = std::strtoll(pastRun->c_str(), nullptr, 10);
      name += "-run-" + std::to_string(number);
      const std::optional<LedgerError> error = LedgerRunRecords(
          *settings_.ledger, number, 0, 0,
          [&](const LedgerRecord& record, std::int64_t) {
            if (failure) return;
            const std::array<std::string, 8> fields = PastRunFields(record);
            const std::array<std::string_view, 8> views = {
                fields[0], fields[1], fields[2], fields[3],
                fields[4], fields[5], fields[6], fields[7]};
            failure = file->AddRow(views);
          });
      if (error && !failure) failure = LedgerErrorText(*error);
    } else {
      const bool failedOnly = QueryValue(query, "only") == "failed";
      if (failedOnly) name += "-failed";
      run_.ExportRows(failedOnly, [&](std::span<const std::string_view> fields) {
        failure = file->AddRow(fields);
        return !failure;
      });
    }
    if (!failure) failure = file->Finish();
    if (failure) return Refuse(500, "cannot make the export: " + *failure);
    HttpResponse response =
        WithSafetyHeaders(200, ExportContentType(format));
    response.headers.push_back(
        {"Content-Disposition", "attachment; filename=\"" + name + "." +
                                    std::string(ExportExtension(format)) +
                                    "\""});
    response.sourceSize = static_cast<std::size_t>(file->Size());
    response.source = [file](std::size_t offset, std::size_t most) {
      return file->Read(offset, most);
    };
    return response;
  }

  // The records of the IMEIs that hold a part of at least four
  // characters, newest first, at most kHistoryMost.
  HttpResponse History(std::string_view query) {
    if (settings_.ledger == nullptr) {
      return Refuse(404, "no ledger: start the program with --ledger FILE");
    }
    const std::optional<std::string> part = QueryValue(query, "imei");
    if (!part || part->size() < kHistoryPartMin) {
      return Refuse(400, "at least 4 characters of an IMEI");
    }
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    const std::optional<LedgerError> error = SearchLedger(
        *settings_.ledger, *part, kHistoryMost,
        [&records](const LedgerRecord& record) {
          records.push_back(HistoryJson(record));
        });
    if (error) return Refuse(500, LedgerErrorText(*error));
    return Json(200, records);
  }

  // The ledger's latest runs, newest first.
  HttpResponse Runs() {
    if (settings_.ledger == nullptr) {
      return Refuse(404, "no ledger: start the program with --ledger FILE");
    }
    auto found = LedgerRuns(*settings_.ledger, kRunsMost);
    if (auto* error = std::get_if<LedgerError>(&found)) {
      return Refuse(500, LedgerErrorText(*error));
    }
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (const LedgerRunSummary& run :
         std::get<std::vector<LedgerRunSummary>>(found)) {
      runs.push_back({{"run", run.run},
                      {"started", run.started},
                      {"lines", run.records},
                      {"answered", run.answered},
                      {"noRecord", run.noRecord},
                      {"failed", run.failed}});
    }
    return Json(200, runs);
  }

  // A past run's records after the one numbered `after`, a page of them;
  // `next` is the number to ask after for the next page, null at the end.
  HttpResponse Run(std::string_view query) {
    if (settings_.ledger == nullptr) {
      return Refuse(404, "no ledger: start the program with --ledger FILE");
    }
    const auto run = static_cast<std::int64_t>(Number(query, "id"));
    const auto after = static_cast<std::int64_t>(Number(query, "after"));
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    std::int64_t last = after;
    const std::optional<LedgerError> error = LedgerRunRecords(
        *settings_.ledger, run, after, kRunRecordsPage,
        [&](const LedgerRecord& record, std::int64_t id) {
          records.push_back(HistoryJson(record));
          last = id;
        });
    if (error) return Refuse(500, LedgerErrorText(*error));
    nlohmann::ordered_json body;
    const bool full = records.size() == kRunRecordsPage;
    body["records"] = std::move(records);
    if (full) {
      body["next"] = last;
    } else {
      body["next"] = nullptr;
    }
    return Json(200, body);
  }

  const PageServerSettings& settings_;
  PageRun& run_;
  const RequestGuard guard_;
  std::size_t lines_ = 0;  // of the run a Start() or a Retry() began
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
