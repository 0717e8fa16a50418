/*
 * Reads the user's language from the environment through getenv once; every later call returns
 * that first result.
 */
#include <cstdlib>

#include "messages/language.h"

namespace orlecta {

Language UserLanguage() {
  static const Language language = LanguageOfEnvironment(
      [](const char* name) -> const char* { return std::getenv(name); });
  return language;
}

}  // namespace orlecta
