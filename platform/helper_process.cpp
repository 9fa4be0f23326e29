#include "platform/helper_process.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace quellbo::platform {

namespace {
std::array<HelperProcess*, 2> g_processes = {};
}

HelperProcess& helperProcess(Helper which) {
  HelperProcess* process = g_processes.at(static_cast<std::size_t>(which));
  if (process == nullptr) {
    std::fputs("quellbo: helper process used before it was installed\n", stderr);
    std::abort();
  }
  return *process;
}

void installHelperProcess(HelperProcess* process, Helper which) {
  g_processes.at(static_cast<std::size_t>(which)) = process;
}

}  // namespace quellbo::platform
