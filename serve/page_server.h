#ifndef ORLECTA_SERVE_PAGE_SERVER_H_
#define ORLECTA_SERVE_PAGE_SERVER_H_

// `orlecta serve`: the page for the browser, served from the user's own
// computer, on the loopback address only.

#include <functional>
#include <optional>
#include <string>

#include "batch/batch_run.h"
#include "ledger/ledger.h"
#include "serve/page_run.h"

namespace orlecta {

// PageServerSettings
//
// The port to listen on (127.0.0.1 only), the access token, the run's
// engine (PageRun), the ledger for the history (may be null), and what to
// do once the server listens, with the address it printed (may be empty).
struct PageServerSettings {
  int port = 0;
  std::string token;
  const Ledger* ledger = nullptr;
  // The ledger's file name as the page shows it (UTF-8); nothing without a
  // ledger.
  std::optional<std::string> ledgerPath;
  std::function<void(const std::string& address)> listening;
};

// ServePage()
//
// Listens on 127.0.0.1:`settings.port`, writes the page's address (with
// the access token) as one line on standard output, and answers the page's
// requests (see request_guard.h for who is answered, serve/http/ for the
// bounds on every client) on the calling thread until `interrupted` says
// to end (it is asked ten times a second); a run in progress is then
// stopped. Returns the exit code: 0, or 2 when the port cannot be had (one
// line on standard error says so).
//
// The routes: GET / (the page; the token in its address is the page's to
// read), GET /page.js, /page.css and /strings-LANGUAGE.json; POST
// /api/start (a list in the body: 409 while a run is in progress, 413 for
// a list too large), POST /api/scan (one line: joins the run going, or
// begins one; 409 while a run ends, 429 when too many wait), POST
// /api/retry (a run of the lines that failed or were not asked), POST
// /api/stop; GET /api/progress?from=N (JSON: the run's number and state,
// the counts, the CSV records from N on and which are scanned lines, the
// scanned lines waiting, the outage, where the answers are kept), GET
// /api/list?from=N (the list's lines not yet answered, for a page opened
// again), GET /api/export.csv and /api/export.xlsx (the run's lines for a
// spreadsheet, serve/page_export.h; ?only=failed for those that failed or
// were not asked, ?run=N for a past run's records); with a ledger only,
// GET /api/history?imei=PART (the records of the IMEIs that hold PART, at
// least 4 characters, newest first), GET /api/runs (the ledger's latest
// runs, with their counts), GET /api/run?id=N&after=M (a past run's
// records, a page at a time).
int ServePage(const PageServerSettings& settings, PageRun& run,
              const std::function<bool()>& interrupted);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_PAGE_SERVER_H_
