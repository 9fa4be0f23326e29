#include <sys/prctl.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>

#include "platform/process.h"

namespace quellbo::platform {

std::int64_t processId() { return static_cast<std::int64_t>(::getpid()); }

bool endWithParent() { return ::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0; }

bool runningAsSuperuser() { return ::geteuid() == 0; }

void releaseFreedMemory() {
#if defined(__GLIBC__)
  // Free pages inside the heap too, not only at its end, in every arena.
  ::malloc_trim(0);
#endif
}

}  // namespace quellbo::platform
