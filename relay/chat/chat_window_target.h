#pragma once

#include "relay/chat/desktop.h"
#include "relay/target.h"

namespace quellbo::relay {

// A chat window found by its title, posted to by pasting; unavailable, with
// the cause, whenever a post is not known to have gone out (no window, no
// input, a paste the window did not fetch).
class ChatWindowTarget : public Target {
 public:
  ChatWindowTarget(DesktopSource desktop, Text title) : m_desktop(std::move(desktop)), m_title(std::move(title)) {}

  Text id() const override { return "微信:" + m_title; }
  void post(const DealPost& deal, std::function<void(Delivery)> done) override;

 private:
  DesktopSource m_desktop;
  Text m_title;
};

}  // namespace quellbo::relay
