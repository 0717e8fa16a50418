// The console operations that every platform shares.

#include "app/console.h"

namespace orlecta {

bool Console::Print(ConsoleColor foreground, std::string_view text) {
  constexpr ConsoleColor kBlack = 1;
  return PrintColored(std::nullopt, std::nullopt, false, foreground, kBlack,
                      text);
}

}  // namespace orlecta
