// A program of the ledger's POSIX tests (ledger_posix_test.cpp), for what a
// test must do in a process of its own: as another user, in a mount
// namespace with a small file system, or beside another process.
//
//   ledger_test_helper open FILE
//       opens the ledger; prints "opened", or the refusal and exits with 2
//   ledger_test_helper record FILE TAG THREADS EACH
//       records EACH records from each of THREADS threads, IMEIs
//       "TAG-thread-i"; exits with 1 when a record failed
//   ledger_test_helper fill FILE COPY_FOLDER
//       records "0", "1", ... until a record fails; prints "committed N"
//       and the failure; then, with the ledger closed, copies FILE and its
//       -wal file into COPY_FOLDER; exits with 1 when no record failed

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ledger/ledger.h"
#include "messages/ledger_words.h"

namespace orlecta {
namespace {

std::unique_ptr<Ledger> Open(const std::string& file) {
  auto opened = Ledger::Open(file);
  if (auto* error = std::get_if<LedgerError>(&opened)) {
    std::cout << LedgerErrorText(*error, Language::kEnglish) << "\n";
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<Ledger>>(opened));
}

LedgerRecord Answered(std::string imei) {
  LedgerRecord record;
  record.imei = std::move(imei);
  record.answeredAt = LedgerTime(std::chrono::system_clock::now());
  record.status = RecordStatus::kAnswered;
  record.model = std::string(200, 'm');
  record.activated = "2024-03-01";
  record.httpStatus = 200;
  return record;
}

int RecordFromThreads(Ledger& ledger, const std::string& tag, int threads,
                      int each) {
  std::atomic<int> failures = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        std::string imei =
            tag + "-" + std::to_string(t) + "-" + std::to_string(i);
        if (auto error = ledger.Record(Answered(imei))) {
          std::cerr << LedgerErrorText(*error, Language::kEnglish) << "\n";
          ++failures;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return failures == 0 ? 0 : 1;
}

int Fill(const std::string& file, const std::string& copyFolder) {
  int committed = 0;
  bool failed = false;
  {
    auto ledger = Open(file);
    if (!ledger) return 2;
    while (!failed && committed < 100000) {
      if (auto error = ledger->Record(Answered(std::to_string(committed)))) {
        std::cout << "committed " << committed << "\n" << LedgerErrorText(*error, Language::kEnglish) << "\n";
        failed = true;
      } else {
        ++committed;
      }
    }
  }
  namespace fs = std::filesystem;
  for (const std::string& name : {file, file + "-wal"}) {
    if (fs::exists(name)) {
      fs::copy_file(name, fs::path(copyFolder) / fs::path(name).filename());
    }
  }
  return failed ? 0 : 1;
}

int Main(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "open") {
    auto ledger = Open(args[1]);
    if (!ledger) return 2;
    std::cout << "opened\n";
    return 0;
  }
  if (args.size() == 5 && args[0] == "record") {
    auto ledger = Open(args[1]);
    if (!ledger) return 2;
    return RecordFromThreads(*ledger, args[2], std::stoi(args[3]),
                             std::stoi(args[4]));
  }
  if (args.size() == 3 && args[0] == "fill") return Fill(args[1], args[2]);
  std::cerr << "usage: ledger_test_helper open|record|fill ...\n";
  return 64;
}

}  // namespace
}  // namespace orlecta

int main(int argc, char** argv) {
  return orlecta::Main(std::vector<std::string>(argv + 1, argv + argc));
}
