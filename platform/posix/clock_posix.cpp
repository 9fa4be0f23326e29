#include <ctime>

#include "platform/clock.h"

namespace quellbo::platform {

std::uint64_t systemUptimeMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void systemSleepMs(int ms) {
  if (ms < 0) ms = 0;
  timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

std::int64_t systemWallClockMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool toLocalTime(std::int64_t secondsSince1970, std::tm& local) {
  const time_t at = static_cast<time_t>(secondsSince1970);
  return localtime_r(&at, &local) != nullptr;
}

}  // namespace quellbo::platform
