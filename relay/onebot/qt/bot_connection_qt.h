#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/bot_connection.h"

namespace quellbo::platform {

// The bot connection on Qt WebSockets is a module of its own, so that Qt
// Network and Qt WebSockets load when the relay first connects, not with the
// program. The module lies beside the program, or where the package installs
// it.
inline constexpr const char* kBotModuleFile = "quellbo-bot.so";

// A connection from the first folder whose module loads. When none does, a
// connection whose every open ends at once in disconnected, saying why. Needs
// a running Qt event loop.
std::unique_ptr<BotConnection> createQtBotConnection(const QStringList& folders);
// The same, from the program's folders.
std::unique_ptr<BotConnection> createQtBotConnection();

}  // namespace quellbo::platform
