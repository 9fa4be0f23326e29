#include "relay/onebot/qq_group_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/encodings.h"
#include "platform/shared_library.h"
#include "relay/relay_engine.h"
#include "tests/support/fake_relay_services.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

// The target over a client whose in-memory bot answers every action.
class QqGroupTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.start();
    fake.bot->accept();
    fake.bot->onSend = [this](const std::string& frame) {
      const std::string echo = frame.substr(frame.find("\"echo\":\"") + 8);
      const std::string id = echo.substr(0, echo.find('"'));
      fake.bot->push(botAnswers
                         ? R"({"status":"ok","retcode":0,"echo":")" + id + "\"}"
                         : R"({"status":"failed","retcode":100,"wording":"no such group","echo":")" + id + "\"}");
    };
  }

  std::optional<Delivery> post(const Text& text) {
    std::optional<Delivery> delivery;
    target.post({.text = text, .pictures = {}}, [&](Delivery d) { delivery = d; });
    fake.advance(0);
    return delivery;
  }

  test::FakeRelayServices fake;
  OneBotClient client{
      {.address = {.url = "ws://127.0.0.1:1", .token = ""}, .groups = {}, .senders = {}}, fake.botConnections(), fake};
  QqGroupTarget target{client, 654321};
  bool botAnswers = true;
};

TEST_F(QqGroupTargetTest, IdNamesTheGroup) { EXPECT_EQ(target.id(), "QQ:654321"); }

TEST_F(QqGroupTargetTest, DeliveredWhenTheBotAnswersOk) {
  const auto delivery = post("【今日爆款】保温杯");
  ASSERT_TRUE(delivery.has_value());
  EXPECT_EQ(delivery->status, DeliveryStatus::Delivered);
  ASSERT_EQ(fake.bot->sent.size(), 1u);
  EXPECT_NE(fake.bot->sent[0].find("\"group_id\":654321"), std::string::npos);
}

// libcrypto's decoder, so that the test does not trust the encoder it checks.
std::string base64Decoded(const std::string& text) {
  static platform::SharedLibrary library({"crypto", 3});
  int (*decode)(unsigned char*, const unsigned char*, int) = nullptr;
  if (!library.find("EVP_DecodeBlock", decode)) return "libcrypto: " + library.error();
  std::string bytes(text.size() / 4 * 3, '\0');
  const int length = decode(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return "not base64";
  // It keeps the bytes the padding stands for.
  const auto padding =
      static_cast<std::size_t>(std::count(text.end() - std::min<std::size_t>(text.size(), 2), text.end(), '='));
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

TEST_F(QqGroupTargetTest, PicturesGoFirstAsTheirExactBytesInBase64ThenTheText) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::vector<Picture> pictures = {
      {.bytes = "\x89PNG\r\n\x1a\n" + binary}, {.bytes = "\xFF\xD8\xFF\xE0" + binary + "x"}, {.bytes = "GIF89a"}};
  std::optional<Delivery> delivery;
  target.post({.text = "【今日爆款】保温杯", .pictures = pictures}, [&](Delivery d) { delivery = d; });
  fake.advance(0);
  ASSERT_TRUE(delivery.has_value());
  EXPECT_EQ(delivery->status, DeliveryStatus::Delivered);
  ASSERT_EQ(fake.bot->sent.size(), 1u);
  const nlohmann::json action = nlohmann::json::parse(fake.bot->sent[0]);
  EXPECT_EQ(action["action"], "send_group_msg");
  EXPECT_EQ(action["params"]["group_id"], 654321);
  const nlohmann::json& message = action["params"]["message"];
  ASSERT_EQ(message.size(), pictures.size() + 1);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(message[i]["type"], "image");
    const std::string file = message[i]["data"]["file"];
    ASSERT_TRUE(file.starts_with("base64://")) << file;
    EXPECT_EQ(base64Decoded(file.substr(9)), pictures[i].bytes) << "picture " << i + 1;
  }
  EXPECT_EQ(message.back(),
            (nlohmann::json{{"type", "text"}, {"data", {{"text", platform::toUtf8("【今日爆款】保温杯")}}}}));
}

// The bot's failure answer refuses this post; a bot that is not there, or
// whose QQ is offline, leaves the group unavailable for now.
TEST_F(QqGroupTargetTest, RefusedByTheBotOrUnavailableWithTheReason) {
  botAnswers = false;
  const auto refused = post("deal");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, DeliveryStatus::Refused);
  EXPECT_EQ(refused->detail, "机器人拒绝（retcode 100）：no such group");

  fake.bot->push(R"({"post_type":"notice","notice_type":"bot_offline"})");
  const auto offline = post("deal");
  ASSERT_TRUE(offline.has_value());
  EXPECT_EQ(offline->status, DeliveryStatus::Unavailable);
  EXPECT_EQ(offline->detail, "机器人的QQ不在线：机器人拒绝（retcode 100）：no such group");

  fake.bot->drop("gone");
  const auto disconnected = post("deal");
  ASSERT_TRUE(disconnected.has_value());
  EXPECT_EQ(disconnected->status, DeliveryStatus::Unavailable);
  EXPECT_EQ(disconnected->detail, "机器人未连接");
}

// The engine posting through the target to an in-memory bot that answers
// only when the test says so.
class QqGroupEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store.open(dir.fileText("relay.db")));
    client.start();
    fake.bot->accept();
    engine.start();
  }

  void accept(const Text& text) {
    engine.accept({.source = "OneBot", .sourceGroup = "8888", .sender = "111", .messageKey = {}, .text = text});
  }
  // The text and echo of each action sent, in order.
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& frame : fake.bot->sent) {
      const auto at = frame.find("\"text\":\"") + 8;
      const auto echoAt = frame.find("\"echo\":\"") + 8;
      out.emplace_back(frame.substr(at, frame.find('"', at) - at),
                       frame.substr(echoAt, frame.find('"', echoAt) - echoAt));
    }
    return out;
  }
  void answer(const std::string& echo, bool ok) {
    fake.bot->push(ok ? R"({"status":"ok","retcode":0,"echo":")" + echo + "\"}"
                      : R"({"status":"failed","retcode":100,"wording":"no such group","echo":")" + echo + "\"}");
  }
  std::vector<LogEntry> logOf(const Text& what) const {
    std::vector<LogEntry> rows;
    for (const LogEntry& e : logged) {
      if (e.what.find(what) != Text::npos) rows.push_back(e);
    }
    return rows;
  }

  test::FakeRelayServices fake;
  test::TempDir dir;
  RelayStore store;
  OneBotClient client{
      {.address = {.url = "ws://127.0.0.1:1", .token = ""}, .groups = {}, .senders = {}}, fake.botConnections(), fake};
  QqGroupTarget target{client, 654321};
  std::vector<LogEntry> logged;
  RelayEngine engine{
      {.store = &store,
       .targets = {&target},
       .convert = [](const Text& text) { return convert::outcomeOf(convert::Outcome::Converted, text); },
       .settings = {.sendIntervalSeconds = 3, .duplicateMinutes = 30, .whenUnsupported = WhenUnsupported::PostOriginal},
       .wallClock = [this] { return static_cast<std::int64_t>(fake.now); },
       .onLog = [this](const LogEntry& entry) { logged.push_back(entry); },
       .timers = &fake,
       .clock = &fake}};
};

TEST_F(QqGroupEngineTest, APostTheBotLeavesUnansweredIsSentOnceAndTheNextDealGoesOn) {
  for (const Text text : {"one", "two", "three"}) accept(text);
  fake.advance(0);
  ASSERT_EQ(sent().size(), 1u);
  // Waits a minute for the answer, sending nothing more.
  fake.advance(OneBotClient::kAnswerLimitMs - 1);
  EXPECT_EQ(sent().size(), 1u);
  fake.advance(1);
  ASSERT_EQ(logOf("未确认").size(), 1u);
  EXPECT_EQ(logOf("未确认")[0].what, "未确认：机器人 60 秒内没有答复，无法确认是否已发出；不再重发");
  EXPECT_EQ(logOf("未确认")[0].target, "QQ:654321");
  // The next deal after the pause; the late answer to the first still counts.
  fake.advance(3'000);
  ASSERT_EQ(sent().size(), 2u);
  answer(sent()[0].second, true);
  EXPECT_EQ(logOf("已发送（答复迟到）").size(), 1u);
  answer(sent()[1].second, true);
  fake.advance(3'000);
  ASSERT_EQ(sent().size(), 3u);
  answer(sent()[2].second, true);
  fake.advance(10 * 60'000);
  const auto posts = sent();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].first, "one");
  EXPECT_EQ(posts[1].first, "two");
  EXPECT_EQ(posts[2].first, "three");
  EXPECT_EQ(logOf("已发送").size(), 3u);
}

TEST_F(QqGroupEngineTest, ADropWhileWaitingSendsThePostOnceMoreAfterTheReconnect) {
  accept("one");
  fake.advance(0);
  ASSERT_EQ(sent().size(), 1u);
  fake.advance(5'000);
  fake.bot->drop("gone");
  fake.advance(OneBotClient::kFirstRetryMs);
  fake.bot->accept();
  engine.targetAvailable(target.id());
  fake.advance(0);
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[1].first, "one");
  answer(sent()[1].second, true);
  fake.advance(10 * 60'000);
  EXPECT_EQ(sent().size(), 2u);
  EXPECT_EQ(logOf("已发送").size(), 1u);
}

}  // namespace
}  // namespace quellbo::relay
