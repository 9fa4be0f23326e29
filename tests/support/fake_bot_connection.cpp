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

bool FakeBotConnection::send(const std::string& frame) {
  if (m_state != State::Open) return false;
  sent.push_back(frame);
  if (onSend) onSend(frame);
  return true;
}

void FakeBotConnection::end(const Text& reason) {
  m_state = State::Idle;
  if (m_handlers.disconnected) m_handlers.disconnected(reason);
}

}  // namespace quellbo::test
