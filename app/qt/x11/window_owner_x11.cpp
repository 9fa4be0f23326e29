#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include "app/qt/window_owner.h"
// Xlib's macros clash with Qt's headers, so it comes after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quellbo::platform {

namespace {

// Qt names an owner to the window manager only for a window of its own
// process, so the hint is set here, and set again whenever Qt makes a new
// native window for the widget (it does when the browser needs another
// kind of surface).
class OwnerHint : public QObject {
 public:
  OwnerHint(QWidget* window, std::uint64_t owner) : QObject(window), m_window(window), m_owner(owner) {
    window->installEventFilter(this);
    apply();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) apply();
    return false;
  }

 private:
  void apply() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr || !m_window->testAttribute(Qt::WA_WState_Created)) return;
    XSetTransientForHint(x11->display(), static_cast<Window>(m_window->winId()), static_cast<Window>(m_owner));
    XFlush(x11->display());
  }

  QWidget* m_window;
  std::uint64_t m_owner;
};

}  // namespace

void keepAboveOwner(QWidget* window, std::uint64_t owner) {
  if (window == nullptr || owner == 0) return;
  new OwnerHint(window, owner);
}

}  // namespace quellbo::platform
