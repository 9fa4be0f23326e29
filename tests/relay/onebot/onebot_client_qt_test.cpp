#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/qt/services_qt.h"
#include "platform/encodings.h"
#include "relay/onebot/onebot_client.h"
#include "relay/onebot/qt/bot_connection_qt.h"
#include "tests/support/onebot_standin.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

using nlohmann::json;

// The client on the Qt services and a real WebSocket to the stand-in bot.
class OneBotClientQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::startQtApplication(test::QtDisplay::Offscreen));
    ASSERT_TRUE(bot.running());
    services = std::make_unique<platform::QtServices>();
    platform::installServices(services.get());
  }
  void TearDown() override {
    client.reset();
    platform::installServices(nullptr);
  }

  void start(const Text& token) {
    client = std::make_unique<OneBotClient>(
        OneBotOptions{.address = {.url = Text(bot.url()), .token = token}, .groups = {123456}, .senders = {}},
        [] { return createQtBotConnection(); }, *services);
    client->onMessage([this](const GroupMessage& message) { taken.push_back(message); });
    client->start();
  }
  bool connected() {
    return test::handleEventsUntil([this] { return client->status().state == BotState::Connected; });
  }
  std::optional<SendResult> send(const Text& text) {
    std::optional<SendResult> result;
    client->sendGroupMessage(123456, text, [&](const SendResult& r) { result = r; });
    test::handleEventsUntil([&] { return result.has_value(); });
    return result;
  }

  test::OneBotStandin bot{{.token = "secret", .eventsFile = "", .dealEverySeconds = 0}};
  std::unique_ptr<platform::QtServices> services;
  std::unique_ptr<OneBotClient> client;
  std::vector<GroupMessage> taken;
};

TEST_F(OneBotClientQtTest, TakesDealsPostsThemAndReconnectsAfterADrop) {
  start("secret");
  ASSERT_TRUE(connected());

  const Text deal = "【今日爆款】保温杯 券后19.9元 ￥Ab3dEf5hIj7￥ 复制打开淘宝";
  const json event = {{"post_type", "message"}, {"message_type", "group"}, {"group_id", "123456"},
                      {"user_id", 10001},       {"message_id", 1},         {"message", platform::toUtf8(deal)}};
  ASSERT_EQ(bot.push(event.dump()), 1);
  ASSERT_TRUE(test::handleEventsUntil([this] { return taken.size() == 1; }));
  EXPECT_EQ(taken[0].text, deal);

  const auto sent = send(deal);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->status, SendStatus::Sent) << sent->detail;
  const json actions = json::parse(bot.actionsJson());
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]["params"]["group_id"], 123456);
  EXPECT_EQ(actions[0]["params"]["message"][0]["data"]["text"], platform::toUtf8(deal));

  bot.setAnswer(test::BotAnswer::Failed);
  const auto refused = send(deal);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, SendStatus::Refused);
  EXPECT_EQ(refused->detail, "机器人拒绝（retcode 1200）：消息发送失败");

  bot.setAnswer(test::BotAnswer::Async);
  const auto async = send(deal);
  ASSERT_TRUE(async.has_value());
  EXPECT_EQ(async->status, SendStatus::Sent) << async->detail;

  bot.dropConnections();
  ASSERT_TRUE(test::handleEventsUntil([this] { return client->status().state != BotState::Connected; }));
  EXPECT_EQ(client->status().retryMs, OneBotClient::kFirstRetryMs);
  ASSERT_TRUE(connected());
  EXPECT_EQ(bot.clients(), 1);
}

TEST_F(OneBotClientQtTest, AFrameThatIsNotUtf8IsSkippedAndTheConnectionAndTheNextEventStay) {
  start("secret");
  ASSERT_TRUE(connected());
  std::vector<OneBotClient::Dropped> dropped;
  client->onDropped([&](const OneBotClient::Dropped& d) { dropped.push_back(d); });
  std::vector<BotStatus> statuses;
  client->onStatus([&](const BotStatus& status) { statuses.push_back(status); });

  ASSERT_EQ(bot.pushTextBytes("{\"post_type\":\"message\",\"message\":\"\xff\xfe\"}"), 1);
  const json event = {{"post_type", "message"}, {"message_type", "group"}, {"group_id", 123456},
                      {"user_id", 10001},       {"message_id", 2},         {"message", "next"}};
  ASSERT_EQ(bot.push(event.dump()), 1);
  ASSERT_TRUE(test::handleEventsUntil([this] { return !taken.empty(); }));
  EXPECT_EQ(taken[0].text, "next");
  EXPECT_TRUE(statuses.empty()) << "the connection never dropped";
  EXPECT_EQ(client->status().state, BotState::Connected);
  EXPECT_EQ(bot.clients(), 1);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_FALSE(dropped[0].message.has_value());
  EXPECT_NE(dropped[0].why.find("UTF-8"), Text::npos) << dropped[0].why;
}

// The stand-in reports the bot's own posts as group messages, as bots set to
// do so; the client knows its account from get_login_info.
TEST_F(OneBotClientQtTest, TheBotsOwnPostsAreNotTaken) {
  start("secret");
  ASSERT_TRUE(connected());
  ASSERT_TRUE(test::handleEventsUntil([this] { return client->loginId() != 0; }));
  EXPECT_EQ(client->loginId(), test::kStandinBotAccount);
  EXPECT_EQ(bot.loginQueries(), 1);
  ASSERT_EQ(bot.pushDeal({.text = "own post", .pictures = {}, .group = 123456, .user = test::kStandinBotAccount}), 1);
  json ownWithoutSelf = {{"post_type", "message"}, {"message_type", "group"},
                         {"group_id", 123456},     {"user_id", test::kStandinBotAccount},
                         {"message_id", 3},        {"message", "own, no self_id"}};
  ASSERT_EQ(bot.push(ownWithoutSelf.dump()), 1);
  ASSERT_EQ(bot.pushDeal({.text = "a member's deal", .pictures = {}, .group = 123456, .user = 10001}), 1);
  ASSERT_TRUE(test::handleEventsUntil([this] { return !taken.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].text, "a member's deal");
  EXPECT_EQ(json::parse(bot.actionsJson()), json::array()) << "get_login_info is not among the posts";
}

TEST_F(OneBotClientQtTest, AWrongTokenKeepsItDisconnectedWithTheReason) {
  start("wrong");
  ASSERT_TRUE(test::handleEventsUntil([this] { return client->status().retryMs > 0; }));
  EXPECT_EQ(client->status().state, BotState::Disconnected);
  EXPECT_EQ(client->status().lastError, "机器人拒绝了连接：OneBot令牌不对（HTTP 401）");
  const auto result = send("deal");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, SendStatus::Failed);
  EXPECT_EQ(bot.clients(), 0);
}

TEST_F(OneBotClientQtTest, ScriptedEventsAndSampleDealsArriveAsGroupMessages) {
  test::TempDir dir;
  const json scripted =
      json::array({{{"post_type", "notice"}, {"notice_type", "group_increase"}, {"group_id", 123456}, {"user_id", 5}},
                   {{"post_type", "message"},
                    {"message_type", "group"},
                    {"group_id", 123456},
                    {"user_id", 5},
                    {"message_id", 7},
                    {"message", "[CQ:image,file=a.jpg]scripted &#91;1&#93;"}}});
  dir.write("events.json", scripted.dump());
  test::OneBotStandin feeding{{.token = "", .eventsFile = dir.file("events.json"), .dealEverySeconds = 1}};
  ASSERT_TRUE(feeding.running());
  client = std::make_unique<OneBotClient>(
      OneBotOptions{.address = {.url = Text(feeding.url()), .token = ""}, .groups = {123456}, .senders = {10001, 5}},
      [] { return createQtBotConnection(); }, *services);
  client->onMessage([this](const GroupMessage& message) { taken.push_back(message); });
  client->start();
  ASSERT_TRUE(test::handleEventsUntil([this] { return taken.size() == 2; }));
  EXPECT_EQ(taken[0].text, "scripted [1]");
  EXPECT_EQ(taken[1].userId, 10001);
  EXPECT_EQ(taken[1].nickname, "发单员");
  EXPECT_EQ(taken[1].text.rfind("【今日爆款】保温杯 券后19.9元 ￥Ab3dEf5hIj7￥ 复制打开淘宝", 0), 0u) << taken[1].text;
  EXPECT_EQ(taken[1].pictureUrls, std::vector<std::string>{feeding.pictureUrl("product.png")});
}

}  // namespace
}  // namespace quellbo::relay
