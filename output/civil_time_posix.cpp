/*
 * Turns Unix seconds into local wall-clock time on POSIX systems with localtime_r(), which fills a
 * tm that the caller owns.
 */
#include <ctime>

#include "output/civil_time.h"

namespace orlecta {

std::optional<CivilTime> LocalCivilTime(std::int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  // tm counts years from 1900 and months from 0, so both are shifted.
  return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace orlecta
