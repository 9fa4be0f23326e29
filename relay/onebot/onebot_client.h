#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timers.h"
#include "relay/onebot/bot_connection.h"
#include "relay/onebot/onebot_event.h"

namespace quellbo::relay {

enum class BotState { Disconnected, Connecting, Connected };

struct BotStatus {
  BotState state = BotState::Disconnected;
  Text lastError;   // why the last attempt failed or the connection dropped
  int retryMs = 0;  // while disconnected: the pause before the next attempt
  bool operator==(const BotStatus&) const = default;
};

struct OneBotOptions {
  BotAddress address;
  std::vector<std::int64_t> groups;   // source groups
  std::vector<std::int64_t> senders;  // empty: every member
};

// Failed: not sent, or not taken while the bot's QQ is offline; tried again
// later. Refused: the bot, connected and online, answered with a failure.
// Unconfirmed: the bot did not answer within the limit; it has most likely
// posted, so the post is not repeated.
enum class SendStatus { Sent, Failed, Refused, Unconfirmed };

struct SendResult {
  SendStatus status = SendStatus::Failed;
  Text detail;  // why it failed or is unconfirmed, in words
};

// The relay's side of a OneBot v11 bot: one WebSocket that stays connected
// while started, the group messages it lets through, and send_group_msg.
// The bot's own posts (its account as the sender, as the event's self_id or
// as get_login_info names it, asked on every connect) and events another
// bot's account reports are never let through, and dropped quietly: they
// are not deals, and a group that is source and target would loop.
class OneBotClient {
 public:
  static constexpr int kFirstRetryMs = 1000;
  static constexpr int kLastRetryMs = 60000;
  // Bots answer late while QQ uploads a picture or a long message.
  static constexpr int kAnswerLimitMs = 60000;
  // Unconfirmed posts whose late answer is still awaited, the oldest
  // forgotten first.
  static constexpr std::size_t kLateAnswersKept = 64;

  // A frame that could not be taken: a group message from a source group
  // and listed sender (its ids and nickname in message), or a frame that
  // could not be read far enough to tell (message empty).
  struct Dropped {
    std::optional<GroupMessage> message;
    Text why;
  };

  using MessageHandler = std::function<void(const GroupMessage&)>;
  using DropHandler = std::function<void(const Dropped&)>;
  using StatusHandler = std::function<void(const BotStatus&)>;
  using SendDone = std::function<void(const SendResult&)>;

  // connect makes the client's one connection, at once; the timers outlive
  // the client.
  OneBotClient(OneBotOptions options, const BotConnectionFactory& connect, platform::Timers& timers);
  // Disconnects; what is still waiting for an answer is dropped without a
  // call to its done.
  ~OneBotClient();
  OneBotClient(const OneBotClient&) = delete;
  OneBotClient& operator=(const OneBotClient&) = delete;

  // Each group message from a source group and a listed sender, not the bot's own.
  void onMessage(MessageHandler handler) { m_onMessage = std::move(handler); }
  // Every other frame from them, and every frame that could not be read.
  void onDropped(DropHandler handler) { m_onDropped = std::move(handler); }
  void onStatus(StatusHandler handler) { m_onStatus = std::move(handler); }

  // Connects, and reconnects after every drop or failed attempt with a pause
  // that doubles from 1 s to at most 60 s, until stopped.
  void start();
  // Disconnects; what is waiting for an answer fails before this returns.
  void stop();
  const BotStatus& status() const { return m_status; }
  // The account the bot named when asked on connect; 0 until it answered.
  std::int64_t loginId() const { return m_loginId; }
  // False after the bot reported its QQ offline (a heartbeat, a notice),
  // until it reports it online again or a message comes.
  bool qqOnline() const { return m_qqOnline; }

  // Posts text into a group; done runs once from the event loop, Sent only
  // when the bot answered the action with success, Unconfirmed when it did
  // not answer within kAnswerLimitMs. After Unconfirmed, done runs once more
  // if the answer still comes on the same connection.
  // The pictures' bytes go before the text, each as a base64 image segment.
  void sendGroupMessage(std::int64_t groupId, const Text& text, SendDone done,
                        const std::vector<std::string_view>& pictures = {});

 private:
  struct Pending {
    SendDone done;
    platform::TimerId timer = 0;
  };

  void connect();
  void connected();
  void disconnected(const Text& reason);
  void received(const std::string& frame);
  void answered(const ActionAnswer& answer);
  // The bot's own post, or an event of another bot's account.
  bool byABot(const GroupMessage& message) const;
  void setStatus(BotStatus status);
  // Fails the action after ms unless its answer comes first.
  void await(std::uint64_t echo, SendDone done, int ms, const Text& reason);
  void finish(std::uint64_t echo, const SendResult& result);
  void failPending(const Text& reason);
  void unconfirmed(std::uint64_t echo);
  bool wanted(const GroupMessage& message) const;

  OneBotOptions m_options;
  platform::Timers& m_timers;
  std::unique_ptr<BotConnection> m_connection;
  MessageHandler m_onMessage;
  DropHandler m_onDropped;
  StatusHandler m_onStatus;
  BotStatus m_status;
  bool m_started = false;
  int m_retryMs = kFirstRetryMs;
  platform::TimerId m_retryTimer = 0;
  std::uint64_t m_lastEcho = 0;
  std::uint64_t m_loginEcho = 0;  // of the get_login_info sent on connect
  std::int64_t m_loginId = 0;
  bool m_qqOnline = true;
  std::map<std::uint64_t, Pending> m_pending;  // by echo number, so in the order sent
  std::map<std::uint64_t, SendDone> m_late;    // unconfirmed, by echo number
};

}  // namespace quellbo::relay
