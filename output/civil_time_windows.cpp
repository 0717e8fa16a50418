#include <windows.h>

#include "output/civil_time.h"

namespace orlecta {

std::optional<CivilTime> LocalCivilTime(std::int64_t unixSeconds) {
  // FILETIME counts 100 ns since 1601-01-01, 11644473600 s before 1970.
  constexpr std::int64_t kSecondsFrom1601 = 11644473600;
  if (unixSeconds < -kSecondsFrom1601) return std::nullopt;
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(unixSeconds + kSecondsFrom1601) * 10000000;
  FILETIME fileTime;
  fileTime.dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc, local;
  // The zone set in Windows, with the daylight saving time rules of the
  // year `utc` falls in.
  if (!FileTimeToSystemTime(&fileTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  return CivilTime{local.wYear, local.wMonth,  local.wDay,
                   local.wHour, local.wMinute, local.wSecond};
}

}  // namespace orlecta
