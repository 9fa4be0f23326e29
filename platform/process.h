#pragma once

#include <cstdint>

namespace quellbo::platform {

// This process's id, as other processes see it.
std::int64_t processId();
// Asks the system to end this process when the process that started it ends,
// even when that one crashed, so that a helper never outlives the program.
// False when the system cannot.
bool endWithParent();
// The process runs with the superuser's rights, with which some libraries
// refuse to run as they would otherwise.
bool runningAsSuperuser();
// Hands the heap's free pages back to the system, after large buffers went:
// the allocator keeps them otherwise, and the process stays as large as its
// largest moment.
void releaseFreedMemory();

}  // namespace quellbo::platform
