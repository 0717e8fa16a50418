// The ledger's tests that need POSIX: file modes, another user, a mount
// namespace with a full file system, two processes at once. Some need root
// (the test program's own user otherwise stands in where it can).

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ledger/ledger.h"
#include "tests/support/ledger_test_util.h"

namespace orlecta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kSkipped = 77;

// The nobody user and group of Debian.
constexpr uid_t kNobody = 65534;

// The ledger test helper (ledger_test_helper.cpp) in a process of its own;
// `inChild` runs in the new process before the helper starts (it may only
// make system calls) and ends it with kSkipped when it returns false.
class HelperProcess {
 public:
  HelperProcess(std::vector<std::string> args,
                const std::function<bool()>& inChild = {}) {
    args.insert(args.begin(), ORLECTA_LEDGER_TEST_HELPER);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Opened here, so that a child that drops to another user can still
    // start it when the build folder is out of that user's reach (a
    // clone under /root).
    const int program = open(argv[0], O_RDONLY | O_CLOEXEC);
    if (program < 0) return;
    int fds[2];
    if (pipe(fds) != 0) {
      close(program);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      if (inChild && !inChild()) _exit(kSkipped);
      fexecve(program, argv.data(), environ);
      _exit(127);
    }
    close(program);
    close(fds[1]);
    output_ = fds[0];
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Waits for the helper to end: its exit code (-1 when it did not exit)
  // and what it printed.
  std::pair<int, std::string> Wait() {
    std::string printed;
    char buffer[4096];
    ssize_t n;
    while ((n = read(output_, buffer, sizeof buffer)) > 0) {
      printed.append(buffer, static_cast<std::size_t>(n));
    }
    close(output_);
    int status = 0;
    waitpid(pid_, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

bool DropToNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
         setuid(kNobody) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat status{};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(LedgerPosixTest, NewLedgerIsReadableByItsOwnerAlone) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  mode_t mask = umask(022);
  auto ledger = OpenLedger(path);
  umask(mask);
  ASSERT_TRUE(ledger);
  ASSERT_FALSE(ledger->Record(MakeRecord("860000000000001",
                                         RecordStatus::kAnswered)));
  // The write-ahead log and the shared memory file, which hold records
  // too, take the ledger's mode.
  EXPECT_THAT(FolderEntries(folder.path()),
              ElementsAre("ledger.db", "ledger.db-shm", "ledger.db-wal"));
  for (const char* name : {"ledger.db", "ledger.db-shm", "ledger.db-wal"}) {
    EXPECT_EQ(ModeOf(folder.File(name)), 0600u) << name;
  }
}

// An existing empty file becomes a new ledger readable by its owner alone,
// whatever its mode was, and so do the -wal and -shm files: named as it
// is, or through a symbolic link (which stays a link, to a ledger). A
// ledger that is not new keeps the mode its owner gave it.
struct ExistingFileCase {
  const char* name;
  bool throughALink;
  bool alreadyALedger;
  mode_t mode;      // the file's mode before
  mode_t expected;  // and after
};

class ExistingFileModeTest : public ::testing::TestWithParam<ExistingFileCase> {};

TEST_P(ExistingFileModeTest, NewLedgerIsReadableByItsOwnerAlone) {
  const ExistingFileCase& test = GetParam();
  TempFolder folder;
  std::string file = folder.File("kept.db");
  if (test.alreadyALedger) {
    ASSERT_TRUE(OpenLedger(file));
  } else {
    WriteFile(file, "");
  }
  ASSERT_EQ(chmod(file.c_str(), test.mode), 0);
  std::string path = file;
  if (test.throughALink) {
    path = folder.File("ledger.db");
    ASSERT_EQ(symlink("kept.db", path.c_str()), 0);
  }
  auto ledger = OpenLedger(path);
  ASSERT_TRUE(ledger);
  ASSERT_FALSE(ledger->Record(MakeRecord("860000000000001",
                                         RecordStatus::kAnswered)));
  for (const char* name : {"kept.db", "kept.db-shm", "kept.db-wal"}) {
    EXPECT_EQ(ModeOf(folder.File(name)), test.expected) << name;
  }
  if (test.throughALink) {
    struct stat status{};
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExistingFileModeTest,
    ::testing::Values(
        ExistingFileCase{"EmptyFile", false, false, 0644, 0600},
        ExistingFileCase{"EmptyFileReadableByAll", false, false, 0666, 0600},
        ExistingFileCase{"LinkToAnEmptyFile", true, false, 0644, 0600},
        ExistingFileCase{"LedgerSharedWithItsGroup", false, true, 0640, 0640},
        ExistingFileCase{"LinkToALedger", true, true, 0600, 0600}),
    [](const auto& info) { return info.param.name; });

// A symbolic link to a file that does not exist is refused, in words that
// say so, and nothing is made, neither the link's target nor anything
// beside the link: a link in a shared folder cannot make the program
// create a file elsewhere.
TEST(LedgerPosixTest, RefusesALinkToAFileThatDoesNotExist) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  ASSERT_EQ(symlink("missing.db", path.c_str()), 0);
  std::vector<std::string> entries = FolderEntries(folder.path());
  auto opened = Ledger::Open(path);
  ASSERT_TRUE(std::holds_alternative<LedgerError>(opened));
  EXPECT_EQ(ErrorText(std::get<LedgerError>(opened)),
            "cannot open ledger \"" + path +
                "\": a symbolic link to a file that does not exist");
  EXPECT_EQ(FolderEntries(folder.path()), entries);
}

// An empty file of another user that this one may write (mode 0666) could
// not be made readable by its owner alone: refused, and left as it was,
// rather than the IMEIs recorded where that user reads them.
TEST(LedgerPosixTest, RefusesAnEmptyFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a file of another user";
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  WriteFile(path, "");
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  std::vector<std::string> entries = FolderEntries(folder.path());
  auto [exitCode, printed] = HelperProcess({"open", path}, DropToNobody).Wait();
  chmod(folder.path().c_str(), 0755);
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(printed, "cannot open ledger \"" + path +
                         "\": an empty file of another user, which cannot be "
                         "made readable by its owner alone\n");
  EXPECT_EQ(FileBytes(path), "");
  EXPECT_EQ(ModeOf(path), 0666u);
  EXPECT_EQ(FolderEntries(folder.path()), entries);
}

// A file of its owner's that others may not write, and a folder in which
// they may not make one: refused for them, and left as it was. As root the
// helper runs as nobody; as anyone else, as that user with the write
// permissions taken away.
struct UnwritableCase {
  const char* name;
  bool fileExists;
};

class UnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableTest, IsRefused) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  if (GetParam().fileExists) {
    OpenLedger(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  std::string before = FileBytes(path);
  ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
  std::vector<std::string> entries = FolderEntries(folder.path());

  auto [exitCode, printed] =
      HelperProcess({"open", path}, [] {
        return geteuid() != 0 || DropToNobody();
      }).Wait();
  chmod(folder.path().c_str(), 0755);
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(printed,
            "cannot open ledger \"" + path + "\": permission denied\n");
  EXPECT_TRUE(FileBytes(path) == before);
  EXPECT_EQ(FolderEntries(folder.path()), entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableTest,
                         ::testing::Values(UnwritableCase{"ReadOnlyFile", true},
                                           UnwritableCase{"ReadOnlyFolder",
                                                          false}),
                         [](const auto& info) { return info.param.name; });

// Two programs start on a new ledger at the same moment and record from
// four threads each: both make it, neither fails or waits out its busy
// timeout, and every record of both is there, in each thread's order.
TEST(LedgerPosixTest, TwoProcessesRecordIntoOneLedger) {
  TempFolder folder;
  std::string path = folder.File("ledger.db");
  HelperProcess first({"record", path, "p", "4", "150"});
  HelperProcess second({"record", path, "q", "4", "150"});
  auto [firstExit, firstPrinted] = first.Wait();
  auto [secondExit, secondPrinted] = second.Wait();
  EXPECT_EQ(firstExit, 0) << firstPrinted;
  EXPECT_EQ(secondExit, 0) << secondPrinted;

  auto ledger = OpenLedger(path);
  ASSERT_TRUE(ledger);
  std::vector<LedgerRecord> history = HistoryOf(*ledger);
  EXPECT_EQ(history.size(), 2u * 4u * 150u);
  std::map<std::string, int> next;  // by process and thread
  std::map<char, std::int64_t> runOf;
  for (const LedgerRecord& record : history) {
    std::string thread = record.imei.substr(0, record.imei.rfind('-'));
    EXPECT_EQ(record.imei, thread + "-" + std::to_string(next[thread]++));
    auto [run, added] = runOf.emplace(record.imei[0], record.run);
    EXPECT_EQ(run->second, record.run) << record.imei;
  }
  EXPECT_EQ(runOf.size(), 2u);
  EXPECT_NE(runOf['p'], runOf['q']);
}

// The ledger on a file system that fills up: the failure is reported, and
// every record committed before it is in the files left (read from a copy,
// as the file system goes with its mount namespace).
TEST(LedgerPosixTest, FullDiskFailsTheRecordAndKeepsTheOthers) {
  TempFolder folder;
  std::string small = folder.File("small");
  std::string copies = folder.File("copies");
  std::filesystem::create_directory(small);
  std::filesystem::create_directory(copies);
  std::string path = small + "/ledger.db";
  auto [exitCode, printed] =
      HelperProcess({"fill", path, copies}, [&] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ==
                   0 &&
               mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") == 0;
      }).Wait();
  if (exitCode == kSkipped) {
    GTEST_SKIP() << "needs root: a mount namespace with a tmpfs of its own";
  }
  ASSERT_EQ(exitCode, 0) << printed;
  int committed = -1;
  std::string failure;
  std::istringstream lines(printed);
  std::string first;
  std::getline(lines, first);
  std::getline(lines, failure);
  ASSERT_EQ(std::sscanf(first.c_str(), "committed %d", &committed), 1)
      << printed;
  EXPECT_GT(committed, 0);
  EXPECT_EQ(failure,
            "cannot record in ledger \"" + path + "\": the disk is full");

  auto ledger = OpenLedger(copies + "/ledger.db");
  ASSERT_TRUE(ledger);
  std::vector<LedgerRecord> history = HistoryOf(*ledger);
  ASSERT_EQ(history.size(), static_cast<std::size_t>(committed));
  for (int i = 0; i < committed; ++i) {
    EXPECT_EQ(history[static_cast<std::size_t>(i)].imei, std::to_string(i));
  }
}

// Names the file system takes as they are, given relative to the current
// folder: a Chinese one (the bytes as given, UTF-8 here) and two that
// SQLite would take for something else than a file.
class FileNameTest : public ::testing::TestWithParam<const char*> {};

// The current folder changed for a scope.
class InFolder {
 public:
  explicit InFolder(const std::string& folder)
      : was_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(was_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path was_;
};

TEST_P(FileNameTest, NamesTheLedgersFile) {
  TempFolder folder;
  std::string name = GetParam();
  {
    InFolder in(folder.path());
    {
      auto ledger = OpenLedger(name);
      ASSERT_TRUE(ledger);
      EXPECT_FALSE(ledger->Record(
          MakeRecord("860000000000001", RecordStatus::kAnswered)));
    }
    auto ledger = OpenLedger(name);
    ASSERT_TRUE(ledger);
    EXPECT_TRUE(ledger->Known("860000000000001"));
  }
  EXPECT_THAT(FolderEntries(folder.path()), ElementsAre(name));
  EXPECT_GT(FileBytes(folder.File(name)).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameTest,
                         ::testing::Values("\xe8\xb4\xa6\xe6\x9c\xac.db",
                                           ":memory:", "file:ledger.db"));

}  // namespace
}  // namespace orlecta
