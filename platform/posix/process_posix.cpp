#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "platform/process.h"

namespace quellbo::platform {

std::int64_t processId() { return static_cast<std::int64_t>(::getpid()); }

bool endWithParent() { return ::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0; }

bool runningAsSuperuser() { return ::geteuid() == 0; }

}  // namespace quellbo::platform
