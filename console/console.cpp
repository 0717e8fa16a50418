// The console operations that every platform shares.

#include "console/console.h"

namespace orlecta {

bool Console::Print(ConsoleColor foreground, std::string_view text) {
  return PrintColored(std::nullopt, std::nullopt, false, foreground,
                      ConsoleColor::kBlack,
                      text);
}

}  // namespace orlecta
