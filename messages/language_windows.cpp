#include <windows.h>

#include "messages/language.h"

namespace orlecta {

// The language of Windows' own menus and messages for this user, which the
// user chose (Settings, Time & Language), rather than the formats of the
// region (GetUserDefaultLCID()). Wine takes it from LC_ALL, LC_MESSAGES or
// LANG, as POSIX programs do.
Language UserLanguage() {
  static const Language language =
      LanguageOfWindowsLanguageId(GetUserDefaultUILanguage());
  return language;
}

}  // namespace orlecta
