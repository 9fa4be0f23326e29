#include "relay/onebot/qt/bot_connection_qt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/shared_library.h"
#include "tests/support/onebot_standin.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

using namespace platform;

using nlohmann::json;

// A real WebSocket to the stand-in bot, with what it reported.
class BotConnectionQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::startQtApplication(test::QtDisplay::Offscreen));
    ASSERT_TRUE(bot.running());
    connection = createQtBotConnection();
    connection->setHandlers({
        .connected = [this] { ++connects; },
        .disconnected = [this](const Text& reason) { reasons.push_back(reason); },
        .received = [this](const std::string& frame) { frames.push_back(json::parse(frame)); },
        .unreadable = [this](const Text& reason) { skipped.push_back(reason); },
    });
  }

  void open(const Text& token) { connection->open({.url = Text(bot.url()), .token = token}); }
  bool openedAndGreeted() {
    return test::handleEventsUntil([this] { return connects == 1 && !frames.empty(); });
  }

  test::OneBotStandin bot{{.token = "secret", .eventsFile = "", .dealEverySeconds = 0}};
  std::unique_ptr<BotConnection> connection;
  int connects = 0;
  std::vector<Text> reasons;
  std::vector<json> frames;
  std::vector<Text> skipped;
};

TEST_F(BotConnectionQtTest, AWrongOrMissingTokenIsRefused) {
  for (const Text token : {"wrong", ""}) {
    reasons.clear();
    open(token);
    ASSERT_TRUE(test::handleEventsUntil([this] { return !reasons.empty(); })) << token;
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "机器人拒绝了连接：OneBot令牌不对（HTTP 401）");
    EXPECT_FALSE(connection->send("{}"));
  }
  EXPECT_EQ(bot.clients(), 0);
}

TEST_F(BotConnectionQtTest, WithTheTokenEventsArriveAndAnActionIsAnswered) {
  open("secret");
  ASSERT_TRUE(openedAndGreeted());
  EXPECT_EQ(frames[0]["meta_event_type"], "lifecycle");

  const std::string deal = reinterpret_cast<const char*>(u8"【今日爆款】保温杯 券后19.9元 ￥Ab3dEf5hIj7￥");
  const json event = {{"post_type", "message"}, {"message_type", "group"}, {"group_id", 100},
                      {"user_id", 7},           {"message_id", 1},         {"message", deal}};
  ASSERT_EQ(bot.push(event.dump()), 1);
  ASSERT_TRUE(test::handleEventsUntil([this] { return frames.size() == 2; }));
  EXPECT_EQ(frames[1]["message"], deal);

  const json action = {
      {"action", "send_group_msg"},
      {"params", {{"group_id", 100}, {"message", json::array({{{"type", "text"}, {"data", {{"text", deal}}}}})}}},
      {"echo", "e-1"}};
  ASSERT_TRUE(connection->send(action.dump()));
  ASSERT_TRUE(test::handleEventsUntil([this] { return frames.size() == 3; }));
  EXPECT_EQ(frames[2]["echo"], "e-1");
  EXPECT_EQ(frames[2]["status"], "ok");
  EXPECT_EQ(json::parse(bot.actionsJson()), json::array({action}));
  EXPECT_TRUE(reasons.empty());
}

TEST_F(BotConnectionQtTest, ADropIsReportedAndTheConnectionOpensAgain) {
  open("secret");
  ASSERT_TRUE(openedAndGreeted());
  bot.dropConnections();
  ASSERT_TRUE(test::handleEventsUntil([this] { return !reasons.empty(); }));
  EXPECT_EQ(reasons[0].rfind("连接断开", 0), 0u) << reasons[0];
  EXPECT_FALSE(connection->send("{}"));

  open("secret");
  ASSERT_TRUE(test::handleEventsUntil([this] { return connects == 2; }));
  EXPECT_EQ(bot.clients(), 1);
  EXPECT_EQ(reasons.size(), 1u);
}

TEST_F(BotConnectionQtTest, ATextFrameThatIsNotUtf8IsSkippedAndTheConnectionStaysAfterEveryOpen) {
  for (int opened = 1; opened <= 2; ++opened) {
    SCOPED_TRACE(opened);
    frames.clear();
    skipped.clear();
    open("secret");
    ASSERT_TRUE(test::handleEventsUntil([&] { return connects == opened && !frames.empty(); }));
    ASSERT_EQ(bot.pushTextBytes("{\"message\":\"\xc3\x28\"}"), 1);
    ASSERT_EQ(bot.push(R"({"post_type":"notice"})"), 1);
    ASSERT_TRUE(test::handleEventsUntil([this] { return frames.size() == 2; }));
    EXPECT_EQ(frames[1]["post_type"], "notice");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0], "机器人发来的帧不是有效的 UTF-8，已跳过");
    EXPECT_TRUE(reasons.empty()) << reasons.front();
    EXPECT_EQ(bot.clients(), 1);
    connection->close();
    ASSERT_TRUE(test::handleEventsUntil([this] { return bot.clients() == 0; }));
  }
}

TEST_F(BotConnectionQtTest, ABinaryFrameIsSkippedWithItsReasonAndTheConnectionStays) {
  open("secret");
  ASSERT_TRUE(openedAndGreeted());
  ASSERT_EQ(bot.pushBinary("{\"post_type\":\"notice\"}"), 1);
  ASSERT_EQ(bot.push(R"({"post_type":"notice","notice_type":"after"})"), 1);
  ASSERT_TRUE(test::handleEventsUntil([this] { return frames.size() == 2; }));
  EXPECT_EQ(frames[1]["notice_type"], "after");
  EXPECT_EQ(skipped, std::vector<Text>{"机器人发来二进制帧，已跳过"});
  EXPECT_TRUE(reasons.empty());
  EXPECT_EQ(bot.clients(), 1);
}

TEST_F(BotConnectionQtTest, TheSchemeIsReadInAnyCase) {
  const std::string rest = bot.url().substr(std::string("ws").size());
  for (const std::string scheme : {"WS", "Ws"}) {
    connection->open({.url = Text(scheme + rest), .token = "secret"});
    ASSERT_TRUE(test::handleEventsUntil([&] { return bot.clients() == 1; })) << scheme;
    connection->close();
    ASSERT_TRUE(test::handleEventsUntil([this] { return bot.clients() == 0; }));
  }
  EXPECT_TRUE(reasons.empty());
}

TEST_F(BotConnectionQtTest, CloseReportsNothing) {
  open("secret");
  ASSERT_TRUE(openedAndGreeted());
  connection->close();
  EXPECT_TRUE(test::handleEventsUntil([this] { return bot.clients() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(reasons.empty());
  EXPECT_FALSE(connection->send("{}"));
}

TEST_F(BotConnectionQtTest, AnAddressThatCannotBeReachedEndsTheAttempt) {
  for (const Text url : {"ws://127.0.0.1:1", "http://127.0.0.1:1", "not an address"}) {
    reasons.clear();
    connection->open({.url = url, .token = ""});
    ASSERT_TRUE(test::handleEventsUntil([this] { return !reasons.empty(); })) << url;
    EXPECT_EQ(reasons[0].rfind("无法连接", 0), 0u) << reasons[0];
    EXPECT_EQ(connects, 0);
  }
}

// The module is looked for folder by folder; without one that loads, every
// open ends in disconnected with the reason, and nothing is sent.
TEST_F(BotConnectionQtTest, WithoutALoadableModuleEveryOpenSaysWhy) {
  test::TempDir empty;
  test::TempDir broken;
  broken.write(moduleFileName(kBotModuleName), "not a library");
  const struct {
    QStringList folders;
    Text reasonStart;
  } cases[] = {
      {{QString::fromStdString(empty.path())}, "无法连接：找不到机器人连接模块 quellbo-bot.so"},
      {{QString::fromStdString(empty.path()), QString::fromStdString(broken.path())},
       "无法连接：机器人连接模块无法加载"},
  };
  for (const auto& c : cases) {
    std::vector<Text> said;
    const std::unique_ptr<BotConnection> missing = createQtBotConnection(c.folders);
    missing->setHandlers({.connected = nullptr,
                          .disconnected = [&said](const Text& reason) { said.push_back(reason); },
                          .received = nullptr,
                          .unreadable = nullptr});
    for (int attempt = 1; attempt <= 2; ++attempt) {
      missing->open({.url = Text(bot.url()), .token = "secret"});
      ASSERT_TRUE(test::handleEventsUntil([&] { return said.size() == static_cast<std::size_t>(attempt); }));
      EXPECT_EQ(said.back().rfind(c.reasonStart, 0), 0u) << said.back();
      EXPECT_FALSE(missing->send("{}"));
    }
    // A close drops the outcome of an attempt not yet reported.
    missing->open({.url = Text(bot.url()), .token = "secret"});
    missing->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(said.size(), 2u);
  }
  EXPECT_EQ(bot.clients(), 0);
}

TEST_F(BotConnectionQtTest, TheFirstFolderWithTheModuleServes) {
  test::TempDir empty;
  const std::unique_ptr<BotConnection> found =
      createQtBotConnection({QString::fromStdString(empty.path()), QCoreApplication::applicationDirPath()});
  found->setHandlers(
      {.connected = [this] { ++connects; }, .disconnected = nullptr, .received = nullptr, .unreadable = nullptr});
  found->open({.url = Text(bot.url()), .token = "secret"});
  ASSERT_TRUE(test::handleEventsUntil([this] { return connects == 1; }));
  EXPECT_EQ(bot.clients(), 1);
}

}  // namespace
}  // namespace quellbo::relay
