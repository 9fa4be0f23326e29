#include "relay/onebot/onebot_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/fake_relay_services.h"

namespace quellbo::relay {
namespace {

using nlohmann::json;

std::string groupEvent(std::int64_t group, std::int64_t user, std::int64_t id, const std::string& text) {
  return json{{"post_type", "message"}, {"message_type", "group"}, {"group_id", group},
              {"user_id", user},        {"message_id", id},        {"message", text}}
      .dump();
}

std::string answer(const std::string& echo, bool ok) {
  if (ok) return json{{"status", "ok"}, {"retcode", 0}, {"data", {{"message_id", 1}}}, {"echo", echo}}.dump();
  return json{{"status", "failed"}, {"retcode", 1200}, {"wording", "kicked"}, {"echo", echo}}.dump();
}

// The client against the in-memory connection and the virtual clock.
class OneBotClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client.onMessage([this](const GroupMessage& message) { taken.push_back(message); });
    client.onStatus([this](const BotStatus& status) { statuses.push_back(status); });
  }

  void connect() {
    client.start();
    ASSERT_NE(fake.bot, nullptr);
    fake.bot->accept();
    ASSERT_EQ(client.status().state, BotState::Connected);
  }

  // Sends a post and keeps what done reports.
  void send(std::int64_t group, const Text& text) {
    client.sendGroupMessage(group, text, [this](const SendResult& result) { results.push_back(result); });
  }

  std::string lastEcho() const { return json::parse(fake.bot->sent.back())["echo"].get<std::string>(); }

  test::FakeRelayServices fake;
  OneBotClient client{
      {.address = {.url = "ws://127.0.0.1:3001", .token = "secret"}, .groups = {100, 200}, .senders = {7, 8}},
      fake.botConnections(),
      fake};
  std::vector<GroupMessage> taken;
  std::vector<BotStatus> statuses;
  std::vector<SendResult> results;
};

TEST_F(OneBotClientTest, ConnectsToTheAddressWithTheToken) {
  EXPECT_EQ(fake.botConnectionsCreated, 1);
  EXPECT_EQ(fake.bot->opens, 0);
  client.start();
  EXPECT_EQ(fake.bot->opens, 1);
  EXPECT_EQ(fake.bot->address.url, "ws://127.0.0.1:3001");
  EXPECT_EQ(fake.bot->address.token, "secret");
  EXPECT_EQ(client.status().state, BotState::Connecting);
  fake.bot->accept();
  EXPECT_EQ(client.status().state, BotState::Connected);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].state, BotState::Connecting);
  EXPECT_EQ(statuses[1].state, BotState::Connected);
}

TEST_F(OneBotClientTest, TakesMessagesFromSourceGroupsAndListedSenders) {
  connect();
  fake.bot->push(groupEvent(100, 7, 1, "a"));
  fake.bot->push(groupEvent(200, 8, 2, "b"));
  fake.bot->push(groupEvent(300, 7, 3, "other group"));
  fake.bot->push(groupEvent(100, 9, 4, "other sender"));
  fake.bot->push(R"({"post_type":"meta_event","meta_event_type":"heartbeat"})");
  fake.bot->push("not json");
  fake.bot->push(groupEvent(100, 7, 5, "c"));
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].text, "a");
  EXPECT_EQ(taken[1].text, "b");
  EXPECT_EQ(taken[1].groupId, 200);
  EXPECT_EQ(taken[2].text, "c");
  EXPECT_EQ(client.status().state, BotState::Connected);
}

TEST_F(OneBotClientTest, EveryFrameFromAChosenSenderIsTakenOrDroppedWithTheReason) {
  std::vector<OneBotClient::Dropped> dropped;
  client.onDropped([&](const OneBotClient::Dropped& d) { dropped.push_back(d); });
  connect();
  const auto event = [](std::int64_t group, const json& id) {
    return json{{"post_type", "message"}, {"message_type", "group"}, {"group_id", group},
                {"user_id", 7},           {"message_id", id},        {"message", "deal"}}
        .dump();
  };
  fake.bot->push(event(100, "abc"));
  fake.bot->push(event(100, 7.0));
  fake.bot->push(event(100, 7.5));
  fake.bot->push(event(300, 7.5));  // not a source group: nobody's business
  fake.bot->push(groupEvent(100, 7, 9, std::string(kMaxBotFrameBytes, 'x')));
  fake.bot->push(std::string(500'000, '[') + std::string(500'000, ']'));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].messageId, "abc");
  EXPECT_EQ(taken[1].messageId, "7");
  ASSERT_EQ(dropped.size(), 3u);
  ASSERT_TRUE(dropped[0].message.has_value());
  EXPECT_EQ(dropped[0].message->groupId, 100);
  EXPECT_EQ(dropped[0].why, "message_id 无法使用：7.5");
  EXPECT_FALSE(dropped[1].message.has_value());
  EXPECT_NE(dropped[1].why.find("字节"), Text::npos) << dropped[1].why;
  EXPECT_NE(dropped[2].why.find("64"), Text::npos) << dropped[2].why;
  EXPECT_EQ(client.status().state, BotState::Connected);
}

TEST(OneBotClient, EmptySendersListTakesEveryMember) {
  test::FakeRelayServices fake;
  OneBotClient client{{.address = {.url = "ws://127.0.0.1:1", .token = ""}, .groups = {100}, .senders = {}},
                      fake.botConnections(),
                      fake};
  std::vector<std::int64_t> users;
  client.onMessage([&](const GroupMessage& message) { users.push_back(message.userId); });
  client.start();
  fake.bot->accept();
  for (const std::int64_t user : {1, 2, 3}) fake.bot->push(groupEvent(100, user, user, "x"));
  fake.bot->push(groupEvent(101, 4, 4, "x"));
  EXPECT_EQ(users, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(OneBotClientTest, AsksWhoTheBotIsOnEveryConnect) {
  fake.bot->selfId = 900;
  connect();
  EXPECT_EQ(fake.bot->loginQueries, 1);
  EXPECT_EQ(client.loginId(), 900);
  EXPECT_TRUE(fake.bot->sent.empty()) << "answered by the bot itself";
  fake.bot->drop("gone");
  fake.advance(OneBotClient::kFirstRetryMs);
  fake.bot->selfId = 901;
  fake.bot->accept();
  EXPECT_EQ(fake.bot->loginQueries, 2);
  EXPECT_EQ(client.loginId(), 901);
}

// A group that is both source and target sees the bot's posts come back as
// messages; whoever the senders are, they are not deals.
TEST(OneBotClient, TheBotsOwnPostsAndOtherBotsEventsAreNeverTakenNorReported) {
  struct Case {
    const char* name;
    bool loginAnswered;
    json selfId;  // null: the event names none
    std::int64_t user;
    bool taken;
  };
  const Case cases[] = {
      {"the event's own account", false, 900, 900, false},
      {"the event's own account, as a string", false, "900", 900, false},
      {"a member, before the login is known", false, 900, 7, true},
      {"the logged-in account", true, nullptr, 900, false},
      {"another bot's event", true, 901, 7, false},
      {"another bot's own post", true, 901, 901, false},
      {"a member", true, 900, 7, true},
      {"a member, no self_id", true, nullptr, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeRelayServices fake;
    OneBotClient client{{.address = {.url = "ws://127.0.0.1:1", .token = ""}, .groups = {100}, .senders = {}},
                        fake.botConnections(),
                        fake};
    std::vector<GroupMessage> taken;
    std::vector<OneBotClient::Dropped> dropped;
    client.onMessage([&](const GroupMessage& message) { taken.push_back(message); });
    client.onDropped([&](const OneBotClient::Dropped& d) { dropped.push_back(d); });
    fake.bot->selfId = 900;
    fake.bot->answersLogin = c.loginAnswered;
    client.start();
    fake.bot->accept();
    json event = json::parse(groupEvent(100, c.user, 1, "deal"));
    if (!c.selfId.is_null()) event["self_id"] = c.selfId;
    fake.bot->push(event.dump());
    // Nor is one that could not be taken anyway reported.
    event["message_id"] = 7.5;
    fake.bot->push(event.dump());
    EXPECT_EQ(taken.size(), c.taken ? 1u : 0u);
    EXPECT_EQ(dropped.size(), c.taken ? 1u : 0u);
  }
}

TEST_F(OneBotClientTest, ReconnectsWithADoublingPauseUpToOneMinuteAndStartsOverAfterSuccess) {
  client.start();
  const int pauses[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (const int pause : pauses) {
    const int opens = fake.bot->opens;
    fake.bot->refuse("refused");
    EXPECT_EQ(client.status().state, BotState::Disconnected);
    EXPECT_EQ(client.status().lastError, "refused");
    EXPECT_EQ(client.status().retryMs, pause);
    fake.advance(pause - 1);
    EXPECT_EQ(fake.bot->opens, opens) << pause;
    fake.advance(1);
    EXPECT_EQ(fake.bot->opens, opens + 1) << pause;
  }
  fake.bot->accept();
  fake.bot->drop("gone");
  EXPECT_EQ(client.status().lastError, "gone");
  EXPECT_EQ(client.status().retryMs, 1000);
  const int opens = fake.bot->opens;
  fake.advance(1000);
  EXPECT_EQ(fake.bot->opens, opens + 1);
  EXPECT_EQ(client.status().state, BotState::Connecting);
  EXPECT_EQ(fake.botConnectionsCreated, 1);
}

TEST_F(OneBotClientTest, StoppedItNeitherReconnectsNorTakesMessages) {
  connect();
  client.stop();
  EXPECT_EQ(client.status().state, BotState::Disconnected);
  EXPECT_FALSE(fake.bot->connected());
  fake.advance(120000);
  EXPECT_EQ(fake.bot->opens, 1);
  fake.bot->push(groupEvent(100, 7, 1, "a"));
  EXPECT_TRUE(taken.empty());
}

TEST_F(OneBotClientTest, SendsTheActionAndMatchesTheAnswerByEcho) {
  connect();
  send(100, "第一单");
  const std::string first = lastEcho();
  send(200, "第二单");
  const std::string second = lastEcho();
  EXPECT_NE(first, second);
  const json action = json::parse(fake.bot->sent.front());
  EXPECT_EQ(action["action"], "send_group_msg");
  EXPECT_EQ(action["params"]["group_id"], 100);

  fake.bot->push(answer("someone-else", true));
  fake.bot->push(answer(second, false));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, SendStatus::Refused);
  EXPECT_EQ(results[0].detail, "机器人拒绝（retcode 1200）：kicked");
  fake.bot->push(answer(first, true));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].status, SendStatus::Sent);
  // A repeated answer finds nothing waiting.
  fake.bot->push(answer(first, true));
  fake.advance(OneBotClient::kAnswerLimitMs * 2);
  EXPECT_EQ(results.size(), 2u);
}

TEST_F(OneBotClientTest, AnAsyncAnswerIsATakenPost) {
  connect();
  send(100, "deal");
  fake.bot->push(json{{"status", "async"}, {"retcode", 1}, {"data", nullptr}, {"echo", lastEcho()}}.dump());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, SendStatus::Sent);
  fake.advance(OneBotClient::kAnswerLimitMs * 2);
  EXPECT_EQ(results.size(), 1u);
}

// A bot whose QQ went offline fails every post until it is back: those wait
// like posts over a dropped connection, and are never given up as refused.
TEST_F(OneBotClientTest, AFailureWhileTheBotsQqIsOfflineIsNoRefusal) {
  connect();
  const auto heartbeat = [](bool online) {
    return json{{"post_type", "meta_event"},
                {"meta_event_type", "heartbeat"},
                {"interval", 30000},
                {"status", {{"online", online}, {"good", online}}}}
        .dump();
  };
  struct Step {
    const char* name;
    std::string event;  // what the bot reported before the post; "" for nothing
    SendStatus status;
    Text detail;
  };
  const Step steps[] = {
      {"online", "", SendStatus::Refused, "机器人拒绝（retcode 1200）：kicked"},
      {"heartbeat offline", heartbeat(false), SendStatus::Failed,
       "机器人的QQ不在线：机器人拒绝（retcode 1200）：kicked"},
      {"heartbeat online", heartbeat(true), SendStatus::Refused, "机器人拒绝（retcode 1200）：kicked"},
      {"bot_offline notice", R"({"post_type":"notice","notice_type":"bot_offline","tag":"x","message":"y"})",
       SendStatus::Failed, "机器人的QQ不在线：机器人拒绝（retcode 1200）：kicked"},
      {"a message came", groupEvent(300, 9, 1, "x"), SendStatus::Refused, "机器人拒绝（retcode 1200）：kicked"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    results.clear();
    if (!step.event.empty()) fake.bot->push(step.event);
    EXPECT_EQ(client.qqOnline(), step.status == SendStatus::Refused);
    send(100, "deal");
    fake.bot->push(answer(lastEcho(), false));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, step.status);
    EXPECT_EQ(results[0].detail, step.detail);
  }
  // A new connection starts out online.
  fake.bot->push(heartbeat(false));
  fake.bot->drop("gone");
  fake.advance(OneBotClient::kFirstRetryMs);
  fake.bot->accept();
  EXPECT_TRUE(client.qqOnline());
}

TEST_F(OneBotClientTest, AnActionWithoutAnswerIsUnconfirmedAfterAMinuteAndALateAnswerStillCounts) {
  EXPECT_EQ(OneBotClient::kAnswerLimitMs, 60000);
  connect();
  send(100, "deal");
  const std::string echo = lastEcho();
  fake.advance(OneBotClient::kAnswerLimitMs - 1);
  EXPECT_TRUE(results.empty());
  fake.advance(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, SendStatus::Unconfirmed);
  EXPECT_EQ(results[0].detail, "机器人 60 秒内没有答复");
  fake.bot->push(answer(echo, true));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].status, SendStatus::Sent);
  // Once only, and never sent again.
  fake.bot->push(answer(echo, true));
  fake.advance(OneBotClient::kAnswerLimitMs * 2);
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(fake.bot->sent.size(), 1u);
}

TEST_F(OneBotClientTest, ALateAnswerAfterADropIsNotAwaited) {
  connect();
  send(100, "deal");
  const std::string echo = lastEcho();
  fake.advance(OneBotClient::kAnswerLimitMs);
  ASSERT_EQ(results.size(), 1u);
  fake.bot->drop("gone");
  fake.advance(OneBotClient::kFirstRetryMs);
  fake.bot->accept();
  fake.bot->push(answer(echo, true));
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(OneBotClientTest, ADropFailsWhatIsWaitingForAnAnswer) {
  connect();
  send(100, "deal");
  const std::string echo = lastEcho();
  fake.bot->drop("connection reset");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, SendStatus::Failed);
  EXPECT_EQ(results[0].detail, "connection reset");
  fake.advance(1000);
  fake.bot->accept();
  fake.bot->push(answer(echo, true));
  fake.advance(OneBotClient::kAnswerLimitMs);
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(OneBotClientTest, WaitingPostsFailInTheOrderSent) {
  connect();
  std::vector<int> order;
  for (int i = 1; i <= 12; ++i)
    client.sendGroupMessage(100, "deal", [&order, i](const SendResult&) { order.push_back(i); });
  fake.bot->drop("gone");
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(OneBotClientTest, APostSentAgainFromDoneAfterADropFailsAsNotConnected) {
  connect();
  client.sendGroupMessage(100, "deal", [this](const SendResult& result) {
    results.push_back(result);
    send(100, "deal");
  });
  fake.bot->drop("gone");
  fake.advance(0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].detail, "gone");
  EXPECT_EQ(results[1].detail, "机器人未连接");
  EXPECT_EQ(fake.bot->sent.size(), 1u);
}

TEST(OneBotClient, DestroyedItCallsNothingBack) {
  test::FakeRelayServices fake;
  int calls = 0;
  {
    OneBotClient client{{.address = {.url = "ws://127.0.0.1:1", .token = ""}, .groups = {100}, .senders = {}},
                        fake.botConnections(),
                        fake};
    client.start();
    fake.bot->accept();
    client.sendGroupMessage(100, "waiting", [&](const SendResult&) { ++calls; });
    client.sendGroupMessage(100, "waiting", [&](const SendResult&) { ++calls; });
    fake.bot->drop("gone");
    EXPECT_EQ(calls, 2);
    client.sendGroupMessage(100, "unconnected", [&](const SendResult&) { ++calls; });
  }
  fake.advance(OneBotClient::kLastRetryMs);
  EXPECT_EQ(calls, 2);
}

TEST_F(OneBotClientTest, SendingWhileNotConnectedFailsFromTheEventLoop) {
  client.start();
  send(100, "deal");
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(fake.bot->sent.empty());
  fake.advance(0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, SendStatus::Failed);
  EXPECT_EQ(results[0].detail, "机器人未连接");
}

TEST_F(OneBotClientTest, StopFailsWhatIsWaiting) {
  connect();
  send(100, "deal");
  client.stop();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, SendStatus::Failed);
}

}  // namespace
}  // namespace quellbo::relay
