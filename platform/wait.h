#pragma once

namespace quellbo::platform {

// Waits at least ms milliseconds while window events keep being handled; 0
// or less still handles them once.
void waitMs(int ms);

}  // namespace quellbo::platform
