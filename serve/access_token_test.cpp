/*
 * Tests KeptAccessToken() against files in a fresh temporary folder: a missing file is made, and a
 * file holding a token is kept. A malformed file, one that others may read, or a link is replaced
 * with a new token. Where no file can be written, a token comes back with the system's reason.
 * WritePrivate() gives a file owner-only permissions, so that only its contents decide whether it
 * is kept.
 */
#include "serve/access_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ledger_test_util.h"

namespace orlecta {
namespace {

namespace fs = std::filesystem;

// A well-formed token: 32 lowercase hexadecimal digits.
constexpr char kKept[] = "0123456789abcdef0123456789abcdef";

// Writes `bytes` to `path` readable by its owner alone.
void WritePrivate(const std::string& path, std::string_view bytes) {
  WriteFile(path, bytes);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(KeptAccessTokenTest, NoFileMakesOneThatTheNextStartReads) {
  TempFolder folder;
  const std::string file = folder.File("access-token");
  const std::optional<KeptToken> first = KeptAccessToken(file);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->notKept);
  EXPECT_TRUE(IsAccessToken(first->token)) << first->token;
  EXPECT_EQ(FileBytes(file), first->token + "\n");
#ifndef _WIN32
  // Windows has no such permission bits, so this check runs elsewhere only.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  const std::optional<KeptToken> second = KeptAccessToken(file);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->token, first->token);
  // Nothing left beside it.
  EXPECT_EQ(FolderEntries(folder.path()),
            std::vector<std::string>{"access-token"});
}

TEST(KeptAccessTokenTest, AFileIsKeptOrReplaced) {
  const struct {
    const char* what;
    std::string bytes;
    bool kept;
  } cases[] = {
      {"a token and a line feed", std::string(kKept) + "\n", true},
      {"a token and CR LF (edited in Notepad)", std::string(kKept) + "\r\n",
       true},
      {"a token alone", kKept, true},
      {"empty (a crash while it was written)", "", false},
      {"capital digits", "0123456789ABCDEF0123456789ABCDEF\n", false},
      {"a digit short", std::string(kKept).substr(1) + "\n", false},
      {"a digit more", std::string(kKept) + "0\n", false},
      {"text after it", std::string(kKept) + "\nmore\n", false},
      {"a large file", std::string(4096, 'a'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string file = folder.File("access-token");
    WritePrivate(file, c.bytes);
    const std::optional<KeptToken> token = KeptAccessToken(file);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->notKept);
    EXPECT_TRUE(IsAccessToken(token->token));
    if (c.kept) {
      EXPECT_EQ(token->token, kKept);
      // A kept file is left byte for byte as it was, CR LF included.
      EXPECT_EQ(FileBytes(file), c.bytes);
    } else {
      EXPECT_NE(token->token, kKept);
      EXPECT_EQ(FileBytes(file), token->token + "\n");
    }
  }
}

#ifndef _WIN32
// A token that others could read may be known to them: a new one.
TEST(KeptAccessTokenTest, AFileOthersMayReadIsReplaced) {
  for (const fs::perms others : {fs::perms::group_read, fs::perms::others_read,
                                 fs::perms::others_write}) {
    TempFolder folder;
    const std::string file = folder.File("access-token");
    WritePrivate(file, std::string(kKept) + "\n");
    // One permission bit at a time is added for others, so each bit on its own is enough to cause
    // a replacement.
    fs::permissions(file, others, fs::perm_options::add);
    const std::optional<KeptToken> token = KeptAccessToken(file);
    ASSERT_TRUE(token);
    EXPECT_NE(token->token, kKept);
    EXPECT_EQ(FileBytes(file), token->token + "\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(KeptAccessTokenTest, ALinkIsNotFollowed) {
  TempFolder folder;
  const std::string elsewhere = folder.File("elsewhere");
  WritePrivate(elsewhere, std::string(kKept) + "\n");
  const std::string file = folder.File("access-token");
  // The link leads to a private file with a valid token. The link itself is replaced by a plain
  // file, and its target keeps the old token.
  fs::create_symlink(elsewhere, file);
  const std::optional<KeptToken> token = KeptAccessToken(file);
  ASSERT_TRUE(token);
  EXPECT_NE(token->token, kKept);
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(FileBytes(file), token->token + "\n");
  EXPECT_EQ(FileBytes(elsewhere), std::string(kKept) + "\n");
}
#endif

// Where no file can be kept, the start goes on with a token of its own and
// a line that says why.
TEST(KeptAccessTokenTest, NowhereToKeepItGivesATokenAndWhy) {
  TempFolder folder;
  fs::create_directory(folder.File("a-folder"));
  for (const std::string& file :
       {folder.File("a-folder"), folder.File("missing") + "/access-token"}) {
    SCOPED_TRACE(file);
    const std::optional<KeptToken> token = KeptAccessToken(file);
    ASSERT_TRUE(token);
    EXPECT_TRUE(IsAccessToken(token->token));
    ASSERT_TRUE(token->notKept);
    // The system's words for it.
    EXPECT_FALSE(token->notKept->empty());
  }
  // The failed attempt leaves the folder in place and empty.
  EXPECT_TRUE(fs::is_directory(folder.File("a-folder")));
  EXPECT_TRUE(fs::is_empty(folder.File("a-folder")));
}

}  // namespace
}  // namespace orlecta
