#include <QGuiApplication>
#include <QWidget>

#include "platform/window_owner.h"
// Xlib's macros clash with Qt's headers, so it comes after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quellbo::platform {

// Qt names an owner to the window manager only for a window of its own
// process, so the hint is set here.
void keepAboveOwner(QWidget* window, std::uint64_t owner) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (window == nullptr || owner == 0 || x11 == nullptr || x11->display() == nullptr) return;
  XSetTransientForHint(x11->display(), static_cast<Window>(window->winId()), static_cast<Window>(owner));
  XFlush(x11->display());
}

}  // namespace quellbo::platform
