#include "app/helpers.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace quellbo::app {

namespace {
std::array<platform::HelperProcess*, 2> g_processes = {};
}

platform::HelperProcess& helperProcess(Helper which) {
  platform::HelperProcess* process = g_processes.at(static_cast<std::size_t>(which));
  if (process == nullptr) {
    std::fputs("quellbo: helper process used before it was installed\n", stderr);
    std::abort();
  }
  return *process;
}

void installHelperProcess(platform::HelperProcess* process, Helper which) {
  g_processes.at(static_cast<std::size_t>(which)) = process;
}

}  // namespace quellbo::app
