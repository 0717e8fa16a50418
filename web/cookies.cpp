/*
 * Builds and merges Cookie header text. CollectCookies pulls the first pair of each Set-Cookie
 * header line. MergeCookies folds such pairs into the cookies already sent, matching items by name
 * through CookieName and HasCookieNamed and removing exact repeats through RemoveDuplicateItems
 * and TextArrayFind. Arrays are walked with 1-based indices.
 */
#include "web/cookies.h"

#include <optional>

#include "text/text_between.h"

namespace orlecta {
namespace {

constexpr std::string_view kDeletedSuffix = "=deleted";
constexpr std::string_view kOutputSeparator = "; ";

}  // namespace

Text MergeCookies(Text& oldCookies, Text& newCookies) {
  // Spaces come out before splitting, so " x = deleted " becomes name x and the suffix test below
  // matches. The stripped text is written back to both arguments.
  oldCookies = TextStripSpaces(oldCookies);
  newCookies = TextStripSpaces(newCookies);

  const TextArray oldItems = TextSplit(oldCookies, ";");
  TextArray merged = TextSplit(newCookies, ";");
  // New items win over old ones of the same name; of several old items
  // with one name the first wins, since the test runs on the growing list.
  const int32_t oldCount = TextArrayCount(oldItems);
  for (int32_t i = 1; i <= oldCount; ++i) {
    const Text& item = TextArrayItem(oldItems, i);
    if (!HasCookieNamed(merged, CookieName(item))) {
      TextArrayAppend(merged, item);
    }
  }

  Text joined;
  for (const Text& item : merged) {
    // Deleted items are filtered only here, after merging, so "sid=deleted" from the reply still
    // hides an old "sid=x" before vanishing itself. The match is case-sensitive, so "a=DELETED"
    // stays.
    if (TextRight(item, 8) != kDeletedSuffix) {
      joined.append(item).append(kOutputSeparator);
    }
  }
  joined = TextLeft(joined, TextLength(joined) - 2);
  // Only identical items collapse: two copies of "a=1" become one, but "a=1" and "a=2" both stay.
  oldCookies = RemoveDuplicateItems(joined, kOutputSeparator);
  return oldCookies;
}

Text CollectCookies(std::string_view headers) {
  Text cookies;
  for (const Text& line : TextSplit(headers, "\r\n")) {
    if (TextFind(line, "Set-Cookie") == -1) continue;
    Text cookie;
    if (TextFind(line, ";") != -1) {
      // The first pair only, without the attributes that follow it.
      cookie = TextTrim(TextBetween(line, "Set-Cookie:", ";"));
    } else {
      // As the tests show, every "Set-Cookie:" in the line goes, in any letter case, so a bare LF
      // joining two headers leaves "a=1\n b=2".
      cookie = TextTrim(TextReplace(line, "Set-Cookie:", "", 1, std::nullopt,
                                    /*ignoreCase=*/true));
    }
    cookies += cookie;
    cookies += "; ";
  }
  return TextLeft(cookies, TextLength(cookies) - 2);
}

Text CookieName(std::string_view item) {
  const int32_t equals = TextFind(item, "=");
  if (equals == -1) return TextTrim(item);
  // TextFind gives a 1-based position, so equals - 1 counts the characters before "=". For
  // "a=b=c", 2 - 1 = 1 keeps "a".
  return TextTrim(TextLeft(item, equals - 1));
}

bool HasCookieNamed(const TextArray& items, std::string_view name) {
  const int32_t count = TextArrayCount(items);
  for (int32_t i = 1; i <= count; ++i) {
    if (TextCompare(CookieName(TextArrayItem(items, i)), name) == 0) {
      return true;
    }
  }
  return false;
}

Text RemoveDuplicateItems(std::string_view text, std::string_view separator) {
  TextArray seen;
  Text joined;
  for (const Text& part : TextSplit(text, separator)) {
    if (TextArrayFind(seen, part) == -1) {
      TextArrayAppend(seen, part);
      joined.append(part).append(separator);
    }
  }
  return TextLeft(joined, TextLength(joined) - TextLength(separator));
}

int32_t TextArrayFind(const TextArray& items, std::string_view value) {
  const int32_t count = TextArrayCount(items);
  for (int32_t i = 1; i <= count; ++i) {
    if (TextCompare(TextArrayItem(items, i), value) == 0) return i;
  }
  return -1;
}

}  // namespace orlecta
