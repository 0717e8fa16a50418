/*
 * Pairs each Message with its English text in one constant table. Arguments are marked {0}, {1}
 * and so on. A text may use a mark more than once, as kValueLooksLikeOption does with both of its
 * own. The one-line texts end without a newline, since Complain() adds one; the multi-line usage
 * text carries its own final one.
 */
#ifndef ORLECTA_MESSAGES_ENGLISH_H_
#define ORLECTA_MESSAGES_ENGLISH_H_

// The program's messages in English, for a user whose locale is not
// Chinese; the reference for the arguments every other language's texts
// take.

#include "messages/message_table.h"

namespace orlecta {

// The usage text is a single string of lines wrapped to a fixed width, and its "\\" prints as one
// backslash. kGaveUpOnOne and kGaveUpOnMany differ only in singular and plural wording.
// kLedgerSystemError and kLedgerSqliteSays are "{0}" alone, so their argument passes through
// unchanged. kProgressSeparator and kOutageSeparator are bare punctuation with no words.
inline constexpr MessageText kEnglishMessages[] = {
    {Message::kUsage,
     "Usage: orlecta [OPTIONS] [IMEI...]\n"
     "       orlecta serve [--port N] [-j N] [--ledger FILE | --no-ledger] [--open]\n"
     "                     [--wait-for-store SECONDS] [--proxy URL]\n"
     "\n"
     "Looks up a phone's model and activation date. IMEIs given as arguments\n"
     "are looked up and answered, then the program exits; without them it reads\n"
     "one IMEI per line from standard input.\n"
     "\n"
     "  -j, --jobs N        lookups in flight at once, 1 to 16 (default 4)\n"
     "      --format FORMAT output format: text (default), csv, json or xlsx (an\n"
     "                      Excel workbook, to a file or a pipe, not a terminal)\n"
     "  -q, --quiet         no progress line on standard error\n"
     "      --wait-for-store SECONDS\n"
     "                      how long a batch waits for a store that cannot be\n"
     "                      reached before the lines not yet answered fail\n"
     "                      (default 120; 0: no wait)\n"
     "      --ledger FILE   keep a ledger of lookups in the SQLite database FILE;\n"
     "                      IMEIs it has an answer for are not asked again\n"
     "      --refresh       ask the store even what the ledger knows (with --ledger)\n"
     "      --history       print the ledger's records (of the IMEIs given, or\n"
     "                      all), oldest first, without asking the store\n"
     "      --retry-failed  ask the store again for the IMEIs whose last lookup\n"
     "                      in the ledger failed (with --ledger); with IMEIs given,\n"
     "                      for those of them the store has not answered\n"
     "      --proxy URL     reach the store through this HTTP proxy,\n"
     "                      http://[USER:PASSWORD@]HOST[:PORT]; '' connects\n"
     "                      directly (default: the system's proxy settings)\n"
     "\n"
     "orlecta serve: a page for the browser on this computer (127.0.0.1 only):\n"
     "  open the address it prints; Ctrl-C ends it. Without --ledger it keeps its\n"
     "  answers in ledger.db in the user's data folder (%LOCALAPPDATA%\\Orlecta on\n"
     "  Windows, $XDG_DATA_HOME/orlecta or ~/.local/share/orlecta on Linux).\n"
     "      --port N        the port (default 8936)\n"
     "      --open          open the page in the default browser\n"
     "      --no-ledger     keep no answers: no ledger at all\n"
     "\n"
     "  -h, --help          show this help\n"
     "      --version       show the version\n"
     "\n"
     "Messages are in Chinese when the locale is Chinese (LC_ALL, LC_MESSAGES,\n"
     "LANG; on Windows the display language), in English otherwise.\n"
     "\n"
     "Exit status: 0 every lookup got a page; 1 at least one lookup failed;\n"
     "  2 usage error; 130 interrupted by Ctrl-C.\n"},
    {Message::kTryHelp, "Try 'orlecta --help'."},
    {Message::kUnknownOption, "unknown option {0}"},
    {Message::kServeTakesNoImeis, "orlecta serve takes no IMEIs, not {0}"},
    {Message::kServeComesFirst,
     "'serve' must come first: orlecta serve [OPTIONS]"},
    {Message::kServeDoesNotTake, "orlecta serve does not take {0}"},
    {Message::kTakesNoValue, "{0} takes no value"},
    {Message::kNeedsValue, "{0} needs a value"},
    {Message::kValueLooksLikeOption,
     "{0} takes a value, not '{1}': write {0}={1} for a value that begins "
     "with --"},
    {Message::kTakesNumber, "{0} takes a number from {1} to {2}, not {3}"},
    {Message::kTakesSeconds,
     "{0} takes a number of seconds from {1} to {2}, not {3}"},
    {Message::kTakesPort, "{0} takes a port number from {1} to {2}, not {3}"},
    {Message::kTakesFormat, "--format takes text, csv, json or xlsx, not {0}"},
    {Message::kTakesFileName, "{0} takes a file name, not ''"},
    {Message::kTakesProxy,
     "{0} takes an HTTP proxy's address, http://[USER:PASSWORD@]HOST[:PORT], "
     "or '' for none; the value given is not one"},
    {Message::kNeedsLedger, "{0} needs --ledger FILE"},
    {Message::kExcludeEachOther, "{0} and {1} exclude each other"},
    {Message::kGoesWithServe, "{0} goes with orlecta serve"},
    {Message::kWorkbookNotToTerminal,
     "--format xlsx does not write to a terminal: send standard output to a "
     "file (> answers.xlsx) or a pipe"},

    {Message::kLookupFailedNoReply,
     "Lookup failed: could not connect to the store"},
    {Message::kLookupFailedNoProxy,
     "Lookup failed: could not connect to the proxy"},
    {Message::kLookupFailedProxyAuth,
     "Lookup failed: the proxy wants a right user name and password"},
    {Message::kLookupFailedHttpStatus,
     "Lookup failed: the store answered HTTP {0}"},
    {Message::kNoRecord, "No record"},

    {Message::kProgressDone, "{0} done"},
    {Message::kProgressDoneOf, "{0}/{1} done"},
    {Message::kProgressFailed, "{0} failed"},
    {Message::kProgressFromLedger, "{0} from the ledger"},
    {Message::kProgressRate, "{0}/s"},
    {Message::kProgressLeft, "{0} left"},
    {Message::kProgressSeparator, ", "},
    {Message::kOutageSeparator, "; "},
    {Message::kOutageNextTry,
     "store unreachable for {0}, next try in {1} s"},
    {Message::kOutageTryingAgain, "store unreachable for {0}, trying again"},
    {Message::kGaveUpOnOne,
     "the store was unreachable for {0}; gave up on {1} line without asking "
     "the store for it"},
    {Message::kGaveUpOnMany,
     "the store was unreachable for {0}; gave up on {1} lines without asking "
     "the store for them"},
    {Message::kAnswersFromLedger, "{0} of {1} answers came from the ledger"},
    {Message::kNothingToRetry,
     "nothing to ask again: no lookup in the ledger failed last"},

    {Message::kWorkbookNoTempFile,
     "cannot make a temporary file in {0}: {1}"},
    {Message::kWorkbookNoTempFolder,
     "cannot make a temporary file: Windows names no folder for them"},
    {Message::kWorkbookTempFolderNameLossy,
     "cannot make a temporary file: the name of the folder for them "
     "(%TEMP%) has characters outside the system's code page, and no short "
     "name"},
    {Message::kWorkbookTempNotWritten,
     "cannot write the workbook: a temporary file in {0} could not be "
     "written"},
    {Message::kWorkbookTempNotWrittenWhy,
     "cannot write the workbook: a temporary file in {0} could not be "
     "written: {1}"},
    {Message::kWorkbookOutOfMemory,
     "cannot write the workbook: out of memory"},
    {Message::kWorkbookNoSheet,
     "cannot write the workbook: no sheet named '{0}' can be made"},
    {Message::kWorkbookLibraryFailed,
     "cannot write the workbook: {0}"},
    {Message::kWorkbookNotWritten,
     "cannot write the workbook in {0}: {1}"},
    {Message::kWorkbookNotReadBack,
     "cannot read the workbook back from {0}"},
    {Message::kWorkbookNotWrittenOut,
     "cannot write the workbook out: {0}"},

    {Message::kLedgerCannotOpen, "cannot open ledger \"{0}\": {1}"},
    {Message::kLedgerCannotRecord, "cannot record in ledger \"{0}\": {1}"},
    {Message::kLedgerCannotRead, "cannot read ledger \"{0}\": {1}"},
    {Message::kLedgerNoFileName, "no file name"},
    {Message::kNoSuchFolder, "no such folder"},
    {Message::kPermissionDenied, "permission denied"},
    {Message::kLedgerReadOnlyFileSystem, "read-only file system"},
    {Message::kLedgerInUse, "in use by another program"},
    {Message::kLedgerInvalidFileName, "not a valid file name"},
    {Message::kLedgerIsFolder, "is a folder"},
    {Message::kLedgerNotRegularFile, "not a regular file"},
    {Message::kLedgerLinkToNothing,
     "a symbolic link to a file that does not exist"},
    {Message::kLedgerEmptyFileOfAnotherUser,
     "an empty file of another user, which cannot be made readable by its "
     "owner alone"},
    {Message::kLedgerCannotMakePrivate,
     "cannot make it readable by its owner alone: {0}"},
    {Message::kLedgerSystemError, "{0}"},
    {Message::kWindowsError, "Windows error {0}"},
    {Message::kLedgerNotSqlite, "not an SQLite database"},
    {Message::kLedgerOtherProgram,
     "an SQLite database of another program, not a ledger"},
    {Message::kLedgerNewerVersion,
     "a ledger of a newer version of the program (ledger version {0}, this "
     "one knows version {1})"},
    {Message::kLedgerOldVersion, "a damaged ledger (version {0})"},
    {Message::kLedgerDamaged, "a damaged ledger: {0}"},
    {Message::kLedgerNotUtf8, "a ledger whose text is {0}, not UTF-8"},
    {Message::kLedgerObjectMissing,
     "a ledger whose tables were changed: the {0} {1} is missing"},
    {Message::kLedgerObjectOfOtherKind,
     "a ledger whose tables were changed: {0} is a {1}, not a {2}"},
    {Message::kLedgerObjectChanged,
     "a ledger whose tables were changed: the {0} {1} is not as this program "
     "makes it"},
    {Message::kLedgerObjectForeign,
     "a ledger whose tables were changed: the {0} {1} is not the ledger's"},
    {Message::kLedgerNoWriteAheadLog,
     "cannot turn on write-ahead logging (journal mode {0})"},
    {Message::kDiskFull, "the disk is full"},
    {Message::kLedgerBusy,
     "another program kept the ledger busy for longer than 10 s"},
    {Message::kLedgerOutOfMemory, "out of memory"},
    {Message::kLedgerSqliteSays, "{0}"},
    {Message::kLedgerBadTime,
     "the time \"{0}\" is not of the form YYYY-MM-DDTHH:MM:SSZ"},

    {Message::kServeNotice, "Closing this window (or Ctrl-C) stops the page."},
    {Message::kServePortInUse,
     "cannot listen on 127.0.0.1:{0}: the port is in use (or not allowed); "
     "choose another with --port"},
    {Message::kServeNoRandomness,
     "cannot make an access token: the system gives no randomness"},
    {Message::kServeCannotOpenBrowser,
     "cannot open the page in a browser ({0}); open the address above in one"},
    {Message::kServeTokenNotKept,
     "cannot keep the page's address for the next start in \"{0}\": {1}"},
    {Message::kServeTokenKeepsChanging,
     "cannot keep the page's address for the next start in \"{0}\": it "
     "keeps changing"},
    {Message::kServeNoDataFolderPosix,
     "no folder for the answers: neither XDG_DATA_HOME nor HOME is set (give "
     "--ledger FILE, or --no-ledger)"},
    {Message::kServeNoDataFolderWindows,
     "no folder for the answers: LOCALAPPDATA is not set (give --ledger "
     "FILE, or --no-ledger)"},
    {Message::kServeDataFolderNameLossy,
     "no folder for the answers: the name of the LOCALAPPDATA folder has "
     "characters the system's code page lacks (give --ledger FILE, or "
     "--no-ledger)"},
};

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_ENGLISH_H_
