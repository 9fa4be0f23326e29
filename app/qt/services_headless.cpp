#include "app/qt/services_headless.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/clock.h"
#include "platform/stop_signals.h"
#include "relay/onebot/qt/bot_connection_qt.h"

namespace quellbo::platform {

bool HeadlessServices::runUntilStopSignal() {
  const int fd = catchStopSignals();
  if (fd < 0) return false;
  QSocketNotifier notifier(fd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  return true;
}

MessageAnswer HeadlessServices::showMessage(const Text&, MessageButtons buttons, const Text&) {
  return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void HeadlessServices::processEvents() { QCoreApplication::processEvents(); }

app::RelayDevices HeadlessServices::relayDevices() {
  return {.desktop = [] { return static_cast<relay::Desktop*>(nullptr); },
          .connectBot = [] { return relay::createQtBotConnection(); }};
}

std::uint64_t HeadlessServices::uptimeMs() { return systemUptimeMs(); }

void HeadlessServices::sleepMs(int ms) { systemSleepMs(ms < 0 ? 0 : ms); }

}  // namespace quellbo::platform
