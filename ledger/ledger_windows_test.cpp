// The ledger's tests of the Windows build: a file name in the ANSI code
// page, as the C runtime gives the command line.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/ledger.h"
#include "tests/support/ledger_test_util.h"

namespace orlecta {
namespace {

using ::testing::ElementsAre;

// The names in `folder` as Windows has them, in UTF-16.
std::vector<std::wstring> WideFolderEntries(const std::string& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  std::string pattern = folder + "\\*";
  std::wstring widePattern(pattern.begin(), pattern.end());  // ASCII
  HANDLE search = FindFirstFileW(widePattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// "账本.db" in code page 936, as the C runtime of a Chinese Windows gives
// it: the ledger's file is named 账本.db, not its bytes taken for another
// code page or for UTF-8.
TEST(LedgerWindowsTest, ChineseFileNameInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 936u)
      << "needs the ANSI code page 936: under Wine, a zh_CN locale "
         "(LANG=zh_CN.UTF-8, as ctest sets it)";
  TempFolder folder;
  std::string path = folder.path() + "\\\xd5\xcb\xb1\xbe.db";
  {
    auto ledger = OpenLedger(path);
    ASSERT_TRUE(ledger);
    EXPECT_FALSE(ledger->Record(
        MakeRecord("860000000000001", RecordStatus::kAnswered)));
  }
  {
    auto ledger = OpenLedger(path);
    ASSERT_TRUE(ledger);
    EXPECT_TRUE(ledger->Known("860000000000001"));
  }
  EXPECT_THAT(WideFolderEntries(folder.path()),
              ElementsAre(std::wstring(L"\u8d26\u672c.db")));
}

}  // namespace
}  // namespace orlecta
