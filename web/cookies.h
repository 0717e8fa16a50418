#ifndef ORLECTA_WEB_COOKIES_H_
#define ORLECTA_WEB_COOKIES_H_

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace orlecta {

// MergeCookies()
//
// Folds the cookies a reply set (`newCookies`) into those that were sent
// (`oldCookies`): new items first, then old items whose names the new text
// does not use; items ending in "=deleted" and exact repeats are dropped.
// Both arguments are rewritten: `oldCookies` ends holding the result,
// `newCookies` its own text without spaces.
//
// Example:
//   Text old = "a=1; b=2", fresh = "b=3";
//   EXPECT_EQ(MergeCookies(old, fresh), "b=3; a=1");
Text MergeCookies(Text& oldCookies, Text& newCookies);

// CollectCookies()
//
// The cookies a reply sets, from its header text (`headers`, lines separated
// by CRLF): for each line holding "Set-Cookie", the first pair after
// "Set-Cookie:" without the attributes behind its ";", trimmed, all joined
// by "; ". Lines are picked by "Set-Cookie" spelled as here: the caller
// rewrites every spelling of the name to this one first.
//
// Example:
//   EXPECT_EQ(CollectCookies("HTTP/1.1 200 OK\r\n"
//                            "Set-Cookie: a=1; Path=/\r\n"
//                            "Set-Cookie: b=2\r\n"),
//             "a=1; b=2");
Text CollectCookies(std::string_view headers);

// CookieName()
//
// The name of one cookie item: the text before its first "=", trimmed.
//
// Example:
//   EXPECT_EQ(CookieName(" sid =x"), "sid");
//   EXPECT_EQ(CookieName("flag"), "flag");
Text CookieName(std::string_view item);

// HasCookieNamed()
//
// Whether some member of `items` has the cookie name `name`.
bool HasCookieNamed(const TextArray& items, std::string_view name);

// RemoveDuplicateItems()
//
// `text` split at `separator`, each item kept at its first occurrence only,
// joined again with `separator`.
//
// Example:
//   EXPECT_EQ(RemoveDuplicateItems("a; b; a", "; "), "a; b");
Text RemoveDuplicateItems(std::string_view text, std::string_view separator);

// TextArrayFind()
//
// The 1-based index of the first member of `items` equal to `value`, or -1.
int32_t TextArrayFind(const TextArray& items, std::string_view value);

}  // namespace orlecta

#endif  // ORLECTA_WEB_COOKIES_H_
