#include <windows.h>

#include <ctime>

#include "platform/clock.h"

namespace quellbo::platform {

std::uint64_t systemUptimeMs() { return GetTickCount64(); }

void systemSleepMs(int ms) { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

std::int64_t systemWallClockMs() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  // Tenths of a microsecond since 1601; 11644473600 s lie between 1601 and 1970.
  return static_cast<std::int64_t>(ticks.QuadPart / 10000) - 11644473600000LL;
}

bool toLocalTime(std::int64_t secondsSince1970, std::tm& local) {
  const __time64_t at = secondsSince1970;
  return _localtime64_s(&local, &at) == 0;
}

}  // namespace quellbo::platform
