/*
 * Turns a LedgerError into one line of text in a chosen language. The problem in the error's
 * reason maps to a message key and is rendered first, with up to three details as its arguments.
 * That text then becomes argument {1} of the action's message, with the file name, converted to
 * UTF-8, as {0}.
 */
#include "messages/ledger_words.h"

#include "console/terminal_charset.h"
#include "messages/messages.h"

namespace orlecta {
namespace {

// Each problem has a key of its own. A few keys without the Ledger prefix (kNoSuchFolder,
// kPermissionDenied, kDiskFull, kWindowsError) are shared with the workbook's messages for system
// reasons. The return after the switch serves only a value outside the enum, such as one cast from
// an int, and gives the generic SQLite text.
Message MessageOf(LedgerProblem problem) {
  switch (problem) {
    case LedgerProblem::kNoFileName: return Message::kLedgerNoFileName;
    case LedgerProblem::kNoSuchFolder: return Message::kNoSuchFolder;
    case LedgerProblem::kPermissionDenied:
      return Message::kPermissionDenied;
    case LedgerProblem::kReadOnlyFileSystem:
      return Message::kLedgerReadOnlyFileSystem;
    case LedgerProblem::kInUse: return Message::kLedgerInUse;
    case LedgerProblem::kInvalidFileName:
      return Message::kLedgerInvalidFileName;
    case LedgerProblem::kIsFolder: return Message::kLedgerIsFolder;
    case LedgerProblem::kNotRegularFile: return Message::kLedgerNotRegularFile;
    case LedgerProblem::kLinkToNothing: return Message::kLedgerLinkToNothing;
    case LedgerProblem::kEmptyFileOfAnotherUser:
      return Message::kLedgerEmptyFileOfAnotherUser;
    case LedgerProblem::kCannotMakePrivate:
      return Message::kLedgerCannotMakePrivate;
    case LedgerProblem::kSystemError: return Message::kLedgerSystemError;
    case LedgerProblem::kWindowsError: return Message::kWindowsError;
    case LedgerProblem::kNotSqlite: return Message::kLedgerNotSqlite;
    case LedgerProblem::kOtherProgram: return Message::kLedgerOtherProgram;
    case LedgerProblem::kNewerVersion: return Message::kLedgerNewerVersion;
    case LedgerProblem::kOldVersion: return Message::kLedgerOldVersion;
    case LedgerProblem::kDamaged: return Message::kLedgerDamaged;
    case LedgerProblem::kNotUtf8: return Message::kLedgerNotUtf8;
    case LedgerProblem::kObjectMissing: return Message::kLedgerObjectMissing;
    case LedgerProblem::kObjectOfOtherKind:
      return Message::kLedgerObjectOfOtherKind;
    case LedgerProblem::kObjectChanged: return Message::kLedgerObjectChanged;
    case LedgerProblem::kObjectForeign: return Message::kLedgerObjectForeign;
    case LedgerProblem::kNoWriteAheadLog:
      return Message::kLedgerNoWriteAheadLog;
    case LedgerProblem::kDiskFull: return Message::kDiskFull;
    case LedgerProblem::kBusy: return Message::kLedgerBusy;
    case LedgerProblem::kOutOfMemory: return Message::kLedgerOutOfMemory;
    case LedgerProblem::kSqliteSays: return Message::kLedgerSqliteSays;
    case LedgerProblem::kBadTime: return Message::kLedgerBadTime;
  }
  return Message::kLedgerSqliteSays;
}

// kOpen breaks out to the shared return, so an action value outside the enum also reads as "cannot
// open".
Message MessageOf(LedgerAction action) {
  switch (action) {
    case LedgerAction::kRecord: return Message::kLedgerCannotRecord;
    case LedgerAction::kRead: return Message::kLedgerCannotRead;
    case LedgerAction::kOpen: break;
  }
  return Message::kLedgerCannotOpen;
}

// The i-th detail, or nothing when the reason came with fewer.
std::string_view Detail(const LedgerReason& reason, std::size_t i) {
  // Missing details become empty views instead of indexing past the end of the vector.
  return i < reason.details.size() ? std::string_view(reason.details[i])
                                   : std::string_view();
}

}  // namespace

std::string LedgerErrorText(const LedgerError& error, Language language) {
  const LedgerReason& reason = error.reason;
  // Details are passed by position. For kLedgerObjectOfOtherKind with {"lookups", "view",
  // "table"}, the English text ends with "lookups is a view, not a table".
  const std::string why =
      SayIn(language, MessageOf(reason.problem),
            {Detail(reason, 0), Detail(reason, 1), Detail(reason, 2)});
  // The file name, as the command line gave it, is converted to UTF-8 before it is put into the
  // text.
  return SayIn(language, MessageOf(error.action),
               {ArgumentToUtf8(error.fileName), why});
}

}  // namespace orlecta
