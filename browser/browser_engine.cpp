#include "browser/browser_engine.h"

#include <QCoreApplication>

#include "platform/process.h"

namespace quellbo::app {

void prepareBrowserEngine() {
  // The engine's pages render in a context shared with the widgets.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine refuses to start its sandbox for root, and then shows no page.
  if (platform::runningAsSuperuser()) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace quellbo::app
