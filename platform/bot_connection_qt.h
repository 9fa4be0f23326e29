#pragma once

#include <memory>

#include "platform/bot_connection.h"

namespace quellbo::platform {

// A bot connection on Qt WebSockets; needs a running Qt event loop.
std::unique_ptr<BotConnection> createQtBotConnection();

}  // namespace quellbo::platform
