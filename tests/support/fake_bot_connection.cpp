#include "tests/support/fake_bot_connection.h"

namespace quellbo::test {

FakeBotConnection::~FakeBotConnection() {
  if (m_gone) m_gone(this);
}

void FakeBotConnection::open(const relay::BotAddress& to) {
  address = to;
  ++opens;
  m_state = State::Opening;
}

void FakeBotConnection::accept() {
  if (m_state != State::Opening) return;
  m_state = State::Open;
  if (m_handlers.connected) m_handlers.connected();
}

void FakeBotConnection::refuse(const Text& reason) {
  if (m_state == State::Opening) end(reason);
}

void FakeBotConnection::drop(const Text& reason) {
  if (m_state == State::Open) end(reason);
}

void FakeBotConnection::push(const std::string& frame) {
  if (m_state == State::Open && m_handlers.received) m_handlers.received(frame);
}

bool FakeBotConnection::send(std::string frame) {
  if (m_state != State::Open) return false;
  if (answersLogin && frame.find(R"("action":"get_login_info")") != std::string::npos) {
    ++loginQueries;
    const std::size_t echo = frame.find(R"("echo":)");
    const std::size_t end = echo == std::string::npos ? echo : frame.find_first_of(",}", echo);
    const std::string echoField = echo == std::string::npos ? std::string() : frame.substr(echo, end - echo) + ",";
    push(R"({"status":"ok","retcode":0,"data":{"user_id":)" + std::to_string(selfId) + R"(,"nickname":"bot"},)" +
         echoField + R"("message":""})");
    return true;
  }
  sent.push_back(frame);
  if (onSend) onSend(frame);
  return true;
}

void FakeBotConnection::end(const Text& reason) {
  m_state = State::Idle;
  if (m_handlers.disconnected) m_handlers.disconnected(reason);
}

}  // namespace quellbo::test
