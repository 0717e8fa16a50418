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
// read), GET /page.js and /page.css, POST /api/start (the list in the
// body: 409 while a run is in progress, 413 for a list too large), POST
// /api/stop, GET /api/progress?from=N (JSON: the state, the counts, the
// CSV records from N on, where the answers are kept), GET /api/export.csv
// and /api/export.xlsx (the run's answers for a spreadsheet:
// serve/page_export.h), GET /api/history?imei=X (JSON; with a ledger
// only).
int ServePage(const PageServerSettings& settings, PageRun& run,
              const std::function<bool()>& interrupted);

}  // namespace orlecta

#endif  // ORLECTA_SERVE_PAGE_SERVER_H_
