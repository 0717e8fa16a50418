/*
 * Builds the unit-to-bytes table once: every unit goes through iconv, with the question mark where
 * iconv has no mapping, and then the best-fit entries are applied.
 */
#include "text/cp936_table.h"

#include <array>
#include <cstdint>
#include <memory>

#include "base/fatal.h"
#include "text/cp936_iconv.h"

namespace orlecta {
namespace {

struct BestFit {
  char16_t unit;
  Cp936Code code;
};

// Where iconv has no mapping but Windows gives a best-fit character.
constexpr BestFit kBestFits[] = {
#include "text/cp936_best_fit.inc"
};

constexpr Cp936Code kQuestionMark = '?';

}  // namespace

std::unique_ptr<const Cp936Table> BuildCp936Table() {
  auto table = std::make_unique<Cp936Table>();
  IconvCp936 iconvCp936;
  if (!iconvCp936.valid()) {
    FatalError("iconv cannot convert UTF-16LE to CP936");
  }
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    (*table)[unit] =
        iconvCp936.Map(static_cast<char16_t>(unit)).value_or(kQuestionMark);
  }
  // The best fits come after the iconv pass, so they overwrite the question marks it left.
  for (const BestFit& bestFit : kBestFits) {
    (*table)[bestFit.unit] = bestFit.code;
  }
  return table;
}

const Cp936Table& SharedCp936Table() {
  // The static local is built only once; concurrent first callers wait until it is ready.
  static const std::unique_ptr<const Cp936Table> table = BuildCp936Table();
  return *table;
}

}  // namespace orlecta
