#include "text/utf8_repair.h"

namespace orlecta {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The range the first trail byte after `lead` must fall in; nothing when
// `lead` cannot begin a sequence of more than one byte.
struct TrailRange {
  unsigned char low, high;
  int trails;  // trail bytes the sequence takes in all
};

bool LeadRange(unsigned char lead, TrailRange& range) {
  if (lead >= 0xC2 && lead <= 0xDF) range = {0x80, 0xBF, 1};
  else if (lead == 0xE0) range = {0xA0, 0xBF, 2};
  else if (lead == 0xED) range = {0x80, 0x9F, 2};  // no surrogates
  else if (lead >= 0xE1 && lead <= 0xEF) range = {0x80, 0xBF, 2};
  else if (lead == 0xF0) range = {0x90, 0xBF, 3};
  else if (lead >= 0xF1 && lead <= 0xF3) range = {0x80, 0xBF, 3};
  else if (lead == 0xF4) range = {0x80, 0x8F, 3};
  else return false;
  return true;
}

}  // namespace

Text RepairUtf8(std::string_view bytes) {
  Text repaired;
  repaired.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      repaired.push_back(static_cast<char>(lead));
      ++at;
      continue;
    }
    TrailRange range;
    if (!LeadRange(lead, range)) {
      repaired.append(kReplacement);
      ++at;
      continue;
    }
    // Take trail bytes while they fit; the first must lie in the lead
    // byte's own range, the others in 80..BF.
    std::size_t end = at + 1;
    int taken = 0;
    while (taken < range.trails && end < bytes.size()) {
      const auto trail = static_cast<unsigned char>(bytes[end]);
      const unsigned char low = taken == 0 ? range.low : 0x80;
      const unsigned char high = taken == 0 ? range.high : 0xBF;
      if (trail < low || trail > high) break;
      ++end;
      ++taken;
    }
    if (taken == range.trails) {
      repaired.append(bytes.substr(at, end - at));
    } else {
      repaired.append(kReplacement);
    }
    at = end;
  }
  return repaired;
}

}  // namespace orlecta
