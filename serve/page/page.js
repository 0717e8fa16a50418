// The shop counter's page: a list of IMEIs in, a table of answers out.
// Every value that came from the store is set as text (textContent), never
// as markup.
"use strict";

const POLL_MS = 300;
const MAX_LINES = 100000;
const TOKEN_KEY = "orlecta-token";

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

// A request to the page's API, with the token.
function api(path, options = {}) {
  const headers = new Headers(options.headers || {});
  headers.set("X-Orlecta-Token", TOKEN);
  return fetch(path, {...options, headers, cache: "no-store"});
}

// The page's own address is out of date (a bookmark, a tab left open
// while the token changed) or lacks its token: the API answers 403. The
// page then says so, and how to open the right one, in place of itself.
function showStale() {
  $("stale").hidden = false;
  document.querySelector("main").hidden = true;
  if (state.polling !== null) {
    clearTimeout(state.polling);
    state.polling = null;
  }
}

// What the page says for a reply that is not OK: words, never the JSON it
// carries. Undefined for a stale address, which the page shows in place of
// itself.
async function refused(reply) {
  if (reply.status === 403) {
    showStale();
    return undefined;
  }
  let why = "";
  try {
    why = (await reply.json()).error || "";
  } catch (error) {
    // No JSON: the status says it all.
  }
  switch (reply.status) {
    case 404: return "这项功能需要账本 This needs a ledger (--ledger FILE)";
    case 409: return BUSY;
    case 413: return TOO_LARGE;
    case 421: return "请从本机的 Orlecta 地址打开此页 Open this page at the Orlecta address of this computer";
    default:
      return `程序出错 The program failed (${reply.status}${why ? ": " + why : ""})`;
  }
}

const BUSY = "已有查询在进行，请等它结束或停止 A run is in progress: wait for it, or stop it";
const TOO_LARGE = "列表太大：最多 100,000 行、16 MiB The list is too large: at most 100,000 lines and 16 MiB";
const UNREACHABLE = "无法连接到本机服务 The program cannot be reached";

// A time the ledger keeps (UTC, "2026-12-13T12:36:29Z") as people read it,
// in this computer's time zone: "2026-12-13 20:36:29".
function localTime(utc) {
  const time = new Date(utc);
  if (!/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(utc) || isNaN(time)) return utc;
  const two = (n) => String(n).padStart(2, "0");
  return `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())} ` +
    `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}`;
}

const $ = (id) => document.getElementById(id);
const state = {
  lines: [],      // the lines of the run shown, as sent
  rows: 0,        // the answers received so far
  polling: null,
  ledger: false,
};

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

// The lines of the list box that count: blank ones are left out.
function listLines() {
  return $("imeis").value.split("\n")
    .map((line) => line.replace(/[\x00-\x1f]+$/, ""))
    .filter((line) => line.trim() !== "");
}

function say(text) {
  $("message").textContent = text;
}

function cell(row, text) {
  const td = document.createElement("td");
  td.textContent = text;
  row.appendChild(td);
}

const STATUS = {
  "answered": "有记录 answered",
  "no-record": "无记录 no record",
  "failed": "失败 failed",
};

function addAnswer(fields) {
  const [imei, status, model, activated, valid, error, source] = fields;
  const row = document.createElement("tr");
  if (status === "failed") row.className = "failed";
  cell(row, imei);
  cell(row, model);
  cell(row, activated);
  cell(row, (STATUS[status] || status) + (error ? " (" + error + ")" : ""));
  cell(row, valid === "true" ? "正确 valid" : "错误 invalid");
  cell(row, source === "ledger" ? "账本 ledger" : "商店 store");
  $("answers").tBodies[0].appendChild(row);
}

function addNotAsked(imei) {
  const row = document.createElement("tr");
  row.className = "pending";
  cell(row, imei);
  cell(row, "");
  cell(row, "");
  cell(row, "未查询 not asked");
  cell(row, "");
  cell(row, "");
  $("answers").tBodies[0].appendChild(row);
}

function showCounts(progress) {
  const c = progress.counts;
  let text = `${progress.answered} / ${progress.total} — ` +
    `有记录 answered ${c.answered}, 无记录 no record ${c.noRecord}, ` +
    `失败 failed ${c.failed}`;
  if (progress.ledger) text += `, 来自账本 from the ledger ${c.fromLedger}`;
  $("counts").textContent = text;
  $("progress").max = Math.max(progress.total, 1);
  $("progress").value = progress.answered;
  $("outage").textContent = progress.outage ? "商店无法连接 " + progress.outage : "";
}

function setRunning(running) {
  $("start").disabled = running;
  $("stop").disabled = !running;
  $("export").disabled = running || state.rows === 0;
}

async function poll() {
  let progress;
  try {
    const reply = await api(`/api/progress?from=${state.rows}`);
    if (!reply.ok) {
      const why = await refused(reply);
      if (why) say(why);
      return;
    }
    progress = await reply.json();
  } catch (error) {
    say(UNREACHABLE);
    return;
  }
  state.ledger = progress.ledger;
  $("kept").textContent = progress.ledgerPath
    ? "答案保存在 Answers are kept in: " + progress.ledgerPath
    : "不保存答案 Nothing is kept (--no-ledger)";
  $("history-section").hidden = !progress.ledger;
  for (const fields of parseCsv(progress.csv)) {
    addAnswer(fields);
    ++state.rows;
  }
  showCounts(progress);
  // A long run comes a piece at a time: the rest is asked for at once.
  const more = state.rows < progress.answered;
  if (progress.state === "running" || more) {
    setRunning(progress.state === "running");
    state.polling = setTimeout(poll, more ? 0 : POLL_MS);
    return;
  }
  state.polling = null;
  setRunning(false);
  if (progress.state === "stopped") {
    for (let i = state.rows; i < state.lines.length; ++i) {
      addNotAsked(state.lines[i]);
    }
    say("已停止 Stopped");
  } else if (progress.message) {
    say(progress.message);
  } else if (progress.state === "done") {
    say("完成 Done");
  }
}

async function start() {
  const lines = listLines();
  if (lines.length === 0) {
    say("请先输入 IMEI Type or paste IMEIs first");
    return;
  }
  if (lines.length > MAX_LINES) {
    say(`列表太长：最多 ${MAX_LINES} 行 The list is too long: at most ${MAX_LINES} lines`);
    return;
  }
  let reply;
  try {
    reply = await api("/api/start", {
      method: "POST",
      headers: {"Content-Type": "text/plain; charset=utf-8"},
      body: lines.join("\n") + "\n",
    });
  } catch (error) {
    say(UNREACHABLE);
    return;
  }
  if (!reply.ok) {
    const why = await refused(reply);
    if (why) say(why);
    return;
  }
  state.lines = lines;
  state.rows = 0;
  $("answers").tBodies[0].replaceChildren();
  say("查询中… Looking up…");
  setRunning(true);
  if (state.polling === null) poll();
}

async function stop() {
  try {
    const reply = await api("/api/stop", {method: "POST"});
    if (!reply.ok) {
      const why = await refused(reply);
      if (why) say(why);
    }
  } catch (error) {
    say(UNREACHABLE);
  }
}

// Export: the file in the format chosen (an Excel workbook, or CSV),
// fetched with the token, then saved from memory (a Blob behind an object
// URL), as a plain link could not send the header.
async function exportAnswers() {
  const format = $("export-format").value;
  let blob;
  try {
    const reply = await api(`/api/export.${format}`);
    if (!reply.ok) {
      const why = await refused(reply);
      if (why) say(why);
      return;
    }
    blob = await reply.blob();
  } catch (error) {
    say(UNREACHABLE);
    return;
  }
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = `orlecta.${format}`;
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

async function searchHistory(event) {
  event.preventDefault();
  const imei = $("history-imei").value.trim();
  const body = $("history").tBodies[0];
  body.replaceChildren();
  if (imei === "") return;
  let reply;
  try {
    reply = await api(`/api/history?imei=${encodeURIComponent(imei)}`);
  } catch (error) {
    say(UNREACHABLE);
    return;
  }
  if (!reply.ok) {
    const why = await refused(reply);
    if (why) say(why);
    return;
  }
  const records = await reply.json();
  for (const record of records) {
    const row = document.createElement("tr");
    cell(row, localTime(record.asked_at));
    cell(row, record.imei);
    cell(row, record.model);
    cell(row, record.activated);
    cell(row, STATUS[record.status] || record.status);
    cell(row, record.error);
    body.appendChild(row);
  }
  if (records.length === 0) say("账本中没有这个 IMEI No record of this IMEI in the ledger");
}

document.addEventListener("DOMContentLoaded", () => {
  $("start").addEventListener("click", start);
  $("stop").addEventListener("click", stop);
  $("export").addEventListener("click", exportAnswers);
  $("file").addEventListener("change", (event) => {
    if (event.target.files.length > 0) readFile(event.target.files[0]);
  });
  $("history-form").addEventListener("submit", searchHistory);
  poll();
});
