/*
 * Checks the platform clock: local-time text and seconds of the day under fixed TZ settings, then
 * the wall clock, uptime and sleep against the system's own time. TimeZone swaps the TZ variable
 * for one case and restores it, so each case sees only its own zone.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace quellbo::platform {
namespace {

// Sets the local time zone for one test and puts the old one back.
class TimeZone {
 public:
  // Any TZ already set is saved first. tzset is called after setenv because the C library keeps
  // the zone it read earlier until told to read it again.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old, m_hadOne = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores the saved TZ, or removes it if there was none, then calls tzset again so later tests
  // see the original zone.
  ~TimeZone() {
    if (m_hadOne) {
      ::setenv("TZ", m_old.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string m_old;
  bool m_hadOne = false;
};

TEST(ClockTest, LocalTimesFollowTheTimeZone) {
  // TZ values are POSIX strings, where the sign is inverted. "CST-8" is eight hours east of UTC,
  // so 23:59:59 UTC becomes 07:59:59 the next day, which is 7*3600+59*60+59 = 28799 seconds.
  // "EST5" is five hours west, so the epoch becomes 19:00:00 the day before, which is 68400. The
  // .999 of the first instant is dropped, not rounded up.
  struct Case {
    const char* zone;
    std::int64_t wallMs;
    const char* shown;
    int secondsOfDay;
  };
  // 2024-02-29 23:59:59.999 UTC, and the start of 1970.
  const Case cases[] = {
      {"UTC0", 1709251199999, "2024-02-29 23:59:59", 86399},
      {"CST-8", 1709251199999, "2024-03-01 07:59:59", 28799},
      {"CST-8", 0, "1970-01-01 08:00:00", 28800},
      {"EST5", 0, "1969-12-31 19:00:00", 68400},
  };
  for (const Case& c : cases) {
    // The guard is built inside the loop, so each case's zone is undone before the next case
    // starts.
    TimeZone zone(c.zone);
    EXPECT_EQ(formatLocalTime(c.wallMs), c.shown) << c.zone << " " << c.wallMs;
    EXPECT_EQ(systemLocalSecondsOfDay(c.wallMs), c.secondsOfDay) << c.zone << " " << c.wallMs;
  }
}

TEST(ClockTest, TheWallClockAgreesWithTheSystemsAndTheUptimeNeverGoesBack) {
  // The call is bracketed by two whole-second readings. Dividing the milliseconds by 1000
  // truncates them, so the result must fall between before and after.
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t wallSeconds = systemWallClockMs() / 1000;
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GE(wallSeconds, before);
  EXPECT_LE(wallSeconds, after);
  const std::uint64_t first = systemUptimeMs();
  systemSleepMs(20);
  // Uptime must advance by at least the time slept, and never less.
  EXPECT_GE(systemUptimeMs(), first + 20);
}

}  // namespace
}  // namespace quellbo::platform
