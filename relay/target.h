#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace quellbo::relay {

// Unconfirmed: handed over without an answer in time; most likely posted, so
// it counts as delivered and is never posted again. Refused: the target is
// there but will not take this post (the bot's retcode); tried a few times,
// then given up for that target, unlike Unavailable, which waits.
enum class DeliveryStatus { Delivered, Unavailable, Unconfirmed, Refused };

struct Delivery {
  DeliveryStatus status = DeliveryStatus::Unavailable;
  // Why a target was unavailable or refused, in words for the relay log.
  Text detail;
};

// A deal's picture as fetched when the deal was accepted: the file's bytes
// (PNG, JPEG, GIF or WebP, checked by them).
struct Picture {
  std::string bytes;
  bool operator==(const Picture&) const = default;
};

// What a target posts: the converted text and the deal's pictures, in the
// deal's order, the pictures first.
struct DealPost {
  Text text;
  std::vector<Picture> pictures;
};

// Somewhere a converted deal is posted: a chat window, a QQ group.
class Target {
 public:
  virtual ~Target() = default;
  // A stable key, such as "微信:群名" or "QQ:123456"; the queue keeps what
  // each target still owes under it.
  virtual Text id() const = 0;
  // Posts the deal and calls done once, possibly later from the event loop. An
  // unavailable target keeps nothing: the caller retries. After Unconfirmed,
  // done may run once more with the late answer (Delivered, or Unavailable
  // with the target's words); that changes nothing but the log.
  virtual void post(const DealPost& deal, std::function<void(Delivery)> done) = 0;
};

}  // namespace quellbo::relay
