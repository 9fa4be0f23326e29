#pragma once

#include "relay/target.h"

namespace quellbo::relay {

// A chat window found by its title, posted to by pasting; unavailable, with
// the cause, whenever a post is not known to have gone out (no window, no
// input, a paste the window did not fetch).
class ChatWindowTarget : public Target {
 public:
  explicit ChatWindowTarget(Text title) : m_title(std::move(title)) {}

  Text id() const override { return "微信:" + m_title; }
  void post(const DealPost& deal, std::function<void(Delivery)> done) override;

 private:
  Text m_title;
};

}  // namespace quellbo::relay
