#include "lookup/imei.h"

namespace orlecta {

bool IsValidImei(std::string_view line) {
  if (line.size() != 15) return false;
  int sum = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    int digit = line[i] - '0';
    // From the left, every second digit is doubled, its digits added.
    if (i % 2 == 1) {
      digit *= 2;
      if (digit > 9) digit -= 9;
    }
    sum += digit;
  }
  return sum % 10 == 0;
}

}  // namespace orlecta
