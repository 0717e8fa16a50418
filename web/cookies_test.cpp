/*
 * Drives the cookie text functions with tables that pin down spacing, letter case, empty items,
 * "=deleted" handling and repeat removal. For MergeCookies, it checks both arguments the function
 * rewrites.
 */
#include "web/cookies.h"

#include <gtest/gtest.h>

#include <string>

namespace orlecta {
namespace {

TEST(MergeCookiesTest, MergesRepliedCookiesIntoSentOnes) {
  struct Case {
    std::string_view oldCookies, newCookies, expected, newWithoutSpaces;
  };
  // In "SID=1" + "sid=2" both stay, since names compare with case. In "flag; a=1" + "flag=2", an
  // item without "=" is named by its whole text, so "flag=2" replaces it.
  const Case cases[] = {
      {"a=1; b=2", "b=3", "b=3; a=1", "b=3"},
      {"a=1; sid=x", "sid=deleted", "a=1", "sid=deleted"},
      {"sid=deleted; a=1", "", "a=1", ""},
      {"", "", "", ""},
      {"a = 1;  b=2 ;", "", "a=1; b=2", ""},
      {"a=1; a=2", "", "a=1", ""},
      {"", "a=1; a=2", "a=1; a=2", "a=1;a=2"},
      {"", "a=1; a=1", "a=1", "a=1;a=1"},
      {"SID=1", "sid=2", "sid=2; SID=1", "sid=2"},
      {"flag; a=1", "flag=2", "flag=2; a=1", "flag=2"},
      {"a=1;;b=2", "", "a=1; ; b=2", ""},
      {"a=DELETED", "", "a=DELETED", ""},
      {"b=2", " x = deleted ; c=3", "c=3; b=2", "x=deleted;c=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oldCookies) + " + " + std::string(c.newCookies));
    Text oldCookies(c.oldCookies);
    Text newCookies(c.newCookies);
    EXPECT_EQ(MergeCookies(oldCookies, newCookies), c.expected);
    EXPECT_EQ(oldCookies, c.expected);
    EXPECT_EQ(newCookies, c.newWithoutSpaces);
  }
}

TEST(CollectCookiesTest, TakesFirstPairOfEachSetCookieLine) {
  struct Case {
    std::string_view headers, expected;
  };
  // The "X-Set-Cookie-Note" cases show that a line is picked when it contains the name anywhere,
  // not only when it starts with it.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n",
       "a=1; b=2"},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", ""},
      {"", ""},
      // The last line needs no line end.
      {"Set-Cookie:  sid=x ", "sid=x"},
      // A line without "Set-Cookie:" but holding the name: without a ";" the
      // whole line, trimmed; with one, nothing.
      {"X-Set-Cookie-Note: n", "X-Set-Cookie-Note: n"},
      {"X-Set-Cookie-Note: n; m", ""},
      // A blank value still takes its place between the separators.
      {"Set-Cookie: a=1\r\nSet-Cookie:\r\nSet-Cookie: c=3", "a=1; ; c=3"},
      // Only "Set-Cookie" spelled this way picks a line.
      {"set-cookie: a=1\r\nSet-Cookie: b=2", "b=2"},
      // Line ends are CRLF: a bare LF stays inside the line, and every
      // "Set-Cookie:" of it goes.
      {"Set-Cookie: a=1\nSet-Cookie: b=2", "a=1\n b=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.headers));
    EXPECT_EQ(CollectCookies(c.headers), c.expected);
  }
}

TEST(CookieNameTest, TakesTextBeforeFirstEquals) {
  struct Case {
    std::string_view item, expected;
  };
  // "=x" has an empty name, and an item without "=" is all name, trimmed.
  const Case cases[] = {
      {" sid =x", "sid"}, {"flag", "flag"}, {" flag ", "flag"},
      {"a=b=c", "a"},     {"=x", ""},       {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item));
    EXPECT_EQ(CookieName(c.item), c.expected);
  }
}

TEST(HasCookieNamedTest, ComparesNamesWithCase) {
  // " b " has no "=", so its name is "b". "=z" supplies the empty name, so an empty name is found
  // here but not in an empty array.
  const TextArray items = {"a=1", " b ", "=z"};
  EXPECT_TRUE(HasCookieNamed(items, "a"));
  EXPECT_TRUE(HasCookieNamed(items, "b"));
  EXPECT_TRUE(HasCookieNamed(items, ""));
  EXPECT_FALSE(HasCookieNamed(items, "A"));
  EXPECT_FALSE(HasCookieNamed(items, "a=1"));
  EXPECT_FALSE(HasCookieNamed(TextArray(), ""));
}

TEST(RemoveDuplicateItemsTest, KeepsFirstOccurrences) {
  struct Case {
    std::string_view text, separator, expected;
  };
  // Comparison is exact, so "A" is not a repeat of "a". An empty item is kept once like any other:
  // "a;;b;;" gives "a;;b".
  const Case cases[] = {
      {"a; b; a", "; ", "a; b"},
      {"a; b; A", "; ", "a; b; A"},
      {"a,a,", ",", "a"},
      {"a;;b;;", ";", "a;;b"},
      {"", "; ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(RemoveDuplicateItems(c.text, c.separator), c.expected);
  }
}

TEST(TextArrayFindTest, GivesFirstEqualMember) {
  // The repeated "a" shows that the first match wins; an empty value matches the empty member at
  // 4.
  const TextArray items = {"a", "b", "a", ""};
  EXPECT_EQ(TextArrayFind(items, "a"), 1);
  EXPECT_EQ(TextArrayFind(items, "b"), 2);
  EXPECT_EQ(TextArrayFind(items, ""), 4);
  EXPECT_EQ(TextArrayFind(items, "A"), -1);
  EXPECT_EQ(TextArrayFind(TextArray(), "a"), -1);
}

}  // namespace
}  // namespace orlecta
