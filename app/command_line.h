#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quellbo::app {

// The standard streams of a command; what passes through them is UTF-8.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Exit statuses of the commands.
enum class ExitStatus {
  Ok = 0,
  Failed = 1,        // the cause is on standard error
  Usage = 2,         // a wrong argument or input that is not UTF-8
  NotSupported = 3,  // the original text is on standard output
};

// Runs the command the arguments (the program's name left out) ask for and
// returns its exit status, or nullopt when they ask for the window. Needs no
// display and touches no window.
std::optional<int> runCommandLine(const std::vector<std::string>& args, Streams streams);

// What `quellbo relay` needs of the event loop.
struct RelayLoop {
  // Runs it until the process is asked to stop (SIGTERM, SIGINT); false when
  // it cannot.
  std::function<bool()> runUntilStopped;
};

// `quellbo relay [--settings FILE]`: the relay of the settings file without a
// window, each event of it a line on standard error. The platform services
// must be installed. Returns the exit status.
int runRelayCommand(const std::vector<std::string>& args, Streams streams, const RelayLoop& loop);

}  // namespace quellbo::app
