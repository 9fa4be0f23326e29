#pragma once

#include <X11/Xlib.h>

namespace quellbo::test {

// The ping a window manager sends to learn whether a program still handles
// its events; the program answers to the root window.
class WindowPing {
 public:
  // Also watches the root window for the answers.
  explicit WindowPing(Display* display);

  void send(Window window) const;
  bool isAnswer(const XEvent& event, Window window) const;

 private:
  Display* m_display;
  Atom m_protocols;
  Atom m_ping;
};

}  // namespace quellbo::test
