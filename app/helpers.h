#pragma once

#include "platform/helper_process.h"

namespace quellbo::app {

// The program's helpers; each has its own process, so that one never waits
// for the other.
enum class Helper { Assistant, UpdateCheck };

// Installed once at start (or by a test).
platform::HelperProcess& helperProcess(Helper which);
void installHelperProcess(platform::HelperProcess* process, Helper which);

}  // namespace quellbo::app
