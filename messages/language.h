#ifndef ORLECTA_MESSAGES_LANGUAGE_H_
#define ORLECTA_MESSAGES_LANGUAGE_H_

// The language the program speaks to its user: Chinese, in simplified or
// traditional characters, when the user's locale is Chinese; English
// otherwise.

#include <cstdint>
#include <string_view>

namespace orlecta {

enum class Language {
  kEnglish,
  kSimplifiedChinese,
  kTraditionalChinese,
};

// Every language, in the order of the enum: for tests that go through them.
inline constexpr Language kLanguages[] = {Language::kEnglish,
                                          Language::kSimplifiedChinese,
                                          Language::kTraditionalChinese};

// LanguageOfLocaleName()
//
// The language of a POSIX locale name, language[_territory][.codeset]
// [@modifier]: Chinese for "zh", in traditional characters for the
// territories that write them (TW, HK, MO), else in simplified ones;
// English for any other name, "C" and "POSIX" and the empty name included.
//
// Example:
//   EXPECT_EQ(LanguageOfLocaleName("zh_HK.UTF-8"),
//             Language::kTraditionalChinese);
//   EXPECT_EQ(LanguageOfLocaleName("C.UTF-8"), Language::kEnglish);
Language LanguageOfLocaleName(std::string_view name);

// LanguageOfWindowsLanguageId()
//
// The language of a Windows language identifier (LANGID), as
// GetUserDefaultUILanguage() gives it: Chinese for the primary language
// LANG_CHINESE (0x04), in traditional characters for Taiwan (0x0404), Hong
// Kong (0x0C04), Macau (0x1404) and zh-Hant (0x7C04), else in simplified
// ones; English for any other.
//
// Example:
//   EXPECT_EQ(LanguageOfWindowsLanguageId(0x0804),
//             Language::kSimplifiedChinese);
Language LanguageOfWindowsLanguageId(std::uint16_t languageId);

// LanguageOfEnvironment()
//
// The language the locale variables name, as POSIX orders them for
// messages: LC_ALL, else LC_MESSAGES, else LANG, the first one that is set
// and not empty; English when none is. `variable` reads one (getenv).
// The name is read, not loaded: a Chinese locale that the system lacks
// still means a user who reads Chinese.
//
// Example:
//   LanguageOfEnvironment([](const char* name) { return std::getenv(name); });
Language LanguageOfEnvironment(const char* (*variable)(const char* name));

// UserLanguage()
//
// The user's language: on POSIX from the locale variables
// (LanguageOfEnvironment()), on Windows from the user's display language
// (GetUserDefaultUILanguage()). Read at the first call, safely from any
// thread, and the same for the rest of the run.
Language UserLanguage();

}  // namespace orlecta

#endif  // ORLECTA_MESSAGES_LANGUAGE_H_
