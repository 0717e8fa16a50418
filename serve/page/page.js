// The shop counter's page: IMEIs scanned one at a time, or a list checked
// and asked, in; a table of answers out. Every value that came from the
// store is set as text (textContent), never as markup. Every text the page
// shows comes from its string tables (strings-zh-Hans.json,
// strings-zh-Hant.json, strings-en.json), none from this script.
"use strict";

const POLL_MS = 300;
const MAX_LINES = 100000;
const TOKEN_KEY = "orlecta-token";
const LANGUAGE_KEY = "orlecta-language";
const LANGUAGES = ["zh-Hans", "zh-Hant", "en"];
const HTML_LANG = {"zh-Hans": "zh-CN", "zh-Hant": "zh-HK", "en": "en"};
// A history search needs this much of an IMEI; the server gives at most
// HISTORY_MOST records, the newest.
const HISTORY_MIN = 4;
const HISTORY_MOST = 200;
// The rows of a past run shown when it is opened (its export has all).
const RUN_ROWS_SHOWN = 1000;
// The list's lines the answers' table shows, the first ones (the counts,
// and the exports, have all): a browser lays out a table of 100,000 rows
// again, for seconds, each time one of them changes.
const LIST_ROWS_SHOWN = 2000;

// The access token, from the address the program printed: taken once, kept
// in this tab's sessionStorage (which only this origin, port included,
// sees) and taken out of the address bar (its history entry rewritten, so
// that Back and a bookmark do not show it either). It goes with
// every request to the API in a header; no cookie carries it, so no other
// server on this computer is ever sent it.
function takeToken() {
  const address = new URL(window.location.href);
  const given = address.searchParams.get("token");
  if (given !== null) {
    sessionStorage.setItem(TOKEN_KEY, given);
    address.searchParams.delete("token");
    history.replaceState(null, "", address.pathname + address.search + address.hash);
  }
  return sessionStorage.getItem(TOKEN_KEY) || "";
}
const TOKEN = takeToken();

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------------------
// The page's words.

let strings = {};

// The language of the browser (navigator.languages, which is what it sends
// as Accept-Language) among the page's: Traditional Chinese for Hong Kong,
// Macau and Taiwan, Simplified for other Chinese, else English.
function browserLanguage() {
  const tags = navigator.languages && navigator.languages.length > 0
    ? navigator.languages : [navigator.language || ""];
  for (const tag of tags) {
    const lower = tag.toLowerCase();
    if (/^zh-(hant|tw|hk|mo)\b/.test(lower)) return "zh-Hant";
    if (/^zh\b/.test(lower)) return "zh-Hans";
    if (/^en\b/.test(lower)) return "en";
  }
  return "en";
}

// The text of `key` in the page's language, its {names} replaced by
// `params`.
function t(key, params = {}) {
  const text = key in strings ? strings[key] : key;
  return text.replace(/\{(\w+)\}/g,
    (whole, name) => (name in params ? String(params[name]) : whole));
}

// Loads the string table of `language` and shows every text in it.
async function useLanguage(language) {
  const reply = await fetch(`/strings-${language}.json`, {cache: "no-store"});
  strings = await reply.json();
  document.documentElement.lang = HTML_LANG[language];
  $("language").value = language;
  for (const element of document.querySelectorAll("[data-t]")) {
    element.textContent = t(element.dataset.t);
  }
  for (const element of document.querySelectorAll("[data-t-label]")) {
    element.setAttribute("aria-label", t(element.dataset.tLabel));
  }
  document.title = t("title");
  for (const row of document.querySelectorAll("#answers tr[data-status]")) renderRow(row);
  for (const row of document.querySelectorAll("#history tr, #run-records tr[data-status]")) {
    if (row.dataset.status) renderRecordRow(row);
  }
  showMessage();
  if (view.progress) showProgress(view.progress);
  if (view.checked) showChecked(view.checked);
  if (view.runs) showRuns(view.runs);
}

// ---------------------------------------------------------------------------
// Talking to the program.

// A request to the page's API, with the token.
function api(path, options = {}) {
  const headers = new Headers(options.headers || {});
  headers.set("X-Orlecta-Token", TOKEN);
  return fetch(path, {...options, headers, cache: "no-store"});
}

// A POST of `body` (text) to the API.
function post(path, body = "") {
  return api(path, {
    method: "POST",
    headers: {"Content-Type": "text/plain; charset=utf-8"},
    body,
  });
}

// The page's own address is out of date (a bookmark, a tab left open
// while the token changed) or lacks its token: the API answers 403. The
// page then says so, and how to open the right one, in place of itself.
function showStale() {
  $("stale").hidden = false;
  document.querySelector("main").hidden = true;
  if (view.polling !== null) {
    clearTimeout(view.polling);
    view.polling = null;
  }
  view.stale = true;
}

// What the page says for a reply that is not OK, as the key of a message
// and its words: never the JSON it carries. `refusals` names the keys of
// the statuses the request expects. Null for a stale address, which the
// page shows in place of itself.
async function refused(reply, refusals = {}) {
  if (reply.status === 403) {
    showStale();
    return null;
  }
  if (reply.status in refusals) return {key: refusals[reply.status]};
  let why = "";
  try {
    why = (await reply.json()).error || "";
  } catch (error) {
    // No JSON: the status says it all.
  }
  switch (reply.status) {
    case 404: return {key: "needsLedger"};
    case 409: return {key: "busy"};
    case 413: return {key: "tooLarge"};
    case 421: return {key: "misdirected"};
    default: return {key: "programFailed", params: {status: reply.status, why}};
  }
}

// The JSON of a GET, or null when the page said why there is none.
async function getJson(path) {
  let reply;
  try {
    reply = await api(path);
  } catch (error) {
    say("cannotReach", {}, "error");
    return null;
  }
  if (!reply.ok) {
    const why = await refused(reply);
    if (why) say(why.key, why.params, "error");
    return null;
  }
  return reply.json();
}

// ---------------------------------------------------------------------------
// The message line: a key and its words, kept so that a change of language
// shows it again. `kind`: "info", "done" or "error".

const message = {key: "", params: {}, kind: "info"};

function say(key, params = {}, kind = "info") {
  Object.assign(message, {key, params, kind});
  showMessage();
}

function showMessage() {
  const line = $("message");
  line.textContent = message.key ? t(message.key, message.params) : "";
  line.className = message.kind;
}

// ---------------------------------------------------------------------------
// Lines, checked as the page checks them before it asks.

// A line as a batch asks it: without the control characters at its end
// and the spaces and tabs around it.
function trimLine(line) {
  return line.replace(/[\x00-\x1f]+$/, "").replace(/^[ \t]+|[ \t]+$/g, "");
}

// "valid" for 15 digits whose last is the Luhn check digit of the first 14
// (as the program's own test, lookup/imei.h), "wrongDigit" for 15 digits
// with another last, else "not15".
function checkOf(line) {
  if (!/^[0-9]{15}$/.test(line)) return "not15";
  let sum = 0;
  for (let i = 0; i < 15; ++i) {
    let digit = line.charCodeAt(i) - 48;
    if (i % 2 === 1) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  return sum % 10 === 0 ? "valid" : "wrongDigit";
}

// The list in the box, checked: its lines trimmed, blank ones dropped, each
// line once (the first of its duplicates), with the counts the page shows.
function checkList(text) {
  const lines = text.split("\n").map(trimLine);
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  const seen = new Set();
  const checked = {lines: 0, blank: 0, duplicates: 0, wrongDigit: 0,
                   not15: 0, distinct: []};
  for (const line of lines) {
    if (line === "") {
      ++checked.blank;
      continue;
    }
    ++checked.lines;
    if (seen.has(line)) {
      ++checked.duplicates;
      continue;
    }
    seen.add(line);
    checked.distinct.push(line);
    const check = checkOf(line);
    if (check === "wrongDigit") ++checked.wrongDigit;
    if (check === "not15") ++checked.not15;
  }
  return checked;
}

function showChecked(checked) {
  const parts = [t("checkedLines", {n: checked.lines})];
  if (checked.wrongDigit > 0) parts.push(t("checkedWrongDigit", {n: checked.wrongDigit}));
  if (checked.not15 > 0) parts.push(t("checkedNot15", {n: checked.not15}));
  if (checked.duplicates > 0) parts.push(t("checkedDuplicates", {n: checked.duplicates}));
  if (checked.blank > 0) parts.push(t("checkedBlank", {n: checked.blank}));
  $("checked").textContent = parts.join(t("separator"));
}

// ---------------------------------------------------------------------------
// Rows of the answers' table. A row keeps what it shows in its data
// (status, error, check, source), so that its words can be shown again in
// another language.

// Why a lookup failed, in words.
function reasonOf(error) {
  const http = /^http (\d{3})$/.exec(error);
  if (http) {
    const own = "error.http" + http[1];
    return own in strings ? t(own) : t("error.http", {status: http[1]});
  }
  return ("error." + error) in strings ? t("error." + error) : t("error.other", {error});
}

function renderRow(row) {
  const data = row.dataset;
  const cells = row.cells;
  let status = t("status." + data.status);
  if (data.status === "failed" && data.error) {
    status = t("statusWithReason", {status, reason: reasonOf(data.error)});
  }
  cells[3].textContent = status;
  if (data.check !== undefined) cells[4].textContent = t("check." + data.check);
  if (data.source !== undefined) {
    cells[5].textContent = data.source ? t("source." + data.source) : "";
  }
}

// A row for `line`, not answered yet: `status` "waiting" or "asking".
function newRow(line, status) {
  const row = document.createElement("tr");
  for (let i = 0; i < 6; ++i) row.appendChild(document.createElement("td"));
  row.cells[0].textContent = line;
  row.dataset.status = status;
  row.dataset.check = checkOf(line);
  row.dataset.source = "";
  row.classList.add("status-" + status);
  if (row.dataset.check !== "valid") row.classList.add("wrong");
  renderRow(row);
  return row;
}

function setStatus(row, status) {
  row.classList.remove("status-" + row.dataset.status);
  row.dataset.status = status;
  row.classList.add("status-" + status);
}

// Fills `row` with a record's fields (imei, status, model, activated,
// imei_valid, error[, source, asked_at]).
function fillRow(row, fields) {
  const [imei, status, model, activated, valid, error, source] = fields;
  row.cells[0].textContent = imei;
  row.cells[1].textContent = model || "";
  row.cells[2].textContent = activated || "";
  setStatus(row, status);
  row.dataset.error = error || "";
  row.dataset.check = valid === "true" ? "valid" : checkOf(imei);
  row.classList.toggle("wrong", row.dataset.check !== "valid");
  row.dataset.source = status === "blank" ? "" : (source === "ledger" ? "ledger" : "store");
  renderRow(row);
}

// The colour flash that tells a scan's answer at a glance: the row and the
// scanner field, green for answered, grey for no record, red for failed.
function flash(row, status) {
  for (const element of [row, $("scan")]) {
    for (const kind of ["answered", "no-record", "failed"]) {
      element.classList.remove("flash-" + kind);
    }
    void element.offsetWidth;  // starts the animation again
    element.classList.add("flash-" + status);
  }
}

// The records of a piece of CSV (RFC 4180: quoted fields may hold commas,
// quotes doubled, and line breaks), as arrays of fields.
function parseCsv(text) {
  const records = [];
  let record = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        ++i;
      } else if (c === '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ",") {
      record.push(field);
      field = "";
    } else if (c === "\n") {
      record.push(field);
      records.push(record);
      record = [];
      field = "";
    } else if (c !== "\r") {
      field += c;
    }
  }
  if (field !== "" || record.length > 0) {
    record.push(field);
    records.push(record);
  }
  return records;
}

// ---------------------------------------------------------------------------
// The run shown: the server's run by its number, its list's rows in the
// list's order (after the scanned ones), its scanned rows newest first at
// the top.

const view = {
  run: 0,
  records: 0,        // records received
  listRows: [],      // a row for each line of the list shown, by its number
  listTexts: [],     // each line of the list the page has seen, by its number
  listRecords: 0,    // the list's lines answered
  scanRows: [],      // a row for each scanned line, by its number
  scanRecords: 0,    // scanned lines answered
  placed: new Map(), // "run:number" → the row a scan made when sent
  sending: 0,        // scans on their way to the program
  state: "idle",
  ended: "",         // the end the page has said, so as to say it once
  ledger: false,
  polling: null,
  progress: null,
  checked: null,
  runs: null,
  stale: false,
  listInBox: false,  // the run's list was put into the list's box
  pollBusy: false,   // a poll is under way
  pollAgain: false,  // and another was asked for meanwhile
};

// Shows run `run` from nothing, but the rows of scans sent and not yet
// numbered, and those numbered in this run.
function resetView(run) {
  Object.assign(view, {run, records: 0, listRows: [], listTexts: [],
                       listRecords: 0,
                       scanRows: [], scanRecords: 0, ended: "",
                       listInBox: false});
  $("list-rows").replaceChildren();
  for (const [key, row] of Array.from(view.placed)) {
    if (key.startsWith(run + ":")) {
      view.scanRows[Number(key.slice(key.indexOf(":") + 1))] = row;
    } else {
      view.placed.delete(key);
    }
  }
  for (const row of Array.from($("scan-rows").rows)) {
    if (row.dataset.sending !== "1" && !view.scanRows.includes(row)) row.remove();
  }
}

// The row of the list's line `number`: made (at the table's end) when it is
// the next one; null for one further on, and for one beyond those shown.
// `into` (a DocumentFragment) takes the new row instead of the table, so
// that many rows go in at once.
function listRow(number, line, into = $("list-rows")) {
  view.listTexts[number] = line;
  if (number < view.listRows.length) return view.listRows[number];
  if (number > view.listRows.length || number >= LIST_ROWS_SHOWN) return null;
  const row = newRow(line, "waiting");
  into.appendChild(row);
  view.listRows.push(row);
  return row;
}

// Rows for the lines `lines` of the list from number `from` on, put into
// the table at once.
function listRows(from, lines) {
  const rows = document.createDocumentFragment();
  lines.forEach((line, n) => listRow(from + n, line, rows));
  $("list-rows").appendChild(rows);
}

// The row of scanned line `number`: the one its scan made, else a new one
// among the scanned rows, newest first (under the scans still on their
// way).
function scanRow(number, line, status) {
  if (view.scanRows[number]) return view.scanRows[number];
  const row = newRow(line, status);
  row.dataset.scan = number;
  let before = null;
  for (const other of $("scan-rows").rows) {
    if (other.dataset.scan !== undefined && Number(other.dataset.scan) < number) {
      before = other;
      break;
    }
  }
  $("scan-rows").insertBefore(row, before);
  view.scanRows[number] = row;
  return row;
}

// Polls the program after `ms`: one poll at a time, so that no record is
// taken twice; a poll asked for while one goes follows it.
function schedulePoll(ms) {
  if (view.stale) return;
  if (view.polling !== null) clearTimeout(view.polling);
  view.polling = setTimeout(runPoll, ms);
}

async function runPoll() {
  view.polling = null;
  if (view.pollBusy) {
    view.pollAgain = true;
    return;
  }
  view.pollBusy = true;
  try {
    await poll();
  } finally {
    view.pollBusy = false;
  }
  if (view.pollAgain) {
    view.pollAgain = false;
    schedulePoll(0);
  }
}

async function poll() {
  const shown = view.run;
  const progress = await getJson(`/api/progress?from=${view.records}`);
  if (progress === null) {
    // The program may come back (it is started again): the page asks
    // again, more slowly.
    schedulePoll(2000);
    return;
  }
  if (view.run !== shown) {
    // This page began another run meanwhile: its records come next time.
    schedulePoll(0);
    return;
  }
  if (progress.run !== view.run) {
    resetView(progress.run);
    schedulePoll(0);
    return;
  }
  view.ledger = progress.ledger;
  $("history-section").hidden = !progress.ledger;
  $("runs-section").hidden = !progress.ledger;
  if (progress.ledger && view.runs === null) loadRuns();
  const scanned = new Set(progress.scanRecords);
  const records = parseCsv(progress.csv);
  for (let k = 0; k < records.length; ++k) {
    const fields = records[k];
    if (scanned.has(view.records + k)) {
      const row = scanRow(view.scanRecords++, fields[0], "asking");
      const asked = row.dataset.status === "asking";
      fillRow(row, fields);
      if (asked) flash(row, fields[1]);
    } else {
      const row = listRow(view.listRecords++, fields[0]);
      if (row) fillRow(row, fields);
    }
  }
  view.records += records.length;
  // A long run comes a piece at a time: the rest is asked for at once.
  const more = view.records < progress.answered;
  if (!more) {
    // The lines not answered yet: the scanned ones the program has (those
    // still on their way from this page make their own rows), and the
    // list's.
    if (view.sending === 0) {
      progress.waitingScans.forEach(
        (line, n) => scanRow(view.scanRecords + n, line, "asking"));
    }
    await showListLines(progress.listLines);
    if (view.run !== shown) {
      schedulePoll(0);
      return;
    }
    // A page opened again shows the run's list in its box too, as it was
    // asked, once (an empty box: nothing typed there is replaced).
    if (!view.listInBox && progress.listLines > 0 &&
        view.listTexts.length === progress.listLines &&
        !view.listTexts.includes(undefined)) {
      view.listInBox = true;
      if ($("imeis").value === "") $("imeis").value = view.listTexts.join("\n");
    }
  }
  view.progress = progress;
  view.state = progress.state;
  showProgress(progress);
  if (progress.state === "running" || more || view.sending > 0) {
    setButtons();
    schedulePoll(more ? 0 : POLL_MS);
    return;
  }
  ended(progress);
}

// Rows for the list's lines the page has none for, asked of the program a
// piece at a time (after a reload, or a run begun elsewhere). Lines
// answered meanwhile are left to their records.
async function showListLines(total) {
  while (view.listRows.length < Math.min(total, LIST_ROWS_SHOWN)) {
    const reply = await getJson(`/api/list?from=${view.listRows.length}`);
    if (reply === null || reply.run !== view.run || reply.lines.length === 0 ||
        reply.from > view.listRows.length) {
      return;
    }
    listRows(reply.from, reply.lines);
  }
}

// The run has ended (or answered all and waits for scans): the lines not
// asked are marked so, and the end said once.
function ended(progress) {
  if (progress.state !== "done") {
    for (const rows of [view.listRows, view.scanRows]) {
      for (const row of rows) {
        if (row && (row.dataset.status === "waiting" || row.dataset.status === "asking")) {
          setStatus(row, "not-asked");
          renderRow(row);
        }
      }
    }
  }
  setButtons();
  const end = progress.run + ":" + progress.state + ":" + progress.answered;
  if (view.ended === end) return;
  view.ended = end;
  switch (progress.state) {
    case "done": say("done", {}, "done"); break;
    case "stopped": say("stopped", {}, "info"); break;
    case "gave-up":
      say("gaveUp", {for: duration(progress.unreachableSeconds),
                     n: progress.notAsked}, "error");
      break;
    case "failed": say("ledgerFailed", {why: progress.message}, "error"); break;
    default: break;
  }
  if (progress.state !== "idle" && view.ledger) loadRuns();
}

// Seconds as people read a wait: "0:42", "1:05:00".
function duration(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const two = (n) => String(n).padStart(2, "0");
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

function showProgress(progress) {
  const c = progress.counts;
  const parts = [t("countAnswered", {n: c.answered}),
                 t("countNoRecord", {n: c.noRecord}),
                 t("countFailed", {n: c.failed})];
  const notAsked = progress.state === "stopped" ? progress.total - progress.answered : 0;
  if (notAsked > 0) parts.push(t("countNotAsked", {n: notAsked}));
  if (progress.ledger) parts.push(t("countLedger", {n: c.fromLedger}));
  $("counts").textContent = t("countsLine", {done: progress.answered,
                                             total: progress.total,
                                             parts: parts.join(t("separator"))});
  $("progress").max = Math.max(progress.total, 1);
  $("progress").value = progress.answered;
  $("outage").textContent = progress.outageSeconds === null ? "" :
    t("outage", {
      for: duration(progress.outageSeconds),
      next: progress.nextTrySeconds === null ? t("outageTrying") :
        t("outageNextTry", {seconds: Math.ceil(progress.nextTrySeconds)}),
    });
  $("kept").textContent = progress.ledgerPath
    ? t("keptIn", {path: progress.ledgerPath}) : t("keptNothing");
  $("rows-shown").textContent = progress.listLines > LIST_ROWS_SHOWN
    ? t("rowsShown", {shown: LIST_ROWS_SHOWN, total: progress.listLines}) : "";
}

// Which buttons a run in its state allows.
function setButtons() {
  const running = view.state === "running";
  const rows = view.listRows.length + view.scanRows.filter(Boolean).length;
  const progress = view.progress && view.progress.run === view.run ? view.progress : null;
  const failedOrNotAsked = !running && progress !== null &&
    (progress.counts.failed > 0 ||
     (progress.state !== "done" && progress.answered < progress.total));
  $("start").disabled = running;
  $("stop").disabled = !running;
  $("export").disabled = running || rows === 0;
  $("export-failed").disabled = running || !failedOrNotAsked;
  $("retry").disabled = running || !failedOrNotAsked;
}

// ---------------------------------------------------------------------------
// What the clerk does.

async function start() {
  const checked = checkList($("imeis").value);
  view.checked = checked;
  showChecked(checked);
  if (checked.distinct.length === 0) {
    say("emptyList", {}, "error");
    return;
  }
  if (checked.distinct.length > MAX_LINES) {
    say("listTooLong", {max: MAX_LINES}, "error");
    return;
  }
  const reply = await send("/api/start", checked.distinct.join("\n") + "\n");
  if (reply === null) return;
  beginRun(reply.run);
  view.listInBox = true;
  listRows(0, checked.distinct);
}

// "Retry failed": a run of the lines that failed or were not asked.
async function retry() {
  const reply = await send("/api/retry");
  if (reply === null) return;
  if (reply.total === 0) {
    say("nothingToRetry", {}, "info");
    return;
  }
  beginRun(reply.run);
}

// The run the program began for this page.
function beginRun(run) {
  if (view.run !== run) resetView(run);
  view.state = "running";
  say("lookingUp");
  setButtons();
  schedulePoll(0);
}

// POSTs to `path`: the reply's JSON, or null once the page has said why
// there is none.
async function send(path, body = "") {
  let reply;
  try {
    reply = await post(path, body);
  } catch (error) {
    say("cannotReach", {}, "error");
    return null;
  }
  if (!reply.ok) {
    const why = await refused(reply);
    if (why) say(why.key, why.params, "error");
    return null;
  }
  return reply.json();
}

async function stop() {
  await send("/api/stop");
}

// The scanner field: a barcode scanner types the IMEI and Enter. The line
// goes into a row at the top at once, the field is emptied and keeps the
// focus for the next scan; the scans go to the program one after another,
// in the order they were made.
let scans = Promise.resolve();

function scan() {
  const field = $("scan");
  const line = trimLine(field.value);
  field.value = "";
  field.focus();
  if (line === "") return;
  const row = newRow(line, "asking");
  row.dataset.sending = "1";
  $("scan-rows").prepend(row);
  ++view.sending;
  setButtons();
  scans = scans.then(() => sendScan(line, row));
}

async function sendScan(line, row) {
  let reply;
  try {
    reply = await post("/api/scan", line);
  } catch (error) {
    unsent(row, line, {key: "cannotReach"});
    return;
  }
  if (!reply.ok) {
    unsent(row, line, await refused(reply, {400: "scanEmpty", 409: "scanBusy",
                                            429: "scanTooMany"}));
    return;
  }
  const {run, scan: number} = await reply.json();
  --view.sending;
  delete row.dataset.sending;
  row.dataset.scan = number;
  view.placed.set(run + ":" + number, row);
  if (view.run !== run) {
    resetView(run);
  } else if (view.scanRows[number] && view.scanRows[number] !== row) {
    // The program's progress showed it first.
    view.placed.set(run + ":" + number, view.scanRows[number]);
    row.remove();
  } else {
    view.scanRows[number] = row;
  }
  view.state = "running";
  setButtons();
  schedulePoll(0);
}

// A scan the program did not take: its row goes, the line comes back to
// the field (when the field is empty) so that nothing is lost, and the
// page says why.
function unsent(row, line, why) {
  --view.sending;
  row.remove();
  if ($("scan").value === "") $("scan").value = line;
  if (why) say(why.key, why.params, "error");
  setButtons();
}

// Export: the run's lines (or only those that failed or were not asked,
// or a past run's) as a file in the format chosen, fetched with the token,
// then saved from memory (a Blob behind an object URL), as a plain link
// could not send the header.
async function exportAnswers(query, name) {
  const format = $("export-format").value;
  let blob;
  try {
    const reply = await api(`/api/export.${format}${query}`);
    if (!reply.ok) {
      const why = await refused(reply);
      if (why) say(why.key, why.params, "error");
      return;
    }
    blob = await reply.blob();
  } catch (error) {
    say("cannotReach", {}, "error");
    return;
  }
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = `${name}.${format}`;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // Let go once the download has surely begun.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// A text file: its lines; a CSV file: the first field of each record, less
// a header named imei.
function readFile(file) {
  const reader = new FileReader();
  reader.onload = () => {
    let lines;
    if (/\.csv$/i.test(file.name)) {
      lines = parseCsv(reader.result).map((record) => record[0] || "");
      if (lines.length > 0 && lines[0].trim().toLowerCase() === "imei") {
        lines.shift();
      }
    } else {
      lines = reader.result.split("\n");
    }
    $("imeis").value = lines.map((line) => line.replace(/\r$/, "")).join("\n");
  };
  reader.readAsText(file, "utf-8");
}

// ---------------------------------------------------------------------------
// The ledger: its history by a part of an IMEI, and its past runs.

// A time the ledger keeps (UTC, "2026-12-13T12:36:29Z") as people read it,
// in this computer's time zone: "2026-12-13 20:36:29".
function localTime(utc) {
  const time = new Date(utc);
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(utc) || isNaN(time)) return utc;
  const two = (n) => String(n).padStart(2, "0");
  return `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())} ` +
    `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}`;
}

// A row of the ledger's records: when, IMEI, model, date, status, reason.
function recordRow(record) {
  const row = document.createElement("tr");
  for (let i = 0; i < 6; ++i) row.appendChild(document.createElement("td"));
  row.cells[0].textContent = localTime(record.asked_at);
  row.cells[1].textContent = record.imei;
  row.cells[2].textContent = record.model;
  row.cells[3].textContent = record.activated;
  row.dataset.status = record.status;
  row.dataset.error = record.error;
  row.classList.add("status-" + record.status);
  renderRecordRow(row);
  return row;
}

function renderRecordRow(row) {
  row.cells[4].textContent = t("status." + row.dataset.status);
  row.cells[5].textContent = row.dataset.error ? reasonOf(row.dataset.error) : "";
}

async function searchHistory(event) {
  event.preventDefault();
  const part = $("history-imei").value.trim();
  const body = $("history").tBodies[0];
  body.replaceChildren();
  if (part.length < HISTORY_MIN) {
    say("historyShort", {}, "error");
    return;
  }
  const records = await getJson(`/api/history?imei=${encodeURIComponent(part)}`);
  if (records === null) return;
  for (const record of records) body.appendChild(recordRow(record));
  if (records.length === 0) {
    say("historyNone", {}, "info");
  } else if (records.length >= HISTORY_MOST) {
    say("historyMore", {n: HISTORY_MOST}, "info");
  } else {
    say("", {});
  }
}

async function loadRuns() {
  view.runs = view.runs || [];
  const runs = await getJson("/api/runs");
  if (runs === null) return;
  view.runs = runs;
  showRuns(runs);
}

function showRuns(runs) {
  const body = $("runs").tBodies[0];
  body.replaceChildren();
  $("runs-none").hidden = runs.length > 0;
  for (const run of runs) {
    const row = document.createElement("tr");
    const values = [localTime(run.started), run.lines, run.answered,
                    run.noRecord, run.failed];
    for (const value of values) {
      const cell = document.createElement("td");
      cell.textContent = String(value);
      row.appendChild(cell);
    }
    const actions = document.createElement("td");
    const open = document.createElement("button");
    open.type = "button";
    open.className = "open-run";
    open.textContent = t("open");
    open.addEventListener("click", () => openRun(run));
    const exported = document.createElement("button");
    exported.type = "button";
    exported.className = "export-run";
    exported.textContent = t("export");
    exported.addEventListener("click",
      () => exportAnswers(`?run=${run.run}`, `orlecta-run-${run.run}`));
    actions.append(open, " ", exported);
    row.appendChild(actions);
    row.dataset.run = run.run;
    body.appendChild(row);
  }
}

// A past run's records, a page at a time, the first RUN_ROWS_SHOWN of them.
async function openRun(run) {
  $("run-view").hidden = false;
  $("run-title").textContent = t("runTitle", {run: run.run, when: localTime(run.started)});
  const body = $("run-records").tBodies[0];
  body.replaceChildren();
  $("run-more").textContent = "";
  let after = 0;
  while (body.rows.length < RUN_ROWS_SHOWN) {
    const page = await getJson(`/api/run?id=${run.run}&after=${after}`);
    if (page === null) return;
    for (const record of page.records) {
      if (body.rows.length >= RUN_ROWS_SHOWN) break;
      body.appendChild(recordRow(record));
    }
    if (page.next === null) return;
    after = page.next;
  }
  $("run-more").textContent = t("runFirst", {n: RUN_ROWS_SHOWN});
}

// ---------------------------------------------------------------------------

document.addEventListener("DOMContentLoaded", async () => {
  const kept = localStorage.getItem(LANGUAGE_KEY);
  await useLanguage(LANGUAGES.includes(kept) ? kept : browserLanguage());
  $("language").addEventListener("change", async (event) => {
    localStorage.setItem(LANGUAGE_KEY, event.target.value);
    await useLanguage(event.target.value);
  });
  $("scan").addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      scan();
    }
  });
  $("start").addEventListener("click", start);
  $("stop").addEventListener("click", stop);
  $("retry").addEventListener("click", retry);
  $("export").addEventListener("click", () => exportAnswers("", "orlecta"));
  $("export-failed").addEventListener(
    "click", () => exportAnswers("?only=failed", "orlecta-failed"));
  $("file").addEventListener("change", (event) => {
    if (event.target.files.length > 0) readFile(event.target.files[0]);
  });
  $("history-form").addEventListener("submit", searchHistory);
  $("scan").focus();
  await runPoll();
});
