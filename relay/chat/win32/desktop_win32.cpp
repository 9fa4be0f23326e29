#include <string>

#include "platform/encodings.h"
#include "relay/chat/desktop.h"
#include "relay/chat/win32/desktop_calls_win32.h"

namespace quellbo::relay {

namespace {

// The program's keys as Windows virtual-key codes; 0 is no key.
int virtualKey(Key key) {
  const int k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) return 'A' + (k - static_cast<int>(Key::A));
  if (key >= Key::Digit0 && key <= Key::Digit9) return '0' + (k - static_cast<int>(Key::Digit0));
  switch (key) {
    case Key::Backspace:
      return 0x08;
    case Key::Tab:
      return 0x09;
    case Key::Return:
      return 0x0D;
    case Key::Shift:
      return 0x10;
    case Key::Control:
      return 0x11;
    case Key::Alt:
      return 0x12;
    case Key::Escape:
      return 0x1B;
    case Key::Space:
      return 0x20;
    default:
      return 0;
  }
}

class Win32Desktop final : public Desktop {
 public:
  ForeignWindow findWindowByTitle(const Text& title) override;
  bool raiseWindow(ForeignWindow window) override;
  Point clientOrigin(ForeignWindow window) override;
  Point cursorPosition() override;
  void setCursorPosition(Point screen) override;
  bool mouseClick(MouseAction action) override;
  bool simulateKeyPress(Key key1, Key key2, Key key3) override;
  bool postKeyDown(ForeignWindow window, Key key) override;
  bool isMinimized(ForeignWindow window) override { return window != 0 && win32::isIconic(window); }
  void restoreWindow(ForeignWindow window) override {
    if (window != 0) win32::restoreWindow(window);
  }
  void minimizeWindow(ForeignWindow window) override {
    if (window != 0) win32::minimizeWindow(window);
  }
};

// Our text is GB18030, which the system's ANSI code page need not be, so the
// title goes through UTF-16. An empty title would name an arbitrary untitled
// window to click and type into, so it finds none.
ForeignWindow Win32Desktop::findWindowByTitle(const Text& title) {
  const Text wanted = title.substr(0, title.find('\0'));
  if (wanted.empty()) return 0;
  const std::u16string wide = platform::toUtf16(wanted);
  return win32::findWindow(wide.c_str());
}

bool Win32Desktop::raiseWindow(ForeignWindow window) { return window != 0 && win32::setWindowTop(window); }

Point Win32Desktop::clientOrigin(ForeignWindow window) {
  win32::ScreenPoint origin{0, 0};
  if (window == 0 || !win32::clientToScreen(window, &origin)) return {};
  return {origin.x, origin.y};
}

Point Win32Desktop::cursorPosition() {
  win32::ScreenPoint position{0, 0};
  if (!win32::getCursorPos(&position)) return {};
  return {position.x, position.y};
}

void Win32Desktop::setCursorPosition(Point screen) { win32::setCursorPos(screen.x, screen.y); }

bool Win32Desktop::mouseClick(MouseAction action) {
  switch (action) {
    case MouseAction::LeftClick:
      return win32::sendMouseInput(win32::MouseInput::LeftClick);
    case MouseAction::RightClick:
      return win32::sendMouseInput(win32::MouseInput::RightClick);
    case MouseAction::LeftPress:
      return win32::sendMouseInput(win32::MouseInput::LeftPress);
  }
  return false;
}

// A key the table has no code for (0) but was asked for makes the
// combination another one: nothing is sent.
bool Win32Desktop::simulateKeyPress(Key key1, Key key2, Key key3) {
  int keys[3];
  int count = 0;
  for (Key key : {key1, key2, key3}) {
    if (key == Key::NoKey) continue;
    const int code = virtualKey(key);
    if (code == 0) return false;
    keys[count++] = code;
  }
  return count > 0 && win32::sendKeyPresses(keys, count);
}

bool Win32Desktop::postKeyDown(ForeignWindow window, Key key) {
  return window != 0 && win32::postKeyDown(window, virtualKey(key));
}

}  // namespace

std::unique_ptr<Desktop> createDesktop() { return std::make_unique<Win32Desktop>(); }

}  // namespace quellbo::relay
