#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "relay/onebot/bot_connection.h"

namespace quellbo::relay {

// The bot connection on Qt WebSockets is a module of its own, so that Qt
// Network and Qt WebSockets load when the relay first connects, not with the
// program. The module lies beside the program, or where the package installs
// it. Its file takes the system's suffix (moduleFileName); CMake names it so.
inline constexpr const char* kBotModuleName = "quellbo-bot";

// A connection from the first folder whose module loads. When none does, a
// connection whose every open ends at once in disconnected, saying why. Needs
// a running Qt event loop.
std::unique_ptr<BotConnection> createQtBotConnection(const QStringList& folders);
// The same, from the program's folders.
std::unique_ptr<BotConnection> createQtBotConnection();

}  // namespace quellbo::relay
