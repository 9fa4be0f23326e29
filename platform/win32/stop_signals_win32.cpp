#include "platform/stop_signals.h"

namespace quellbo::platform {

// The event loop here cannot watch a descriptor, so the stop is not caught
// and the caller stops the default way. A port catches Ctrl+C and the
// console's close with SetConsoleCtrlHandler and wakes the loop with an
// event object instead.
int catchStopSignals() { return -1; }

}  // namespace quellbo::platform
