#include <windows.h>

#include "platform/process.h"

namespace quellbo::platform {

std::int64_t processId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

// A process cannot ask this for itself here. A port puts the helper into a
// job object that ends with the program (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)
// where the program starts it.
bool endWithParent() { return false; }

// Only the browser engine asks, and its sandbox runs for an administrator
// too. A port that needs to know asks CheckTokenMembership about the
// administrators' group.
bool runningAsSuperuser() { return false; }

// The process heap gives large blocks back when they are freed; nothing to do.
void releaseFreedMemory() {}

}  // namespace quellbo::platform
