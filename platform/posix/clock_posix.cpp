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

int systemLocalSecondsOfDay(std::int64_t wallMs) {
  const time_t at = static_cast<time_t>(wallMs / 1000);
  tm local{};
  if (localtime_r(&at, &local) == nullptr) return static_cast<int>((wallMs / 1000) % 86400);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

std::string formatLocalTime(std::int64_t msSince1970) {
  const time_t seconds = static_cast<time_t>(msSince1970 / 1000);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char out[32] = {};
  return std::string(out, strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local));
}

}  // namespace quellbo::platform
