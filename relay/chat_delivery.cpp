#include "relay/chat_delivery.h"

#include "platform/wait.h"

namespace quellbo::relay {

using namespace platform;

ForeignWindow deliverToChat(const Text& text, const Text& windowTitle) {
  Desktop* desktop = services().desktop();
  if (desktop == nullptr) return 0;
  const ForeignWindow window = desktop->findWindowByTitle(windowTitle);
  // Without the window the click and the keys would land wherever the
  // desktop happens to be.
  if (window == 0) return 0;
  // A minimized window takes no paste: it shows for it, then goes back.
  const bool minimized = desktop->isMinimized(window);
  if (minimized) desktop->restoreWindow(window);
  desktop->raiseWindow(window);
  waitMs(100);
  clickInWindow(window, kChatClickX, kChatClickY);
  waitMs(100);
  setClipboardText(text);
  waitMs(10);
  simulateKeyPress(Key::Control, Key::V);
  // The chat window fetches the paste from us asynchronously; clearing the
  // clipboard before it has would paste nothing.
  services().waitForClipboardFetch(kPasteFetchLimitMs);
  clearClipboard();
  desktop->postKeyDown(window, Key::Return);
  if (minimized) {
    // The window takes the key before it goes.
    waitMs(100);
    desktop->minimizeWindow(window);
  }
  return window;
}

void clickInWindow(ForeignWindow window, std::optional<int> x, std::optional<int> y, MouseAction action) {
  Desktop* desktop = services().desktop();
  if (desktop == nullptr) return;
  const Point saved = desktop->cursorPosition();
  moveCursorInWindow(window, x.value_or(saved.x), y.value_or(saved.y));
  desktop->mouseClick(action);
  moveCursorInWindow(0, saved.x, saved.y);
}

void moveCursorInWindow(ForeignWindow window, int x, int y) {
  Desktop* desktop = services().desktop();
  if (desktop == nullptr) return;
  Point origin;
  if (window != 0) origin = desktop->clientOrigin(window);
  desktop->setCursorPosition({origin.x + x, origin.y + y});
}

Point cursorPosition() {
  Desktop* desktop = services().desktop();
  return desktop == nullptr ? Point{} : desktop->cursorPosition();
}

}  // namespace quellbo::relay
