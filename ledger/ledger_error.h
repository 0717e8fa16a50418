#ifndef ORLECTA_LEDGER_LEDGER_ERROR_H_
#define ORLECTA_LEDGER_LEDGER_ERROR_H_

// Why the ledger could not be opened, or a call on it failed: as codes and
// the texts that go with them, which the program words in the user's
// language (messages/ledger_words.h).

#include <string>
#include <vector>

namespace orlecta {

// LedgerProblem
//
// Why a ledger's file cannot be used. The comment beside each names the
// details (LedgerReason::details) it comes with.
enum class LedgerProblem {
  // What the system says of the file.
  kNoFileName,
  kNoSuchFolder,
  kPermissionDenied,
  kReadOnlyFileSystem,
  kInUse,
  kInvalidFileName,
  kIsFolder,
  kNotRegularFile,
  kLinkToNothing,
  kEmptyFileOfAnotherUser,
  kCannotMakePrivate,  // the system's words
  kSystemError,        // the system's words
  kWindowsError,       // the error's number
  // What the file holds.
  kNotSqlite,
  kOtherProgram,
  kNewerVersion,       // the file's version, this program's
  kOldVersion,         // the file's version
  kDamaged,            // SQLite's words
  kNotUtf8,            // the file's encoding
  kObjectMissing,      // "table" or "index", its name
  kObjectOfOtherKind,  // the name, what it is, what it should be
  kObjectChanged,      // "table" or "index", its name
  kObjectForeign,      // its kind, its name quoted
  kNoWriteAheadLog,    // the journal mode
  // What SQLite says of a call.
  kDiskFull,
  kBusy,
  kOutOfMemory,
  kSqliteSays,         // SQLite's words
  // A record refused before it is written.
  kBadTime,            // the time
};

// LedgerReason
//
// A problem and the texts its words quote, each on one line and without
// control bytes (PlainText()), since they may come from the file.
//
// Example:
//   LedgerReason{LedgerProblem::kNewerVersion, {"2", "1"}}
struct LedgerReason {
  LedgerProblem problem = LedgerProblem::kSqliteSays;
  std::vector<std::string> details;

  friend bool operator==(const LedgerReason&, const LedgerReason&) = default;
};

// What was being done when the ledger failed.
enum class LedgerAction {
  kOpen,
  kRecord,
  kRead,
};

// LedgerError
//
// What failed, with which file (its name as it was given, so in the same
// character set as the command line), and why.
//
// Example:
//   LedgerError{LedgerAction::kOpen, "x.db", {LedgerProblem::kNotSqlite, {}}}
struct LedgerError {
  LedgerAction action = LedgerAction::kOpen;
  std::string fileName;
  LedgerReason reason;

  friend bool operator==(const LedgerError&, const LedgerError&) = default;
};

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_LEDGER_ERROR_H_
