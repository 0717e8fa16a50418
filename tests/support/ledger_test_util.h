#ifndef ORLECTA_TESTS_SUPPORT_LEDGER_TEST_UTIL_H_
#define ORLECTA_TESTS_SUPPORT_LEDGER_TEST_UTIL_H_

// What the ledger's tests share: a folder of their own, records, and looks
// at the files a ledger leaves.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/ledger.h"

namespace orlecta {

// TempFolder
//
// A new folder under the system's temporary folder, removed with all it
// holds when it goes.
//
// Example:
//   TempFolder folder;
//   auto ledger = OpenLedger(folder.File("ledger.db"));
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// A record of `imei` answered now with `status` and `model` (the other
// fields filled as the program fills them).
LedgerRecord MakeRecord(std::string imei, RecordStatus status,
                        std::string model = "");

// `error` in English words, as the program says it.
std::string ErrorText(const LedgerError& error);

// The ledger in `path`, or null after a test failure that says why.
std::unique_ptr<Ledger> OpenLedger(const std::string& path);

// Every record History() gives, of `imeis` or of all.
std::vector<LedgerRecord> HistoryOf(const Ledger& ledger,
                                    const std::vector<std::string>& imeis = {});

// The bytes of the file at `path` (empty when there is none).
std::string FileBytes(const std::string& path);

// Writes `bytes` to the file at `path`, replacing what it held.
void WriteFile(const std::string& path, std::string_view bytes);

// The names in `folder`, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace orlecta

#endif  // ORLECTA_TESTS_SUPPORT_LEDGER_TEST_UTIL_H_
