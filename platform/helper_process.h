#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/services.h"
#include "platform/text.h"

namespace quellbo::platform {

enum class HelperStart { Started, Missing, Failed };

// The longest line of a helper's output that is handed on; longer ones are
// dropped whole, so a runaway helper cannot fill our memory.
inline constexpr std::size_t kMaxHelperLine = 1 << 20;

struct HelperLaunch {
  Text program = {};  // its path
  TextList arguments = {};
  // Disabled while the helper runs. The helper gets the owner's window id
  // after the arguments, as "--transient-for <id>", to keep its window above.
  // A helper without a window has no owner.
  std::optional<Form> owner = Form::Main;
  bool operator==(const HelperLaunch&) const = default;
};

struct HelperEvents {
  // Each line of its standard output, without the line break.
  std::function<void(const std::string& line)> line;
  // It has ended, whichever way; the owner is enabled again by then.
  std::function<void()> finished;
};

// A second program of ours that the running one starts and watches. One runs
// at a time in each; ending the running program ends it.
class HelperProcess {
 public:
  virtual ~HelperProcess() = default;
  virtual HelperStart start(const HelperLaunch& launch, HelperEvents events) = 0;
  virtual bool isRunning() = 0;
};

}  // namespace quellbo::platform
