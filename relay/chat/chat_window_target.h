#pragma once

#include "platform/clipboard.h"
#include "relay/chat/desktop.h"
#include "relay/target.h"

namespace quellbo::relay {

// A chat window found by its title, posted to by pasting; unavailable, with
// the cause, whenever a post is not known to have gone out (no window, no
// input, a paste the window did not fetch).
class ChatWindowTarget : public Target {
 public:
  // The clipboard outlives the target.
  ChatWindowTarget(DesktopSource desktop, platform::Clipboard& clipboard, Text title)
      : m_desktop(std::move(desktop)), m_clipboard(clipboard), m_title(std::move(title)) {}

  // The key of the window with this title.
  static Text idOf(const Text& title) { return "微信:" + title; }
  Text id() const override { return idOf(m_title); }
  void post(const DealPost& deal, std::function<void(Delivery)> done) override;

 private:
  DesktopSource m_desktop;
  platform::Clipboard& m_clipboard;
  Text m_title;
};

}  // namespace quellbo::relay
