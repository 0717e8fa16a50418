#ifndef ORLECTA_MESSAGES_MESSAGE_H_
#define ORLECTA_MESSAGES_MESSAGE_H_

// The keys of everything the program says to a person, in the order every
// language's table (english.h, simplified_chinese.h, traditional_chinese.h)
// lists them. A text takes its arguments as {0}, {1}, ... in any order;
// each language's text of a key takes the same ones as the English text,
// which the comment beside each key names.

namespace orlecta {

enum class Message : int {
  // --help: the whole text.
  kUsage,
  // A usage error's second line.
  kTryHelp,
  // Usage errors. {0}: an option, as typed or by its long name.
  kUnknownOption,         // {0}: the option in quotes
  kServeTakesNoImeis,     // {0}: the argument in quotes
  kServeComesFirst,
  kServeDoesNotTake,      // {0}
  kTakesNoValue,          // {0}
  kNeedsValue,            // {0}
  kValueLooksLikeOption,  // {0}, {1}: the value
  kTakesNumber,           // {0}, {1}: least, {2}: most, {3}: the value quoted
  kTakesSeconds,          // {0}, {1}: least, {2}: most, {3}: the value quoted
  kTakesPort,             // {0}, {1}: least, {2}: most, {3}: the value quoted
  kTakesFormat,           // {0}: the value quoted
  kTakesFileName,         // {0}
  kTakesProxy,            // {0}
  kNeedsLedger,           // {0}
  kExcludeEachOther,      // {0}, {1}
  kGoesWithServe,         // {0}
  kWorkbookNotToTerminal,

  // The lines of a typed session and of the text format, after "查询失败".
  kLookupFailedNoReply,
  kLookupFailedNoProxy,
  kLookupFailedProxyAuth,
  kLookupFailedHttpStatus,  // {0}: the status
  // Under an answer whose page held neither the model nor the date.
  kNoRecord,

  // The progress line of a batch, in parts.
  kProgressDone,        // {0}: lines done
  kProgressDoneOf,      // {0}: lines done, {1}: of how many
  kProgressFailed,      // {0}
  kProgressFromLedger,  // {0}
  kProgressRate,        // {0}: lines a second, "5.0"
  kProgressLeft,        // {0}: "m:ss"
  kProgressSeparator,   // between two parts
  kOutageSeparator,     // between the counts and the outage
  kOutageNextTry,       // {0}: "m:ss" unreachable, {1}: seconds to the try
  kOutageTryingAgain,   // {0}: "m:ss" unreachable
  // A batch's last lines on standard error.
  kGaveUpOnOne,         // {0}: "m:ss" unreachable, {1}: 1
  kGaveUpOnMany,        // {0}: "m:ss" unreachable, {1}: lines not asked
  kAnswersFromLedger,   // {0}: from the ledger, {1}: of how many
  // --retry-failed.
  kNothingToRetry,

  // The workbook of --format xlsx. {0}: a folder.
  kWorkbookNoTempFile,         // {0}, {1}: why (the system's words)
  kWorkbookNoTempFolder,
  kWorkbookTempFolderNameLossy,
  kWorkbookTempNotWritten,     // {0}
  kWorkbookTempNotWrittenWhy,  // {0}, {1}: the system's words
  kWorkbookOutOfMemory,
  kWorkbookNoSheet,            // {0}: the sheet's name
  kWorkbookLibraryFailed,      // {0}: libxlsxwriter's words
  kWorkbookNotWritten,         // {0}, {1}: libxlsxwriter's words
  kWorkbookNotReadBack,        // {0}
  kWorkbookNotWrittenOut,      // {0}: the system's words

  // The ledger: what could not be done with which file, and why; the
  // reasons for a file that the system gives are the workbook's too.
  kLedgerCannotOpen,    // {0}: the file, {1}: why (below)
  kLedgerCannotRecord,  // {0}, {1}
  kLedgerCannotRead,    // {0}, {1}
  kLedgerNoFileName,
  kNoSuchFolder,
  kPermissionDenied,
  kLedgerReadOnlyFileSystem,
  kLedgerInUse,
  kLedgerInvalidFileName,
  kLedgerIsFolder,
  kLedgerNotRegularFile,
  kLedgerLinkToNothing,
  kLedgerEmptyFileOfAnotherUser,
  kLedgerCannotMakePrivate,  // {0}: the system's words
  kLedgerSystemError,        // {0}: the system's words
  kWindowsError,       // {0}: the error number
  kLedgerNotSqlite,
  kLedgerOtherProgram,
  kLedgerNewerVersion,       // {0}: the file's version, {1}: this one's
  kLedgerOldVersion,         // {0}: the file's version
  kLedgerDamaged,            // {0}: SQLite's words
  kLedgerNotUtf8,            // {0}: the file's encoding
  kLedgerObjectMissing,      // {0}: table or index, {1}: its name
  kLedgerObjectOfOtherKind,  // {0}: the name, {1}: what it is, {2}: what not
  kLedgerObjectChanged,      // {0}: table or index, {1}: its name
  kLedgerObjectForeign,      // {0}: its kind, {1}: its name quoted
  kLedgerNoWriteAheadLog,    // {0}: the journal mode
  kDiskFull,
  kLedgerBusy,
  kLedgerOutOfMemory,
  kLedgerSqliteSays,         // {0}: SQLite's words
  kLedgerBadTime,            // {0}: the time

  // orlecta serve, at its start.
  kServeNotice,
  kServePortInUse,        // {0}: the port
  kServeNoRandomness,
  kServeCannotOpenBrowser,  // {0}: why
  kServeTokenNotKept,     // {0}: the file, {1}: why
  kServeTokenKeepsChanging,  // {0}: the file
  kServeNoDataFolderPosix,
  kServeNoDataFolderWindows,
  kServeDataFolderNameLossy,

  kCount
};

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_MESSAGE_H_
