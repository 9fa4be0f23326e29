#include "app/relay_devices.h"

#include <memory>

#include "platform/services.h"

namespace quellbo::app {

namespace {

RelayDevices& installed() {
  static RelayDevices devices;
  return devices;
}

// Stands in until the program installs its connections: every open fails,
// from the event loop as a real attempt does.
class NoBotConnection : public relay::BotConnection {
 public:
  ~NoBotConnection() override { close(); }
  void setHandlers(relay::BotHandlers handlers) override { m_handlers = std::move(handlers); }
  void open(const relay::BotAddress&) override {
    close();
    m_timer = platform::services().startTimer(0, [this] {
      m_timer = 0;
      if (m_handlers.disconnected) m_handlers.disconnected("无法连接：本程序没有机器人连接");
    });
  }
  void close() override {
    if (m_timer != 0) platform::services().cancelTimer(m_timer);
    m_timer = 0;
  }
  bool send(std::string) override { return false; }

 private:
  relay::BotHandlers m_handlers;
  platform::TimerId m_timer = 0;
};

}  // namespace

void installRelayDevices(RelayDevices devices) { installed() = std::move(devices); }

relay::Desktop* desktop() { return installed().desktop ? installed().desktop() : nullptr; }

relay::DesktopSource desktops() {
  return [] { return desktop(); };
}

relay::BotConnectionFactory botConnections() {
  if (installed().connectBot) return installed().connectBot;
  return [] { return std::make_unique<NoBotConnection>(); };
}

}  // namespace quellbo::app
