// The relay's bot client over any session: frames from the bot as the
// connection hands them over, mixed with posts, passing time, drops and
// reconnects. Each line of the input is one step; a line starting with '!'
// is an event (see step()), any other line a frame from the bot.
// Properties: every frame is dispatched as readBotFrame reads it (a wanted
// group message once and unchanged, a problem always in words); every post
// ends once, Sent only on the bot's "ok" answer to its own echo, and at most
// one late answer after Unconfirmed; stop leaves nothing waiting.
// Run with -dict=fuzz/fuzz_onebot_client.dict to reach the answers sooner.
#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/timers.h"
#include "relay/onebot/bot_connection.h"
#include "relay/onebot/onebot_client.h"
#include "relay/onebot/onebot_event.h"

using namespace quellbo;

namespace {

constexpr std::int64_t kSourceGroup = 1;
const std::vector<std::int64_t> kSenders = {2, 3};

// Time passes only when a step says so: the earliest timer runs.
class StepTimers : public platform::Timers {
 public:
  platform::TimerId startTimer(int ms, std::function<void()> task) override {
    const platform::TimerId id = ++m_lastId;
    m_waiting[id] = {.due = m_now + std::max(ms, 0), .task = std::move(task)};
    return id;
  }
  void cancelTimer(platform::TimerId id) override { m_waiting.erase(id); }
  void runOnWorker(std::function<void()> work, std::function<void()> done) override {
    work();
    done();
  }
  void runNext() {
    const auto next = std::min_element(m_waiting.begin(), m_waiting.end(), [](const auto& a, const auto& b) {
      return a.second.due != b.second.due ? a.second.due < b.second.due : a.first < b.first;
    });
    if (next == m_waiting.end()) return;
    m_now = next->second.due;
    const std::function<void()> task = std::move(next->second.task);
    m_waiting.erase(next);
    task();
  }

 private:
  struct Waiting {
    long long due = 0;
    std::function<void()> task;
  };
  std::map<platform::TimerId, Waiting> m_waiting;
  platform::TimerId m_lastId = 0;
  long long m_now = 0;
};

enum class Link { Closed, Opening, Open };

// The bot's end of the WebSocket, driven by the steps.
class StepConnection : public relay::BotConnection {
 public:
  explicit StepConnection(StepConnection*& self) { self = this; }
  void setHandlers(relay::BotHandlers handlers) override { m_handlers = std::move(handlers); }
  void open(const relay::BotAddress&) override { m_link = Link::Opening; }
  void close() override { m_link = Link::Closed; }
  bool send(std::string frame) override {
    if (m_link != Link::Open) return false;
    m_sent.push_back(std::move(frame));
    return true;
  }

  Link link() const { return m_link; }
  const relay::BotHandlers& handlers() const { return m_handlers; }
  void setLink(Link link) { m_link = link; }
  std::vector<std::string> takeSent() { return std::exchange(m_sent, {}); }

 private:
  relay::BotHandlers m_handlers;
  Link m_link = Link::Closed;
  std::vector<std::string> m_sent;
};

// One post's results as they came.
struct Post {
  std::uint64_t echo = 0;
  int finals = 0;
  int unconfirmed = 0;
};

std::optional<std::uint64_t> ourEcho(std::string_view echo) {
  constexpr std::string_view kPrefix = "quellbo-";
  if (!echo.starts_with(kPrefix)) return std::nullopt;
  echo.remove_prefix(kPrefix.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(echo.data(), echo.data() + echo.size(), number);
  if (error != std::errc{} || end != echo.data() + echo.size()) return std::nullopt;
  return number;
}

bool sameMessage(const relay::GroupMessage& a, const relay::GroupMessage& b) {
  return a.groupId == b.groupId && a.messageId == b.messageId && a.userId == b.userId && a.nickname == b.nickname &&
         a.text == b.text && a.pictureUrls == b.pictureUrls;
}

// loginId: the account the bot named on this connection; 0 while unknown.
bool wanted(const relay::GroupMessage& message, std::int64_t loginId) {
  // The bot's own posts, and another bot's events, are never deals.
  if (message.selfId != 0 && message.userId == message.selfId) return false;
  if (loginId != 0 && (message.userId == loginId || (message.selfId != 0 && message.selfId != loginId))) return false;
  return message.groupId == kSourceGroup &&
         std::find(kSenders.begin(), kSenders.end(), message.userId) != kSenders.end();
}

bool isPlainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

class Session {
 public:
  Session()
      : m_client(
            {.address = {.url = "ws://127.0.0.1:1", .token = {}}, .groups = {kSourceGroup}, .senders = kSenders},
            [this] { return std::make_unique<StepConnection>(m_connection); }, m_timers) {
    m_client.onMessage([this](const relay::GroupMessage& message) { m_messages.push_back(message); });
    m_client.onDropped([this](const relay::OneBotClient::Dropped& dropped) { m_dropped.push_back(dropped); });
    m_client.start();
    m_connection->setLink(Link::Open);
    connected();
  }

  void step(std::string_view line) {
    if (!line.starts_with('!') || line.size() < 2) return received(line);
    switch (line[1]) {
      case 's':  // a post of the rest of the line
        return post(line.substr(2));
      case 't':  // the earliest timer runs
        return m_timers.runNext();
      case 'c':  // an open attempt succeeds
        if (m_connection->link() != Link::Opening) return;
        m_connection->setLink(Link::Open);
        return connected();
      case 'd':  // the connection drops, or the attempt fails
        if (m_connection->link() == Link::Closed) return;
        m_connection->setLink(Link::Closed);
        return m_connection->handlers().disconnected("dropped");
      case 'u':  // a text frame that is not UTF-8
        if (m_connection->link() != Link::Open) return;
        m_connection->handlers().unreadable("not UTF-8");
        FUZZ_CHECK(m_messages.empty() && m_dropped.size() == 1 && !m_dropped[0].message && !m_dropped[0].why.empty());
        m_dropped.clear();
        return;
      case 'x':
        return m_client.stop();
      case 'g':
        return m_client.start();
      default:
        return received(line);
    }
  }

  void finish() {
    m_client.stop();
    for (const Post& post : m_posts) {
      FUZZ_CHECK(post.finals + post.unconfirmed >= 1);
    }
  }

 private:
  // On every connect the client asks who the bot is, and nothing else.
  void connected() {
    m_connection->handlers().connected();
    m_loginId = 0;
    const std::vector<std::string> sent = m_connection->takeSent();
    FUZZ_CHECK(sent.size() == 1);
    const auto action = nlohmann::json::parse(sent[0], nullptr, false);
    FUZZ_CHECK(!action.is_discarded() && action.value("action", "") == "get_login_info");
    const auto echo = ourEcho(action.value("echo", ""));
    FUZZ_CHECK(echo && *echo > m_lastEcho);
    m_lastEcho = *echo;
    m_loginEcho = *echo;
  }

  void received(std::string_view frame) {
    if (m_connection->link() != Link::Open) return;
    const relay::BotFrame read = relay::readBotFrame(frame);
    m_answer = read.kind == relay::FrameKind::Answer ? std::optional(read.answer) : std::nullopt;
    m_inFrame = true;
    m_connection->handlers().received(std::string(frame));
    m_inFrame = false;
    m_answer.reset();
    if (read.kind == relay::FrameKind::Answer && read.answer.status == relay::ActionStatus::Ok &&
        ourEcho(read.answer.echo) == m_loginEcho) {
      m_loginId = read.answer.userId;
    }

    switch (read.kind) {
      case relay::FrameKind::Message:
        FUZZ_CHECK(m_dropped.empty());
        if (wanted(read.message, m_loginId)) {
          FUZZ_CHECK(m_messages.size() == 1 && sameMessage(m_messages[0], read.message));
        } else {
          FUZZ_CHECK(m_messages.empty());
        }
        break;
      case relay::FrameKind::BadMessage:
        FUZZ_CHECK(m_messages.empty() && !read.problem.empty());
        if (wanted(read.message, m_loginId)) {
          FUZZ_CHECK(m_dropped.size() == 1 && m_dropped[0].message && sameMessage(*m_dropped[0].message, read.message));
          FUZZ_CHECK(m_dropped[0].why == read.problem);
        } else {
          FUZZ_CHECK(m_dropped.empty());
        }
        break;
      case relay::FrameKind::Unreadable:
        FUZZ_CHECK(m_messages.empty() && !read.problem.empty());
        FUZZ_CHECK(m_dropped.size() == 1 && !m_dropped[0].message && m_dropped[0].why == read.problem);
        break;
      case relay::FrameKind::Answer:
        FUZZ_CHECK(read.answer.status == relay::ActionStatus::Ok || !read.answer.detail.empty());
        [[fallthrough]];
      case relay::FrameKind::Other:
      case relay::FrameKind::QqStatus:
        FUZZ_CHECK(m_messages.empty() && m_dropped.empty());
        break;
    }
    m_messages.clear();
    m_dropped.clear();
  }

  void post(std::string_view text) {
    const std::size_t index = m_posts.size();
    m_posts.emplace_back();
    m_client.sendGroupMessage(kSourceGroup, Text(text),
                              [this, index](const relay::SendResult& result) { done(index, result); });
    const std::vector<std::string> sent = m_connection->takeSent();
    FUZZ_CHECK(sent.size() <= 1);
    if (sent.empty()) return;
    // The action is JSON that names the group, the text and the post's own echo.
    const auto action = nlohmann::json::parse(sent[0], nullptr, false);
    FUZZ_CHECK(!action.is_discarded());
    FUZZ_CHECK(action.value("action", "") == "send_group_msg");
    FUZZ_CHECK(action["params"]["group_id"] == kSourceGroup);
    const auto echo = ourEcho(action.value("echo", ""));
    FUZZ_CHECK(echo && *echo > m_lastEcho);
    m_lastEcho = *echo;
    m_posts[index].echo = *echo;
    const auto& message = action["params"]["message"];
    FUZZ_CHECK(message.is_array() && !message.empty());
    if (isPlainAscii(text)) FUZZ_CHECK(message.back()["data"]["text"] == std::string(text));
  }

  void done(std::size_t index, const relay::SendResult& result) {
    Post& post = m_posts[index];
    FUZZ_CHECK(post.finals == 0);
    if (result.status == relay::SendStatus::Unconfirmed) {
      FUZZ_CHECK(post.unconfirmed == 0);
      ++post.unconfirmed;
    } else {
      ++post.finals;
    }
    FUZZ_CHECK(result.status == relay::SendStatus::Sent || !result.detail.empty());
    // Only the bot's answer to this post ends it during a frame; only an
    // answer makes it sent.
    if (m_inFrame) {
      FUZZ_CHECK(m_answer && ourEcho(m_answer->echo) == post.echo && result.detail == m_answer->detail);
      FUZZ_CHECK((result.status == relay::SendStatus::Sent) == (m_answer->status == relay::ActionStatus::Ok));
    } else {
      FUZZ_CHECK(result.status != relay::SendStatus::Sent);
    }
  }

  StepTimers m_timers;
  StepConnection* m_connection = nullptr;
  relay::OneBotClient m_client;
  std::vector<Post> m_posts;
  bool m_inFrame = false;
  std::uint64_t m_lastEcho = 0;   // echoes only grow
  std::uint64_t m_loginEcho = 0;  // of this connection's get_login_info
  std::int64_t m_loginId = 0;
  std::optional<relay::ActionAnswer> m_answer;  // of the frame being handed over
  std::vector<relay::GroupMessage> m_messages;
  std::vector<relay::OneBotClient::Dropped> m_dropped;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Session session;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    session.step(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
  session.finish();
  return 0;
}
