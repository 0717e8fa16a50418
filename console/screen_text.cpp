#include "console/screen_text.h"

namespace orlecta {

Text ScreenSafe(std::string_view field) {
  Text shown(field);
  for (char& byte : shown) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) byte = '?';
  }
  return shown;
}

}  // namespace orlecta
