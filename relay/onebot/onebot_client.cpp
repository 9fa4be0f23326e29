#include "relay/onebot/onebot_client.h"

#include <algorithm>
#include <charconv>

#include "convert/request_signing.h"

namespace quellbo::relay {

namespace {

constexpr std::string_view kEchoPrefix = "quellbo-";

std::string echoOf(std::uint64_t number) { return std::string(kEchoPrefix) + std::to_string(number); }

// The number of one of our echoes; 0 for anyone else's.
std::uint64_t echoNumber(std::string_view echo) {
  if (!echo.starts_with(kEchoPrefix)) return 0;
  echo.remove_prefix(kEchoPrefix.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(echo.data(), echo.data() + echo.size(), number);
  return error == std::errc{} && end == echo.data() + echo.size() ? number : 0;
}

}  // namespace

OneBotClient::OneBotClient(OneBotOptions options, const BotConnectionFactory& connect, platform::Timers& timers)
    : m_options(std::move(options)), m_timers(timers), m_connection(connect()) {
  m_connection->setHandlers({
      .connected = [this] { connected(); },
      .disconnected = [this](const Text& reason) { disconnected(reason); },
      .received = [this](const std::string& frame) { received(frame); },
      .unreadable =
          [this](const Text& reason) {
            if (m_onDropped) m_onDropped({.message = std::nullopt, .why = reason});
          },
  });
}

OneBotClient::~OneBotClient() {
  // The owner is going away: nothing is called back into it any more.
  for (const auto& [echo, pending] : m_pending) m_timers.cancelTimer(pending.timer);
  m_late.clear();
  m_timers.cancelTimer(m_retryTimer);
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
  m_timers.cancelTimer(m_retryTimer);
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
  m_qqOnline = true;
  m_loginId = 0;
  m_loginEcho = ++m_lastEcho;
  // Its answer comes, or not, like any other; until then the events' own
  // self_id tells the bot's posts.
  m_connection->send(getLoginInfoAction(echoOf(m_loginEcho)));
  setStatus({.state = BotState::Connected, .lastError = {}, .retryMs = 0});
}

void OneBotClient::disconnected(const Text& reason) {
  if (!m_started) return;
  const int pause = m_retryMs;
  m_retryMs = std::min(m_retryMs * 2, kLastRetryMs);
  m_retryTimer = m_timers.startTimer(pause, [this] {
    m_retryTimer = 0;
    connect();
  });
  // The state changes first: a post sent again from done fails as unconnected.
  setStatus({.state = BotState::Disconnected, .lastError = reason, .retryMs = pause});
  failPending(reason);
}

void OneBotClient::received(const std::string& frame) {
  BotFrame read = readBotFrame(frame);
  switch (read.kind) {
    case FrameKind::Answer:
      answered(read.answer);
      return;
    case FrameKind::Message:
      m_qqOnline = true;
      if (wanted(read.message) && m_onMessage) m_onMessage(read.message);
      return;
    case FrameKind::BadMessage:
      if (wanted(read.message) && m_onDropped) m_onDropped({.message = std::move(read.message), .why = read.problem});
      return;
    case FrameKind::Unreadable:
      if (m_onDropped) m_onDropped({.message = std::nullopt, .why = read.problem});
      return;
    case FrameKind::QqStatus:
      m_qqOnline = read.qqOnline;
      return;
    case FrameKind::Other:
      return;
  }
}

void OneBotClient::answered(const ActionAnswer& answer) {
  const std::uint64_t echo = echoNumber(answer.echo);
  if (echo != 0 && echo == m_loginEcho) {
    if (answer.status == ActionStatus::Ok) m_loginId = answer.userId;
    return;
  }
  SendResult result{.status = SendStatus::Sent, .detail = {}};
  if (answer.status != ActionStatus::Ok) {
    // A bot whose QQ is offline refuses everything until it is back: the
    // post waits, as for a dropped connection.
    result = m_qqOnline ? SendResult{.status = SendStatus::Refused, .detail = answer.detail}
                        : SendResult{.status = SendStatus::Failed, .detail = "机器人的QQ不在线：" + answer.detail};
  }
  if (const auto late = m_late.find(echo); late != m_late.end()) {
    const SendDone done = std::move(late->second);
    m_late.erase(late);
    if (done) done(result);
    return;
  }
  finish(echo, result);
}

bool OneBotClient::byABot(const GroupMessage& message) const {
  if (message.selfId != 0 && message.userId == message.selfId) return true;
  if (m_loginId == 0) return false;
  return message.userId == m_loginId || (message.selfId != 0 && message.selfId != m_loginId);
}

bool OneBotClient::wanted(const GroupMessage& message) const {
  if (byABot(message)) return false;
  const auto listed = [](const std::vector<std::int64_t>& list, std::int64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  return listed(m_options.groups, message.groupId) &&
         (m_options.senders.empty() || listed(m_options.senders, message.userId));
}

void OneBotClient::sendGroupMessage(std::int64_t groupId, const Text& text, SendDone done,
                                    const std::vector<std::string_view>& pictures) {
  const std::uint64_t echo = ++m_lastEcho;
  // A failure is reported from the event loop too, so that a caller that
  // sends the next post from done does not recurse.
  if (m_status.state != BotState::Connected) {
    await(echo, std::move(done), 0, "机器人未连接");
    return;
  }
  std::optional<std::string> frame = sendGroupMessageAction(groupId, text, echoOf(echo), pictures);
  if (!frame) {
    await(echo, std::move(done), 0, "图片无法编码：" + convert::digestError());
    return;
  }
  // Waiting before sending: the answer may come at once.
  const platform::TimerId timer = m_timers.startTimer(kAnswerLimitMs, [this, echo] { unconfirmed(echo); });
  m_pending[echo] = {.done = std::move(done), .timer = timer};
  if (!m_connection->send(std::move(*frame))) {
    Pending& pending = m_pending[echo];
    m_timers.cancelTimer(pending.timer);
    await(echo, std::move(pending.done), 0, "发送失败：连接不可用");
  }
}

void OneBotClient::await(std::uint64_t echo, SendDone done, int ms, const Text& reason) {
  const platform::TimerId timer =
      m_timers.startTimer(ms, [this, echo, reason] { finish(echo, {.status = SendStatus::Failed, .detail = reason}); });
  m_pending[echo] = {.done = std::move(done), .timer = timer};
}

void OneBotClient::unconfirmed(std::uint64_t echo) {
  const auto it = m_pending.find(echo);
  if (it == m_pending.end()) return;
  SendDone done = std::move(it->second.done);
  m_pending.erase(it);
  // Kept for the answer that may still come; the done that runs now may
  // send again, so it is called last.
  m_late[echo] = done;
  if (m_late.size() > kLateAnswersKept) m_late.erase(m_late.begin());
  if (done) {
    done({.status = SendStatus::Unconfirmed,
          .detail = "机器人 " + std::to_string(kAnswerLimitMs / 1000) + " 秒内没有答复"});
  }
}

void OneBotClient::finish(std::uint64_t echo, const SendResult& result) {
  const auto it = m_pending.find(echo);
  if (it == m_pending.end()) return;
  Pending pending = std::move(it->second);
  m_pending.erase(it);
  m_timers.cancelTimer(pending.timer);
  if (pending.done) pending.done(result);
}

void OneBotClient::failPending(const Text& reason) {
  // An answer to an earlier connection's action no longer comes.
  m_late.clear();
  auto pending = std::move(m_pending);
  m_pending.clear();
  for (auto& [echo, one] : pending) {
    m_timers.cancelTimer(one.timer);
    if (one.done) one.done({.status = SendStatus::Failed, .detail = reason});
  }
}

void OneBotClient::setStatus(BotStatus status) {
  if (status == m_status) return;
  m_status = std::move(status);
  if (m_onStatus) m_onStatus(m_status);
}

}  // namespace quellbo::relay
