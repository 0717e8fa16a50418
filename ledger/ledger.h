#ifndef ORLECTA_LEDGER_LEDGER_H_
#define ORLECTA_LEDGER_LEDGER_H_

// The ledger of lookups: an SQLite database that keeps every lookup that
// reached the store and ended, so that a later run can answer an IMEI it
// already has an answer for without asking the store again, and can list
// what was asked. The tables are described in ledger/schema.txt.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ledger/group_commit.h"
#include "ledger/ledger_error.h"
#include "ledger/ledger_record.h"

namespace orlecta {

// Which record Ledger::Known() gives.
enum class KnownFrom {
  // The latest `answered` record of any run, else the latest record of any
  // status made by this run.
  kAnyRun,
  // The latest record made by this run only (--refresh asks the store again
  // about IMEIs known from earlier runs, but once per run at most).
  kThisRun,
};

// Ledger
//
// One run's use of a ledger file. Each Ledger is a run of its own: the
// records it makes carry its run number, and other runs (other Ledger
// objects, other programs) may use the same file at the same time. Every
// member function is safe to call from several threads at once.
//
// Example:
//   auto opened = Ledger::Open("ledger.db");
//   if (auto* error = std::get_if<LedgerError>(&opened)) {
//     Complain(LedgerErrorText(*error));  // and exit with 2
//   }
//   Ledger& ledger = *std::get<std::unique_ptr<Ledger>>(opened);
//   if (auto known = ledger.Known(imei)) return Answer(*known);
//   LedgerRecord record = LookUp(imei);
//   if (auto error = ledger.Record(record)) Complain(LedgerErrorText(*error));
class Ledger {
 private:
  struct Writer;
  struct Reader;
  struct Key {
    explicit Key() = default;
  };

 public:
  // Open()
  //
  // Opens the ledger kept in `fileName` (as given on the command line: the
  // bytes as they are on POSIX, the ANSI code page on Windows), making it
  // when it is missing (mode 0600 on POSIX: it holds IMEIs) or empty. Gives
  // a LedgerError instead when the file is not a usable ledger: not an
  // SQLite database, another program's database, a ledger of a newer
  // version, a truncated or damaged one, a folder, a file in a folder that
  // does not exist, a file that may not be written. Such a file is left as
  // it was: nothing is written to a file, nor beside it, before it has been
  // found to be a ledger.
  static std::variant<std::unique_ptr<Ledger>, LedgerError> Open(
      std::string_view fileName);

  Ledger(Key, std::string fileName, std::string sqliteFileName,
         std::unique_ptr<Writer> writer, std::unique_ptr<Reader> reader);
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // Record()
  //
  // Adds `record` (its `run` is set to this run's) and returns once it is
  // committed: it then survives a crash or a power loss. Records made by
  // several threads at about the same time are committed together (see
  // GroupCommit). Gives a LedgerError when the record could not be
  // committed (a full disk, an I/O error, the file gone read-only, another
  // program holding the ledger for longer than the busy timeout); every
  // record committed before stays.
  [[nodiscard]] std::optional<LedgerError> Record(LedgerRecord record);

  // Known()
  //
  // The record to answer `imei` with, as `from` says, or nothing. Sees
  // every record committed before the call, by any run. A ledger that
  // cannot be read counts as knowing nothing: the IMEI is then looked up
  // again, and the fault shows in the next Record().
  std::optional<LedgerRecord> Known(std::string_view imei,
                                    KnownFrom from = KnownFrom::kAnyRun) const;

  // History()
  //
  // Calls `each` with every record, or with those of the IMEIs in `imeis`
  // when it is not empty, oldest first (in the order they were recorded),
  // one at a time as they are read. Gives a LedgerError when the ledger
  // could not be read; the records before the fault have been given.
  [[nodiscard]] std::optional<LedgerError> History(
      const std::vector<std::string>& imeis,
      const std::function<void(const LedgerRecord&)>& each) const;

  // ToAskAgain()
  //
  // The IMEIs to ask the store again, each once: with `imeis` empty, every
  // IMEI whose latest record is `failed`, in the order of those records
  // (oldest first); else those of `imeis` whose latest record is `failed`
  // or that have none (a line of a list that was never asked), in the
  // order given. An IMEI whose latest record is `answered` or `no-record`
  // got a page and is not asked again. Gives a LedgerError when the ledger
  // could not be read.
  //
  // Example:
  //   auto again = ledger.ToAskAgain({});
  //   if (auto* imeis = std::get_if<std::vector<std::string>>(&again)) ...;
  std::variant<std::vector<std::string>, LedgerError> ToAskAgain(
      const std::vector<std::string>& imeis) const;

  // This run's number, as records carry it in `run`; 0 until its first
  // record is committed.
  std::int64_t run() const { return run_.load(std::memory_order_acquire); }

  // The file's name as it was given, and as SQLite takes it
  // (SqliteFileName()): for the queries that read it on connections of
  // their own (ledger_queries.h).
  const std::string& fileName() const { return fileName_; }
  const std::string& sqliteFileName() const { return sqliteFileName_; }

 private:
  std::optional<LedgerReason> Commit(
      std::span<const LedgerRecord* const> records);

  std::string fileName_;
  std::string sqliteFileName_;
  std::unique_ptr<Writer> writer_;
  mutable std::mutex readerMutex_;
  std::unique_ptr<Reader> reader_;
  std::atomic<std::int64_t> run_{0};
  GroupCommit commits_;
};

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_LEDGER_H_
