#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/text.h"

namespace quellbo::relay {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A top-level window of another program, found by its title; 0 is none.
using ForeignWindow = std::uint64_t;

// Mouse actions of a synthetic click.
enum class MouseAction { LeftClick, RightClick, LeftPress };

// Keys the program presses, as its own values; each platform maps them to
// its key codes.
enum class Key {
  NoKey,
  Backspace,
  Tab,
  Return,
  Shift,
  Control,
  Alt,
  Escape,
  Space,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Digit0,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
};

// The key of a letter (either case) or a digit; NoKey for any other character.
Key characterKey(char c);

// The desktop primitives that chat delivery needs, one implementation per
// system (x11/, win32/), handed to the chat delivery by the program.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The top-level window whose title is exactly title, 0 when none.
  virtual ForeignWindow findWindowByTitle(const Text& title) = 0;
  // Top of the stacking order, neither moved nor resized; false when the
  // window is gone.
  virtual bool raiseWindow(ForeignWindow window) = 0;
  // Screen position of the window's client area origin.
  virtual Point clientOrigin(ForeignWindow window) = 0;
  virtual Point cursorPosition() = 0;
  virtual void setCursorPosition(Point screen) = 0;
  // The input calls return false when nothing could be sent: no input
  // synthesis on this desktop, a key it has no code for, a window gone.
  virtual bool mouseClick(MouseAction action) = 0;
  // System-wide key-down of each key in order, then key-up in the same
  // order; NoKey is skipped.
  virtual bool simulateKeyPress(Key key1, Key key2, Key key3) = 0;
  // One key-down sent to the window itself.
  virtual bool postKeyDown(ForeignWindow window, Key key) = 0;
  // Minimized (iconified): a paste into it would land nowhere.
  virtual bool isMinimized(ForeignWindow window) = 0;
  // Shows a minimized window again where it was; returns once it shows, or
  // after a short limit.
  virtual void restoreWindow(ForeignWindow window) = 0;
  virtual void minimizeWindow(ForeignWindow window) = 0;
};

// The desktop of the running session; nullptr when there is none to drive.
std::unique_ptr<Desktop> createDesktop();

// Hands out the desktop when it is first needed, so that a relay that never
// posts to a chat window never loads what drives it; nullptr when there is
// none.
using DesktopSource = std::function<Desktop*()>;

}  // namespace quellbo::relay
