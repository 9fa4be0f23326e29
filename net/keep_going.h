#pragma once

#include <functional>

namespace quellbo::net {

// Run again and again while a transfer is under way, so that the caller's
// window stays alive; false abandons the transfer.
using KeepGoing = std::function<bool()>;
// How often KeepGoing runs at least.
inline constexpr int kKeepGoingIntervalMs = 20;

}  // namespace quellbo::net
