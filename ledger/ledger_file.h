#ifndef ORLECTA_LEDGER_LEDGER_FILE_H_
#define ORLECTA_LEDGER_LEDGER_FILE_H_

// The ledger's file as the system sees it, before SQLite is let near it.
// One implementation per platform: ledger_file_posix.cpp (the name's bytes
// as given) and ledger_file_windows.cpp (the name in the ANSI code page).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ledger/ledger_error.h"

namespace orlecta {

// The first bytes of a file, which hold an SQLite database's header.
inline constexpr std::size_t kSqliteHeaderSize = 100;

// LedgerFileLook
//
// What ProbeLedgerFile() found: the file's size and its first bytes (up to
// kSqliteHeaderSize).
struct LedgerFileLook {
  std::uint64_t size = 0;
  std::string header;
};

// ProbeLedgerFile()
//
// Looks at the file named `fileName` (as given on the command line): makes
// it, empty, when it is missing (on POSIX with mode 0600, as it will hold
// IMEIs); else opens it for reading and writing, which writes nothing, and
// reads its first bytes; on POSIX an existing empty file, which is to
// become a new ledger, is given mode 0600 too. A symbolic link is followed
// to an existing file, never to make one. Gives the reason when the
// file cannot be a ledger for what the system says of it:
// a folder, a folder on the path that does not exist, a file that may not
// be written, a symbolic link to a file that does not exist, an empty file
// of another user (POSIX).
//
// Example:
//   auto look = ProbeLedgerFile("ledger.db");
//   if (auto* reason = std::get_if<LedgerReason>(&look)) ...;  // kIsFolder
std::variant<LedgerFileLook, LedgerReason> ProbeLedgerFile(
    std::string_view fileName);

// SqliteFileName()
//
// The name SQLite's file layer takes for `fileName`: UTF-8 on Windows
// (converted from the ANSI code page), the bytes as given elsewhere.
std::string SqliteFileName(std::string_view fileName);

}  // namespace orlecta

#endif  // ORLECTA_LEDGER_LEDGER_FILE_H_
