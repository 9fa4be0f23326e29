#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/text.h"

namespace quellbo::relay {

// Where a bot's WebSocket server listens, and the token it wants.
struct BotAddress {
  Text url;    // ws:// or wss://
  Text token;  // sent as "Authorization: Bearer <token>" when not empty
};

// What a connection reports, always from the event loop. Frames are UTF-8.
struct BotHandlers {
  std::function<void()> connected;
  // After a drop, or when an open attempt failed; the reason is in words.
  std::function<void(const Text& reason)> disconnected;
  std::function<void(const std::string& frame)> received;
  // A frame skipped because it could not be read (a text frame that is not
  // UTF-8, a binary frame); the connection stays open. The reason is in words.
  std::function<void(const Text& reason)> unreadable;
};

// A WebSocket client to a chat bot, one implementation per toolkit, made by
// the factory the program hands the client, so that the logic is tested in
// memory.
class BotConnection {
 public:
  virtual ~BotConnection() = default;
  virtual void setHandlers(BotHandlers handlers) = 0;
  // Starts connecting; ends in connected or disconnected. An open connection
  // is closed first.
  virtual void open(const BotAddress& address) = 0;
  // Closes without reporting disconnected: the caller knows.
  virtual void close() = 0;
  // Sends one text frame; false when not connected. Taken by value, so
  // that a frame of tens of megabytes can be let go as soon as it is handed on.
  virtual bool send(std::string frame) = 0;
};

// Makes a new, unopened connection, never nullptr: one that cannot be made
// says why when it is opened.
using BotConnectionFactory = std::function<std::unique_ptr<BotConnection>()>;

}  // namespace quellbo::relay
