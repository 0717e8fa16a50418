#ifndef ORLECTA_MESSAGES_LEDGER_WORDS_H_
#define ORLECTA_MESSAGES_LEDGER_WORDS_H_

#include <string>

#include "ledger/ledger_error.h"
#include "messages/language.h"

namespace orlecta {

// LedgerErrorText()
//
// `error` in words of `language` (by default the user's), in UTF-8, on one
// line: what could not be done with which file, and why. The file's name,
// as it was given on the command line, is put in in UTF-8
// (ArgumentToUtf8()).
//
// Example:
//   LedgerErrorText({LedgerAction::kOpen, "x.db",
//                    {LedgerProblem::kNotSqlite, {}}},
//                   Language::kEnglish)
//     // "cannot open ledger \"x.db\": not an SQLite database"
std::string LedgerErrorText(const LedgerError& error,
                            Language language = UserLanguage());

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_LEDGER_WORDS_H_
