/*
 * Provides helpers for the ledger tests. A temporary folder has a random unique name and is
 * removed with its contents when the object is destroyed. A record is filled the way the program
 * fills one. Wrappers turn Ledger's variant and error results into values or non-fatal GoogleTest
 * failures. Byte-level file helpers let tests read, overwrite and list the files a ledger leaves
 * in its folder.
 */
#include "tests/support/ledger_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <variant>

#include "messages/ledger_words.h"

namespace orlecta {

namespace fs = std::filesystem;

// Tries random names of up to nine digits until create_directory() makes a new folder; it returns
// false when the name already exists.
TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  fs::path folder;
  do {
    folder = fs::temp_directory_path() /
             ("orlecta-ledger-" + std::to_string(random() % 1000000000));
  } while (!fs::create_directory(folder));
  path_ = folder.string();
}

// Errors go into an error_code that is never read, so the destructor does not throw.
TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempFolder::File(std::string_view name) const {
  return (fs::path(path_) / fs::path(std::string(name))).string();
}

LedgerRecord MakeRecord(std::string imei, RecordStatus status,
                        std::string model) {
  LedgerRecord record;
  record.imei = std::move(imei);
  record.answeredAt = LedgerTime(std::chrono::system_clock::now());
  record.status = status;
  record.model = std::move(model);
  // Validity comes from the length alone: exactly 15 characters.
  record.imeiValid = record.imei.size() == 15;
  // Only answered records get an activation date; shownActivated below copies whatever `activated`
  // then holds.
  if (status == RecordStatus::kAnswered) record.activated = "2024-03-01";
  // Code page 936 bytes, a NUL among them: kept as they are.
  record.shownModel = record.model + std::string("\xD0\xA1\0", 3);
  record.shownActivated = record.activated;
  // Only failed records get the error text and 503; every other status gets 200.
  if (status == RecordStatus::kFailed) {
    record.error = "http 503";
    record.httpStatus = 503;
  } else {
    record.httpStatus = 200;
  }
  return record;
}

std::string ErrorText(const LedgerError& error) {
  return LedgerErrorText(error, Language::kEnglish);
}

// On a LedgerError, this records a non-fatal failure with the English text and returns null, so
// the test keeps running and must check the pointer.
std::unique_ptr<Ledger> OpenLedger(const std::string& path) {
  auto opened = Ledger::Open(path);
  if (auto* error = std::get_if<LedgerError>(&opened)) {
    ADD_FAILURE() << ErrorText(*error);
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<Ledger>>(opened));
}

// Copies each record the callback receives, in the order History() gives them; on an error, the
// records gathered so far are still returned.
std::vector<LedgerRecord> HistoryOf(const Ledger& ledger,
                                    const std::vector<std::string>& imeis) {
  std::vector<LedgerRecord> records;
  auto error = ledger.History(
      imeis, [&](const LedgerRecord& record) { records.push_back(record); });
  // GoogleTest evaluates the streamed message only when the expectation fails, so *error is read
  // only when an error is set.
  EXPECT_FALSE(error) << ErrorText(*error);
  return records;
}

std::string FileBytes(const std::string& path) {
  // Anything that is not a regular file, a missing one included, reads as empty.
  if (!fs::is_regular_file(path)) return {};
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no set order, so the names are sorted to make comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orlecta
