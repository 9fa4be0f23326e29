#pragma once

namespace quellbo::platform {

// From now on SIGTERM and SIGINT no longer end the process at once: each
// makes the returned descriptor readable, so that the event loop can stop in
// its own time. -1 when they could not be caught.
int catchStopSignals();

}  // namespace quellbo::platform
