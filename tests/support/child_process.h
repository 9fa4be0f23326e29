#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quellbo::test {

// A child process, ended when the object goes.
class ChildProcess {
 public:
  // display names the X display the child runs on ("" keeps ours); fd3, when
  // given, is handed to the child as its descriptor 3; a quiet child's output
  // is dropped; stdoutFd, when given, receives the child's standard output.
  explicit ChildProcess(std::vector<std::string> args, const std::string& display = "", int fd3 = -1,
                        bool quiet = false, int stdoutFd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return m_pid > 0; }
  // Sends the child a signal, such as SIGKILL to play a crash.
  void sendSignal(int signal) const;
  pid_t pid() const { return m_pid; }
  // The exit status once the child has ended; -1 when it was killed by a
  // signal or is killed because it has not ended within limitMs.
  int waitForExit(int limitMs);

 private:
  pid_t m_pid = 0;
};

// How a program run to its end went.
struct Finished {
  int status = -1;  // the exit status; -1 when it was killed or did not start
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;  // its standard input
  // Changes to our environment: "NAME=value" sets, a bare "NAME" removes.
  std::vector<std::string> env;
  int limitMs = 60000;  // killed after this long
};

// The exit status of a child process once it has ended; -1 when a signal
// ended it or when it had not ended within limitMs, and is then killed.
int waitOrKill(pid_t pid, int limitMs);

// The standard output of a shell command, trailing line breaks removed.
std::string capture(const std::string& command);

// The last window id that `xdotool search --onlyvisible <search>` finds,
// searched again until one turns up or limitMs has passed; "" when none did.
// xdotool gives up at once when a window goes away while it looks, so one
// search with --sync is not enough.
std::string waitForWindow(const std::string& search, int limitMs = 15000);

// Runs args[0] (looked up on PATH) and waits for it to end.
Finished runToEnd(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace quellbo::test
