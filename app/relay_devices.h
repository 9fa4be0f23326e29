#pragma once

#include <functional>

#include "relay/chat/desktop.h"
#include "relay/onebot/bot_connection.h"

namespace quellbo::app {

// What the relay and the handlers drive besides the platform services: the
// session's desktop and the bot's connections. The program installs its own
// at start, a test its stand-ins; until then there is neither.
struct RelayDevices {
  relay::DesktopSource desktop;
  relay::BotConnectionFactory connectBot;
};

void installRelayDevices(RelayDevices devices);
// The desktop, nullptr without one.
relay::Desktop* desktop();
relay::DesktopSource desktops();
// A connection that says why it cannot connect when none was installed.
relay::BotConnectionFactory botConnections();

}  // namespace quellbo::app
