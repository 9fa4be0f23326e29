#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace quellbo::platform {

// The system's monotonic clock in milliseconds, and a real sleep; the
// services' uptimeMs and sleepMs use these outside tests.
std::uint64_t systemUptimeMs();
void systemSleepMs(int ms);
// The wall clock in milliseconds since 1970, for times that outlive the
// process (stored in a file, shown to the user).
std::int64_t systemWallClockMs();
// The local calendar time at that many seconds since 1970; false when the
// system cannot say.
bool toLocalTime(std::int64_t secondsSince1970, std::tm& local);
// Seconds since the local midnight at that wall-clock time (0..86399).
int systemLocalSecondsOfDay(std::int64_t wallMs);
// A wall-clock time as the local "YYYY-MM-DD HH:MM:SS".
std::string formatLocalTime(std::int64_t msSince1970);

}  // namespace quellbo::platform
