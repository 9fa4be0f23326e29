#include "platform/clock.h"

namespace quellbo::platform {

int systemLocalSecondsOfDay(std::int64_t wallMs) {
  std::tm local{};
  if (!toLocalTime(wallMs / 1000, local)) return static_cast<int>((wallMs / 1000) % 86400);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

std::string formatLocalTime(std::int64_t msSince1970) {
  std::tm local{};
  if (!toLocalTime(msSince1970 / 1000, local)) return {};
  char out[32] = {};
  return std::string(out, std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local));
}

}  // namespace quellbo::platform
