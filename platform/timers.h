#pragma once

#include <cstdint>
#include <functional>

namespace quellbo::platform {

using TimerId = std::uint64_t;

// What runs from the event loop later: after a pause, or after work done on
// a thread of its own.
class Timers {
 public:
  virtual ~Timers() = default;

  // Runs task once from the event loop, at least ms milliseconds from now.
  // The id serves cancelTimer; cancelling a timer that ran does nothing.
  virtual TimerId startTimer(int ms, std::function<void()> task) = 0;
  virtual void cancelTimer(TimerId id) = 0;

  // Runs work on a thread of its own and returns at once; then runs done
  // from the event loop. work must touch neither the window nor anything
  // the loop's thread changes meanwhile. done is dropped when the event loop
  // has ended.
  virtual void runOnWorker(std::function<void()> work, std::function<void()> done) = 0;
};

}  // namespace quellbo::platform
