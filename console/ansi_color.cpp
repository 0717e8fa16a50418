#include "console/ansi_color.h"

namespace orlecta {
namespace {

// The ANSI colour index (red 1, green 2, blue 4) of the four console bits
// in the low nibble of `bits` (blue 1, green 2, red 4, intensity 8), plus
// the offset of the bright colours when the intensity bit is set.
int AnsiColorCode(uint16_t bits, int normalBase, int brightBase) {
  const int index = ((bits & 0x04) ? 1 : 0) | ((bits & 0x02) ? 2 : 0) |
                    ((bits & 0x01) ? 4 : 0);
  return ((bits & 0x08) ? brightBase : normalBase) + index;
}

}  // namespace

std::string AnsiColorSequence(uint16_t attribute) {
  const int foreground = AnsiColorCode(attribute & 0x0F, 30, 90);
  const int background = AnsiColorCode((attribute >> 4) & 0x0F, 40, 100);
  return "\x1b[" + std::to_string(foreground) + ";" +
         std::to_string(background) + "m";
}

}  // namespace orlecta
