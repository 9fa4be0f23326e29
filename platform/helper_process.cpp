#include "platform/helper_process.h"

#include <cstdio>
#include <cstdlib>

namespace quellbo::platform {

namespace {
HelperProcess* g_process = nullptr;
}

HelperProcess& helperProcess() {
  if (g_process == nullptr) {
    std::fputs("quellbo: helper process used before it was installed\n", stderr);
    std::abort();
  }
  return *g_process;
}

void installHelperProcess(HelperProcess* process) { g_process = process; }

}  // namespace quellbo::platform
