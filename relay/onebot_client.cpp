#include "relay/onebot_client.h"

#include <algorithm>

namespace quellbo::relay {

OneBotClient::OneBotClient(OneBotOptions options)
    : m_options(std::move(options)), m_connection(platform::services().createBotConnection()) {
  m_connection->setHandlers({
      .connected = [this] { connected(); },
      .disconnected = [this](const Text& reason) { disconnected(reason); },
      .received = [this](const std::string& frame) { received(frame); },
  });
}

OneBotClient::~OneBotClient() {
  // The owner is going away: nothing is called back into it any more.
  for (const auto& [echo, pending] : m_pending) platform::services().cancelTimer(pending.timer);
  platform::services().cancelTimer(m_retryTimer);
  m_connection->close();
}

void OneBotClient::start() {
  if (m_started) return;
  m_started = true;
  m_retryMs = kFirstRetryMs;
  connect();
}

void OneBotClient::stop() {
  m_started = false;
  platform::services().cancelTimer(m_retryTimer);
  m_retryTimer = 0;
  m_connection->close();
  setStatus({.state = BotState::Disconnected, .lastError = m_status.lastError, .retryMs = 0});
  failPending("已停止");
}

void OneBotClient::connect() {
  setStatus({.state = BotState::Connecting, .lastError = m_status.lastError, .retryMs = 0});
  m_connection->open(m_options.address);
}

void OneBotClient::connected() {
  m_retryMs = kFirstRetryMs;
  setStatus({.state = BotState::Connected, .lastError = {}, .retryMs = 0});
}

void OneBotClient::disconnected(const Text& reason) {
  if (!m_started) return;
  const int pause = m_retryMs;
  m_retryMs = std::min(m_retryMs * 2, kLastRetryMs);
  m_retryTimer = platform::services().startTimer(pause, [this] {
    m_retryTimer = 0;
    connect();
  });
  // The state changes first: a post sent again from done fails as unconnected.
  setStatus({.state = BotState::Disconnected, .lastError = reason, .retryMs = pause});
  failPending(reason);
}

void OneBotClient::received(const std::string& frame) {
  if (const auto answer = parseActionAnswer(frame)) {
    finish(answer->echo, {.status = answer->status == ActionStatus::Ok ? SendStatus::Sent : SendStatus::Failed,
                          .detail = answer->detail});
    return;
  }
  const auto message = parseGroupMessage(frame);
  if (message && wanted(*message) && m_onMessage) m_onMessage(*message);
}

bool OneBotClient::wanted(const GroupMessage& message) const {
  const auto listed = [](const std::vector<std::int64_t>& list, std::int64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  return listed(m_options.groups, message.groupId) &&
         (m_options.senders.empty() || listed(m_options.senders, message.userId));
}

void OneBotClient::sendGroupMessage(std::int64_t groupId, const Text& text, SendDone done) {
  const std::string echo = "quellbo-" + std::to_string(++m_lastEcho);
  // A failure is reported from the event loop too, so that a caller that
  // sends the next post from done does not recurse.
  if (m_status.state != BotState::Connected) {
    await(echo, std::move(done), 0, "机器人未连接");
    return;
  }
  // Waiting before sending: the answer may come at once.
  await(echo, std::move(done), kAnswerLimitMs, "机器人 " + std::to_string(kAnswerLimitMs / 1000) + " 秒内没有答复");
  if (!m_connection->send(sendGroupMessageAction(groupId, text, echo))) {
    const auto it = m_pending.find(echo);
    platform::services().cancelTimer(it->second.timer);
    SendDone failed = std::move(it->second.done);
    m_pending.erase(it);
    await(echo, std::move(failed), 0, "发送失败：连接不可用");
  }
}

void OneBotClient::await(const std::string& echo, SendDone done, int ms, const Text& reason) {
  const platform::TimerId timer = platform::services().startTimer(
      ms, [this, echo, reason] { finish(echo, {.status = SendStatus::Failed, .detail = reason}); });
  m_pending[echo] = {.done = std::move(done), .timer = timer};
}

void OneBotClient::finish(const std::string& echo, const SendResult& result) {
  const auto it = m_pending.find(echo);
  if (it == m_pending.end()) return;
  Pending pending = std::move(it->second);
  m_pending.erase(it);
  platform::services().cancelTimer(pending.timer);
  if (pending.done) pending.done(result);
}

void OneBotClient::failPending(const Text& reason) {
  auto pending = std::move(m_pending);
  m_pending.clear();
  for (auto& [echo, one] : pending) {
    platform::services().cancelTimer(one.timer);
    if (one.done) one.done({.status = SendStatus::Failed, .detail = reason});
  }
}

void OneBotClient::setStatus(BotStatus status) {
  if (status == m_status) return;
  m_status = std::move(status);
  if (m_onStatus) m_onStatus(m_status);
}

}  // namespace quellbo::relay
