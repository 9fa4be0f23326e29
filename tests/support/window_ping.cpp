/*
 * Sends the window manager ping message to a window and recognizes the program's reply, which
 * comes back as a protocols message carrying the same ping atom and window.
 */
#include "tests/support/window_ping.h"

namespace quellbo::test {

WindowPing::WindowPing(Display* display)
    : m_display(display),
      m_protocols(XInternAtom(display, "WM_PROTOCOLS", False)),
      m_ping(XInternAtom(display, "_NET_WM_PING", False)) {
  // Toolkits answer to the root window with one of these masks.
  XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask | SubstructureNotifyMask);
}

void WindowPing::send(Window window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = m_protocols;
  // Format 32 makes the data hold longs; slot 2 carries the target window so isAnswer can tell
  // replies for different windows apart.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(m_ping);
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(m_display, window, False, NoEventMask, &event);
  // Flushing sends the ping at once instead of leaving it buffered.
  XFlush(m_display);
}

// Matches only replies naming this window.
bool WindowPing::isAnswer(const XEvent& event, Window window) const {
  return event.type == ClientMessage && event.xclient.message_type == m_protocols &&
         static_cast<Atom>(event.xclient.data.l[0]) == m_ping && static_cast<Window>(event.xclient.data.l[2]) == window;
}

}  // namespace quellbo::test
