#include "relay/chat/chat_delivery.h"

#include "platform/wait.h"

namespace quellbo::relay {

using namespace platform;

Text chatDeliveryWords(ChatDeliveryResult result, const Text& windowTitle) {
  const Text window = "窗口“" + windowTitle + "”";
  switch (result) {
    case ChatDeliveryResult::Delivered:
      return "已粘贴并发送到" + window;
    case ChatDeliveryResult::DeliveredSkippingPictures:
      return "已粘贴并发送到" + window + "，但" + kPicturesLeftOut;
    case ChatDeliveryResult::NoDesktop:
      return "没有可操作的桌面（无图形界面），无法发到" + window;
    case ChatDeliveryResult::NoWindow:
      return "找不到" + window;
    case ChatDeliveryResult::NoInputSynthesis:
      return "无法模拟鼠标和键盘（缺少 XTest），无法发到" + window;
    case ChatDeliveryResult::PasteNotFetched:
      return window + "没有取走粘贴的内容，未发送";
    case ChatDeliveryResult::ReturnNotSent:
      return "已粘贴到" + window + "，但回车未能发出";
  }
  return window;
}

namespace {

// Pastes what is on the clipboard into the raised window and clears it once
// the window has fetched it (clearing before then would paste nothing);
// nullopt when it was fetched.
std::optional<ChatDeliveryResult> pasteClipboard(Desktop& desktop, platform::Clipboard& clipboard) {
  waitMs(10);
  const bool pasted = desktop.simulateKeyPress(Key::Control, Key::V, Key::NoKey);
  const bool fetched = pasted && clipboard.waitForClipboardFetch(kPasteFetchLimitMs);
  clipboard.clearClipboard();
  if (!pasted) return ChatDeliveryResult::NoInputSynthesis;
  // Unfetched, the box holds nothing of ours, and a Return would send
  // whatever it does hold.
  if (!fetched) return ChatDeliveryResult::PasteNotFetched;
  return std::nullopt;
}

}  // namespace

ChatDeliveryResult deliverToChat(Desktop* desktop, platform::Clipboard& clipboard, const Text& text,
                                 const Text& windowTitle, const std::vector<Picture>& pictures) {
  if (desktop == nullptr) return ChatDeliveryResult::NoDesktop;
  const ForeignWindow window = desktop->findWindowByTitle(windowTitle);
  // Without the window the click and the keys would land wherever the
  // desktop happens to be.
  if (window == 0) return ChatDeliveryResult::NoWindow;
  // A minimized window takes no paste: it shows for it, then goes back,
  // whatever came of the post.
  const bool minimized = desktop->isMinimized(window);
  if (minimized) desktop->restoreWindow(window);
  const auto result = [&](ChatDeliveryResult r) {
    if (minimized) {
      // The window takes the key before it goes.
      if (r == ChatDeliveryResult::Delivered || r == ChatDeliveryResult::DeliveredSkippingPictures) waitMs(100);
      desktop->minimizeWindow(window);
    }
    return r;
  };
  if (!desktop->raiseWindow(window)) return result(ChatDeliveryResult::NoWindow);
  waitMs(100);
  // Without a click nothing else can be sent either: the clipboard is left alone.
  if (!clickInWindow(*desktop, window, kChatClickX, kChatClickY)) return result(ChatDeliveryResult::NoInputSynthesis);
  waitMs(100);
  // The pictures were checked when they were fetched, so one that does not
  // decode is damaged for good: holding the deal for it would hold it forever.
  bool skipped = false;
  for (const Picture& picture : pictures) {
    if (!clipboard.setClipboardImage(picture.bytes)) {
      skipped = true;
      continue;
    }
    if (const auto failed = pasteClipboard(*desktop, clipboard)) return result(*failed);
  }
  clipboard.setClipboardText(text);
  if (const auto failed = pasteClipboard(*desktop, clipboard)) return result(*failed);
  if (!desktop->postKeyDown(window, Key::Return)) return result(ChatDeliveryResult::ReturnNotSent);
  return result(skipped ? ChatDeliveryResult::DeliveredSkippingPictures : ChatDeliveryResult::Delivered);
}

bool clickInWindow(Desktop& desktop, ForeignWindow window, std::optional<int> x, std::optional<int> y,
                   MouseAction action) {
  const Point saved = desktop.cursorPosition();
  moveCursorInWindow(desktop, window, x.value_or(saved.x), y.value_or(saved.y));
  const bool clicked = desktop.mouseClick(action);
  moveCursorInWindow(desktop, 0, saved.x, saved.y);
  return clicked;
}

void moveCursorInWindow(Desktop& desktop, ForeignWindow window, int x, int y) {
  Point origin;
  if (window != 0) origin = desktop.clientOrigin(window);
  desktop.setCursorPosition({origin.x + x, origin.y + y});
}

}  // namespace quellbo::relay
