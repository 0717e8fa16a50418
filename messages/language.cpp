/*
 * Maps what each platform gives about the user's language to a Language: a POSIX locale name, a
 * Windows LANGID, or the first non-empty locale variable read through a lookup the caller passes
 * in. LanguageOfEnvironment finds the name and hands it to LanguageOfLocaleName. Any input not
 * recognized as Chinese gives English.
 */
#include "messages/language.h"

namespace orlecta {
namespace {

// Folds case for ASCII letters only; every other byte, UTF-8 bytes included, is compared as it is,
// so "ZH" matches "zh".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Language LanguageOfLocaleName(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  const std::size_t languageEnd = name.find_first_of("_.@");
  // With no separator, languageEnd is npos and substr takes the whole name. "zhx_TW" fails here
  // because its prefix is "zhx", and "" fails on length.
  if (!EqualsIgnoringCase(name.substr(0, languageEnd), "zh")) {
    return Language::kEnglish;
  }
  if (languageEnd == std::string_view::npos || name[languageEnd] != '_') {
    return Language::kSimplifiedChinese;
  }
  const std::string_view rest = name.substr(languageEnd + 1);
  const std::string_view territory = rest.substr(0, rest.find_first_of(".@"));
  // The territory is compared without case, so "ZH_hk.utf8" gives traditional. Any other
  // territory, such as CN or SG, falls through to simplified.
  for (const std::string_view traditional : {"TW", "HK", "MO"}) {
    if (EqualsIgnoringCase(territory, traditional)) {
      return Language::kTraditionalChinese;
    }
  }
  return Language::kSimplifiedChinese;
}

Language LanguageOfWindowsLanguageId(std::uint16_t languageId) {
  // A LANGID is the primary language in its low 10 bits, the sublanguage
  // above them.
  constexpr std::uint16_t kChinese = 0x04;
  // For example, 0x0C04 & 0x3FF is 0x004, which is Chinese, while 0x0411 & 0x3FF is 0x011, which
  // gives English.
  if ((languageId & 0x3FF) != kChinese) return Language::kEnglish;
  switch (languageId) {
    case 0x0404:  // zh-TW
    case 0x0C04:  // zh-HK
    case 0x1404:  // zh-MO
    case 0x7C04:  // zh-Hant
      return Language::kTraditionalChinese;
    default:
      return Language::kSimplifiedChinese;
  }
}

Language LanguageOfEnvironment(const char* (*variable)(const char* name)) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = variable(name);
    if (value != nullptr && *value != '\0') return LanguageOfLocaleName(value);
  }
  return Language::kEnglish;
}

}  // namespace orlecta
