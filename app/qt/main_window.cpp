#include "app/qt/main_window.h"

#include "app/form_spec.h"
#include "app/handlers.h"
#include "app/qt/affiliate_window.h"
#include "app/qt/form_widgets.h"
#include "app/qt/relay_window.h"
#include "app/relay_control.h"

namespace quellbo::app {

MainWindow::MainWindow() : MainWindow(Events{onMainWindowCreated, onMainWindowDestroying}) {
  // "转发设置" and "联盟设置" open windows of this toolkit.
  setRelayWindowOpener(RelayWindow::open);
  setAffiliateWindowOpener(AffiliateWindow::open);
}

MainWindow::MainWindow(Events events) : FormWindow(platform::Form::Main), m_events(std::move(events)) {
  buildForm(*this, mainForm());
  // Every control has its fixed place; the window does not grow.
  setFixedSize(size());
}

void MainWindow::created() {
  if (m_events.created) m_events.created();
  prepareFirstPaint(*this);
}

void MainWindow::destroying() {
  if (m_events.destroying) m_events.destroying();
}

}  // namespace quellbo::app
