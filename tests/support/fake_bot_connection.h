#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "relay/onebot/bot_connection.h"

namespace quellbo::test {

// An in-memory bot connection that a test drives: it accepts or refuses the
// open attempt, pushes frames, drops the connection and sees what was sent.
class FakeBotConnection : public relay::BotConnection {
 public:
  // gone runs with this when the connection is destroyed.
  explicit FakeBotConnection(std::function<void(FakeBotConnection*)> gone = {}) : m_gone(std::move(gone)) {}
  ~FakeBotConnection() override;
  FakeBotConnection(const FakeBotConnection&) = delete;
  FakeBotConnection& operator=(const FakeBotConnection&) = delete;

  // Driving it, as the bot and the network would.
  void accept();                    // the pending open attempt succeeds
  void refuse(const Text& reason);  // the pending open attempt fails
  void drop(const Text& reason);    // the open connection is lost
  void push(const std::string& frame);

  bool opening() const { return m_state == State::Opening; }
  bool connected() const { return m_state == State::Open; }

  // As a bot does, it answers get_login_info itself with this account,
  // which then is neither in sent nor seen by onSend; unless told not to.
  std::int64_t selfId = 2854196310;
  bool answersLogin = true;

  // What the code under test did.
  relay::BotAddress address;
  int opens = 0;
  int loginQueries = 0;
  std::vector<std::string> sent;
  // Runs for each frame sent, after it is recorded; a test answers here.
  std::function<void(const std::string& frame)> onSend;

  void setHandlers(relay::BotHandlers handlers) override { m_handlers = std::move(handlers); }
  void open(const relay::BotAddress& address) override;
  void close() override { m_state = State::Idle; }
  bool send(std::string frame) override;

 private:
  enum class State { Idle, Opening, Open };
  void end(const Text& reason);

  relay::BotHandlers m_handlers;
  State m_state = State::Idle;
  std::function<void(FakeBotConnection*)> m_gone;
};

}  // namespace quellbo::test
