#pragma once

#include <functional>

#include "platform/text.h"

namespace quellbo::relay {

enum class DeliveryStatus { Delivered, Unavailable };

struct Delivery {
  DeliveryStatus status = DeliveryStatus::Unavailable;
  // Why a target was unavailable, in words for the relay log.
  Text detail;
};

// Somewhere a converted deal is posted: a chat window, a QQ group.
class Target {
 public:
  virtual ~Target() = default;
  // A stable key, such as "微信:群名" or "QQ:123456"; the queue keeps what
  // each target still owes under it.
  virtual Text id() const = 0;
  // Posts text and calls done exactly once, possibly later from the event
  // loop. An unavailable target keeps nothing: the caller retries.
  virtual void post(const Text& text, std::function<void(Delivery)> done) = 0;
};

}  // namespace quellbo::relay
