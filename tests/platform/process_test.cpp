#include "platform/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace quellbo::platform {
namespace {

// Reads exactly size bytes, waiting at most limitMs for each; false on end of
// file or when nothing came in time.
bool readWithin(int fd, void* data, std::size_t size, int limitMs) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, limitMs) <= 0) return false;
    const ssize_t n = ::read(fd, out, size);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Waits at most limitMs for the other end of the pipe to close everywhere.
bool closedWithin(int fd, int limitMs) {
  char byte = 0;
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, limitMs) == 1 && ::read(fd, &byte, 1) == 0;
}

TEST(ProcessTest, TheIdIsTheOneItsParentKnowsItBy) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::int64_t id = processId();
    ::_exit(::write(report[1], &id, sizeof id) == sizeof id ? 0 : 1);
  }
  ::close(report[1]);
  std::int64_t reported = -1;
  EXPECT_TRUE(readWithin(report[0], &reported, sizeof reported, 10000));
  EXPECT_EQ(reported, child);
  EXPECT_NE(processId(), reported);
  EXPECT_EQ(processId(), ::getpid());
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(report[0]);
}

// A parent that starts a helper and is then killed: the helper, which asked
// to end with it, ends too. The helper holds the one write end of a pipe, so
// its end shows as the pipe closing.
TEST(ProcessTest, AProcessThatAskedEndsWhenItsParentIsKilled) {
  int ready[2];
  int alive[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(alive), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    if (::fork() == 0) {
      struct {
        bool asked;
        pid_t id;
      } said{endWithParent(), ::getpid()};
      [[maybe_unused]] const ssize_t written = ::write(ready[1], &said, sizeof said);
      for (;;) ::pause();
    }
    ::close(alive[1]);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  ::close(alive[1]);
  struct {
    bool asked;
    pid_t id;
  } said{false, 0};
  const bool heard = readWithin(ready[0], &said, sizeof said, 10000);
  ::kill(parent, SIGKILL);
  int status = 0;
  ::waitpid(parent, &status, 0);
  EXPECT_TRUE(heard);
  EXPECT_TRUE(said.asked);
  const bool ended = closedWithin(alive[0], 10000);
  EXPECT_TRUE(ended);
  if (!ended && said.id > 0) ::kill(said.id, SIGKILL);
  ::close(ready[0]);
  ::close(alive[0]);
}

// The effective rights count: a process that gave the superuser's up has
// them no longer.
TEST(ProcessTest, AProcessThatGaveUpTheSuperusersRightsHasThemNoLonger) {
  if (::geteuid() != 0) {
    EXPECT_FALSE(runningAsSuperuser());
    GTEST_SKIP() << "only the superuser can give its rights up";
  }
  EXPECT_TRUE(runningAsSuperuser());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::seteuid(kNobody) != 0) ::_exit(2);
    ::_exit(runningAsSuperuser() ? 1 : 0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quellbo::platform
