#include "relay/relay_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/encodings.h"
#include "platform/files.h"
#include "tests/support/fake_relay_services.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

using platform::Form;

// The relay of one start against the stand-in conversion service, a pretend
// chat window, a record file in a temporary plug-in folder and an in-memory
// bot connection.
class RelayRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    fake.desktopWindows = {{"发单群", {200, 100}}};
    config.recordFile = recordPath();
    config.recordSender = "111";
    config.chatWindows = {"发单群"};
  }

  // The conversion as the program makes it, with a user's account; a deal
  // that holds "断网" goes to an address where nothing listens.
  convert::ConversionResult convert(const Text& deal) {
    convert::ConversionRequest request;
    request.dealText = deal;
    request.taobao = {"demo-appkey", "123456", "mm_1_2_3"};
    request.tokenStyle = {"title", "logo"};
    const Text address = deal.find("断网") == Text::npos ? Text(server.baseUrl()) : unreachable;
    request.addresses = {address, address};
    const auto result = convert::convertDeal(request);
    if (!result.newShareToken.empty()) token = result.newShareToken;
    return result;
  }
  std::unique_ptr<RelayRun> makeRun() {
    return std::make_unique<RelayRun>(RelayRunParts{
        .config = config,
        .storePath = dir.fileText("relay.db"),
        .convert = [this](const Text& deal) { return convert(deal); },
        .onLog = [this](const LogEntry& entry) { log.push_back(entry); },
        .onBotStatus = {},
        .onDealShown = [this](const DealShown& shown) { this->shown.push_back(shown); },
        .desktop = headless ? DesktopSource{} : DesktopSource([this] { return fake.desktop(); }),
        .connectBot = fake.botConnections(),
        .timers = &fake,
        .clock = &fake,
        .clipboard = &fake,
    });
  }
  bool startRelay() {
    run = makeRun();
    return run->start();
  }

  Text recordPath() const { return dir.fileText("【群消息】【8888】.txt"); }
  void record(const std::string& content) const { dir.write("【群消息】【8888】.txt", content); }
  // What reached the chat window, in order.
  std::vector<Text> delivered() const {
    std::vector<Text> texts;
    for (const auto& line : fake.desktopLog) {
      if (line.rfind("clipboard ", 0) == 0 && line != "clipboard cleared") texts.push_back(line.substr(10));
    }
    return texts;
  }
  // A group message event as a bot pushes it.
  static std::string groupMessage(std::int64_t group, std::int64_t user, std::int64_t id, const std::string& text) {
    return nlohmann::json{{"post_type", "message"}, {"message_type", "group"}, {"sub_type", "normal"},
                          {"message_id", id},       {"group_id", group},       {"user_id", user},
                          {"message", text},        {"raw_message", text}}
        .dump();
  }
  // Answers every send_group_msg of the bot with ok, and keeps its text.
  void answerBotActions(std::vector<Text>& posts) {
    fake.bot->onSend = [this, &posts](const std::string& frame) {
      const auto action = nlohmann::json::parse(frame);
      posts.push_back(platform::fromUtf8(action["params"]["message"][0]["data"]["text"].get<std::string>()));
      fake.bot->push(nlohmann::json{{"status", "ok"}, {"retcode", 0}, {"echo", action["echo"]}}.dump());
    };
  }

  test::StandinServer server;
  test::TempDir dir;
  test::FakeRelayServices fake{test::FakeRelayServices::mainBoxes({"编辑框1", "编辑框2", "编辑框8"})};
  const Text unreachable = [] {
    test::StandinServer gone;
    return Text(gone.baseUrl());
  }();
  RelayConfig config;
  bool headless = false;  // a run without a display: no desktop source at all
  Text token;             // the new token of the latest conversion
  std::vector<LogEntry> log;
  std::vector<DealShown> shown;  // what the relay reported for a window to show
  std::unique_ptr<RelayRun> run;
};

TEST_F(RelayRunTest, EveryMessageOfTheSenderIsRelayedInOrderAndNothingIsLost) {
  record(
      "【10:00】【甲】【111】第一件￥Ab3dEf5hIj7￥\r\n【10:01】【乙】【222】不是他的\r\n"
      "【10:02】【甲】【111】第二件[CQ:image,file=ABC.jpg]￥Ab3dEf5hIj7￥");
  // Recorded while the first deals are handled: it waits for the next turn.
  fake.queueEvent([this] { record("【10:05】【甲】【111】第三件￥Ab3dEf5hIj7￥"); }, fake.now + 1000);
  ASSERT_TRUE(startRelay());
  fake.advance(12000);

  const auto texts = delivered();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].rfind("第一件￥", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("【10:01】【乙】【222】不是他的"), Text::npos) << "other lines up to the next marker stay";
  EXPECT_EQ(texts[1], "第二件" + token);
  EXPECT_EQ(texts[2], "第三件" + token);
  for (const char* box : {"编辑框1", "编辑框2", "编辑框8"}) EXPECT_EQ(fake.text(box), "") << "the relay writes no box";
  EXPECT_FALSE(platform::fileExists(recordPath()));
}

TEST_F(RelayRunTest, TheDealBeingHandledIsReportedForTheWindowToShow) {
  record("【111】好物[CQ:image,file=ABC.jpg]￥Ab3dEf5hIj7￥");
  std::vector<Text> boxWrites;
  fake.onBoxWritten = [&](const Text& box, const Text&) { boxWrites.push_back(box); };
  ASSERT_TRUE(startRelay());
  fake.advance(3000);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].deal, "好物￥Ab3dEf5hIj7￥");
  EXPECT_EQ(shown[0].converted, "");
  EXPECT_EQ(shown[0].status, "转换完毕");
  EXPECT_EQ(shown[1].deal, "好物￥Ab3dEf5hIj7￥");
  EXPECT_EQ(shown[1].converted, "好物" + token);
  EXPECT_FALSE(shown[1].status.empty());
  EXPECT_EQ(shown[2].deal + shown[2].converted + shown[2].status, "") << "cleared after";
  EXPECT_TRUE(boxWrites.empty());
}

TEST_F(RelayRunTest, ADealWhoseConversionFailedIsNotPostedAndTheNextOneIs) {
  record("【10:00】【甲】【111】断网时的￥Ab3dEf5hIj7￥\r\n【10:01】【甲】【111】第二件￥Ab3dEf5hIj7￥");
  ASSERT_TRUE(startRelay());
  fake.advance(6000);
  std::vector<Text> statuses;
  for (const DealShown& s : shown)
    if (!s.status.empty()) statuses.push_back(s.status);
  EXPECT_EQ(delivered(), std::vector<Text>{"第二件" + token});
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[1], "转换失败：淘口令查询请求失败（无法连接服务器），未发送");
}

TEST_F(RelayRunTest, AFileWithoutTheSendersMarkerIsDroppedUnconverted) {
  record("【10:00】【乙】【222】不是他的￥Ab3dEf5hIj7￥");
  ASSERT_TRUE(startRelay());
  fake.advance(500);
  EXPECT_TRUE(delivered().empty());
  EXPECT_FALSE(platform::fileExists(recordPath()));
  EXPECT_EQ(server.requestsJson(), "[]");
}

TEST_F(RelayRunTest, StopKeepsTheQueueAndTheNextRecordsForTheNextStart) {
  config.engine.sendIntervalSeconds = 3;
  record("【111】第一件￥Ab3dEf5hIj7￥【111】第二件￥Ab3dEf5hIj7￥");
  ASSERT_TRUE(startRelay());
  fake.advance(500);  // the first is posted, the second waits for the pause
  run->stop();
  fake.queueEvent([this] { record("【111】第三件￥Ab3dEf5hIj7￥"); }, fake.now + 100);
  fake.advance(5000);
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0].rfind("第一件" + token, 0), 0u);
  EXPECT_TRUE(platform::fileExists(recordPath())) << "recorded after the stop: kept for the next start";

  // A new start, as 开始发单 makes it, owes the queued deal first.
  ASSERT_TRUE(startRelay());
  fake.advance(8000);
  const auto texts = delivered();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "第二件" + token);
  EXPECT_EQ(texts[2], "第三件" + token);
}

TEST_F(RelayRunTest, AnEndedRunTakesNoMoreRecords) {
  // The window ends its relay when it closes.
  record("【111】好物￥Ab3dEf5hIj7￥");
  ASSERT_TRUE(startRelay());
  fake.advance(500);
  fake.closeWindow(Form::Main);
  run.reset();
  fake.advance(100);
  record("【111】下一件￥Ab3dEf5hIj7￥");
  fake.advance(5000);
  EXPECT_EQ(delivered(), std::vector<Text>{"好物" + token}) << "nothing is taken once the run is gone";
  EXPECT_TRUE(platform::fileExists(recordPath()));
}

TEST_F(RelayRunTest, WithoutAnySourceTheRelayDoesNotStart) {
  struct Case {
    Text path;
    bool exists;
  };
  dir.write("notes.txt", "【111】x");
  const Case cases[] = {
      {dir.fileText("【群消息】【9999】.txt"), false}, {dir.fileText("notes.txt"), true}, {dir.text(), true}};
  for (const auto& c : cases) {
    config.recordFile = c.path;
    EXPECT_FALSE(startRelay()) << c.path;
    EXPECT_FALSE(run->running());
    fake.advance(500);
    EXPECT_EQ(platform::fileExists(c.path), c.exists) << "nothing else is touched";
  }
}

TEST_F(RelayRunTest, AnUnopenableDatabaseStartsNothingAndSaysWhy) {
  record("【111】好物￥Ab3dEf5hIj7￥");
  run = std::make_unique<RelayRun>(RelayRunParts{.config = config,
                                                 .storePath = dir.fileText("no-such-folder/relay.db"),
                                                 .convert = [this](const Text& deal) { return convert(deal); },
                                                 .onLog = {},
                                                 .onBotStatus = {},
                                                 .onDealShown = {},
                                                 .desktop = {},
                                                 .connectBot = fake.botConnections(),
                                                 .timers = &fake,
                                                 .clock = &fake,
                                                 .clipboard = &fake});
  EXPECT_FALSE(run->start());
  EXPECT_EQ(run->error().rfind("无法打开转发数据库：", 0), 0u) << run->error();
  fake.advance(500);
  EXPECT_TRUE(platform::fileExists(recordPath()));
}

TEST_F(RelayRunTest, AMalformedSettingIsLoggedAtTheStart) {
  record("【111】好物￥Ab3dEf5hIj7￥");
  config.notes = {"发送间隔“8-3”无效，应为秒数或“3-8”这样的范围；按3秒"};
  ASSERT_TRUE(startRelay());
  fake.advance(0);
  const auto row =
      std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return e.kind == LogKind::SettingIgnored; });
  ASSERT_NE(row, log.end());
  EXPECT_EQ(row->what, "设置有误：" + config.notes[0]);
  EXPECT_TRUE(isTrouble(row->kind));
}

TEST_F(RelayRunTest, ASecondRelayOnTheSameDatabaseIsRefusedUntilTheFirstStops) {
  record("【111】好物￥Ab3dEf5hIj7￥");
  ASSERT_TRUE(startRelay());
  auto second = makeRun();
  EXPECT_FALSE(second->start());
  EXPECT_TRUE(second->inUse());
  EXPECT_NE(second->error().find("另一个转发正在使用"), Text::npos) << second->error();
  fake.advance(500);
  EXPECT_EQ(delivered(), std::vector<Text>{"好物" + token}) << "posted once";

  run->stop();
  record("【111】下一件￥Ab3dEf5hIj7￥");
  EXPECT_TRUE(second->start()) << "free once the first stopped";
  EXPECT_FALSE(second->inUse());
}

TEST_F(RelayRunTest, GroupMessagesFromTheBotReachTheChatWindowAndTheQqGroupsOnce) {
  config.recordFile = "";
  config.oneBotAddress = "ws://127.0.0.1:3001";
  config.oneBotToken = "secret";
  config.sourceGroups = {"8888"};
  config.senders = {"111"};
  config.qqGroups = {"7777", "not a group"};
  std::vector<LogEntry> statusLog;
  BotState lastState = BotState::Disconnected;
  run = std::make_unique<RelayRun>(RelayRunParts{
      .config = config,
      .storePath = dir.fileText("relay.db"),
      .convert = [this](const Text& deal) { return convert(deal); },
      .onLog = [this](const LogEntry& entry) { log.push_back(entry); },
      .onBotStatus = [&](const BotStatus& status) { lastState = status.state; },
      .onDealShown = {},
      .desktop = [this] { return fake.desktop(); },
      .connectBot = fake.botConnections(),
      .timers = &fake,
      .clock = &fake,
      .clipboard = &fake,
  });
  ASSERT_TRUE(run->start()) << "the bot alone is a source";
  ASSERT_NE(fake.bot, nullptr);
  EXPECT_EQ(fake.bot->address.url, "ws://127.0.0.1:3001");
  EXPECT_EQ(fake.bot->address.token, "secret");
  std::vector<Text> qqPosts;
  answerBotActions(qqPosts);
  fake.bot->accept();
  EXPECT_EQ(lastState, BotState::Connected);

  const std::string deal = platform::toUtf8("好物[CQ:image,file=a.jpg]￥Ab3dEf5hIj7￥");
  fake.bot->push(groupMessage(8888, 111, 1, deal));
  fake.bot->push(groupMessage(8888, 111, 1, deal));  // the same message again
  fake.bot->push(groupMessage(9999, 111, 2, platform::toUtf8("别的群")));
  fake.bot->push(groupMessage(8888, 222, 3, platform::toUtf8("别人")));
  fake.advance(5000);

  EXPECT_EQ(delivered(), std::vector<Text>{"好物" + token});
  EXPECT_EQ(qqPosts, std::vector<Text>{"好物" + token});
  const auto row = std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return e.target == "QQ:7777"; });
  ASSERT_NE(row, log.end());
  EXPECT_EQ(row->sourceGroup, "8888");
  EXPECT_EQ(row->sender, "111");
  EXPECT_EQ(row->what, "已发送");
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogEntry& e) { return e.what == "重复消息，已跳过"; }), 1);
}

TEST_F(RelayRunTest, WhatTheBotSendsIsTakenOrLoggedWithTheReason) {
  config.recordFile = "";
  config.oneBotAddress = "ws://127.0.0.1:3001";
  config.sourceGroups = {"8888"};
  config.senders = {"111"};
  ASSERT_TRUE(startRelay());
  fake.bot->accept();
  const auto withId = [](const nlohmann::json& id, const std::string& text) {
    auto event = nlohmann::json::parse(groupMessage(8888, 111, 0, text));
    event["message_id"] = id;
    return event.dump();
  };
  fake.bot->push(withId("H6oYlHh+63gAAXkXCGrChWSDAE0B", platform::toUtf8("一号￥Ab3dEf5hIj7￥")));
  fake.bot->push(withId("H6oYlHh+63gAAXkXCGrChWSDAE0B", platform::toUtf8("一号￥Ab3dEf5hIj7￥")));
  fake.bot->push(withId(7.0, platform::toUtf8("二号￥Ab3dEf5hIj7￥")));
  fake.bot->push(withId(7.5, platform::toUtf8("三号￥Ab3dEf5hIj7￥")));
  auto picture = nlohmann::json::parse(groupMessage(8888, 111, 8, "x"));
  picture["message"] = nlohmann::json::array({{{"type", "image"}, {"data", {{"file", "a.jpg"}}}}});
  fake.bot->push(picture.dump());
  fake.bot->push(groupMessage(8888, 111, 9, std::string(2 << 20, 'x')));
  fake.advance(5000);
  EXPECT_EQ(delivered(), (std::vector<Text>{"一号" + token, "二号" + token}));
  const auto rows = [this](const Text& what) {
    return std::count_if(log.begin(), log.end(), [&](const LogEntry& e) { return e.what == what; });
  };
  EXPECT_EQ(rows("重复消息，已跳过"), 1);
  EXPECT_EQ(rows("无法收下：message_id 无法使用：7.5"), 1);
  EXPECT_EQ(rows("无法收下：消息里没有文字"), 1);
  const auto big =
      std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return e.what.find("字节") != Text::npos; });
  ASSERT_NE(big, log.end());
  EXPECT_EQ(big->what.rfind("无法收下：机器人发来的帧有 ", 0), 0u) << big->what;
  const auto kept = run->botStatus();
  EXPECT_EQ(kept.state, BotState::Connected);
}

TEST_F(RelayRunTest, AQqGroupWaitsForTheBotAndGetsItsDealOnceReconnected) {
  config.recordFile = "";
  config.chatWindows = {};
  config.oneBotAddress = "ws://127.0.0.1:3001";
  config.sourceGroups = {"8888"};
  config.qqGroups = {"7777"};
  ASSERT_TRUE(startRelay());
  fake.bot->accept();
  fake.bot->push(groupMessage(8888, 111, 1, platform::toUtf8("第一件￥Ab3dEf5hIj7￥")));
  fake.advance(100);
  ASSERT_EQ(fake.bot->sent.size(), 1u) << "posted, but the bot never answers";
  fake.bot->drop("连接断开");
  fake.advance(1100);  // the first reconnect
  ASSERT_TRUE(fake.bot->opening());
  std::vector<Text> qqPosts;
  answerBotActions(qqPosts);
  fake.bot->accept();
  fake.advance(1000);
  EXPECT_EQ(qqPosts, std::vector<Text>{"第一件" + token});
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogEntry& e) {
    return e.target == "QQ:7777" && e.what == "目标不可用：连接断开；稍后重试";
  }));
}

TEST_F(RelayRunTest, WithoutADisplayTheChatWindowsAreSkippedAndOwedNothingNew) {
  // A run with a desktop whose window is not there: the deal waits for it.
  fake.desktopWindows = {};
  config.chatWindows = {"发单群", "二群"};
  record("【111】第一件￥Ab3dEf5hIj7￥");
  ASSERT_TRUE(startRelay());
  fake.advance(3000);
  run.reset();

  headless = true;
  log.clear();
  record("【111】第二件￥Ab3dEf5hIj7￥");
  ASSERT_TRUE(startRelay());
  fake.advance(3000);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().what, "本次运行没有桌面，跳过微信群目标：发单群、二群（之前欠它们的1条发单留给有桌面的转发）");
  EXPECT_FALSE(isTrouble(log.front().kind));
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const LogEntry& e) { return !e.target.empty(); }))
      << "no target was tried";
  run.reset();
  {
    RelayStore store;
    ASSERT_TRUE(store.open(dir.fileText("relay.db")));
    EXPECT_EQ(store.owedCount({"微信:发单群"}), 1) << "the first deal, not the second";
    EXPECT_EQ(store.owedCount({"微信:发单群", "微信:二群"}), 1);
  }

  // A relay with a desktop gets what was owed from before.
  headless = false;
  fake.desktopWindows = {{"发单群", {200, 100}}, {"二群", {300, 100}}};
  record("【222】不是他的");
  ASSERT_TRUE(startRelay());
  fake.advance(10000);
  const auto texts = delivered();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "第一件" + token);
  EXPECT_EQ(texts[1], "第一件" + token);
}

TEST_F(RelayRunTest, OldDealsAreForgottenInStepsFromTheEventLoopAndAStopKeepsWhatWent) {
  const auto dealsLeft = [this] {
    data::SqliteDatabase raw;
    EXPECT_TRUE(raw.open(dir.fileText("relay.db")));
    data::SqliteStatement count = raw.prepare("SELECT COUNT(*) FROM deals");
    return count.step() == data::StepOutcome::Row ? count.integer(0) : -1;
  };
  {
    // Deals done more than a week ago, more than one step forgets.
    RelayStore store;
    ASSERT_TRUE(store.open(dir.fileText("relay.db")));
    const std::int64_t old = platform::systemWallClockMs() - RelayStore::kKeepFinishedMs - 60'000;
    for (int i = 0; i < 450; ++i) {
      const IncomingDeal deal{
          .source = "OneBot", .sourceGroup = "8888", .sender = "111", .messageKey = {}, .text = "x"};
      const auto id = store.addDeal(deal, old).dealId;
      ASSERT_TRUE(store.recordConversion(
          id, {.state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "x", .targets = {"A"}}));
      ASSERT_TRUE(store.markDelivered(id, "A", "x", old));
    }
  }
  record("【222】不是他的");  // a source for the run, with no deal
  ASSERT_TRUE(startRelay());
  EXPECT_EQ(dealsLeft(), 450) << "the start does not wait for it";
  fake.advance(RelayRun::kPruneAfterStartMs);
  EXPECT_EQ(dealsLeft(), 250);
  // Stopped between two steps, as by SIGTERM: what went stays gone.
  run.reset();
  EXPECT_EQ(dealsLeft(), 250);

  record("【222】不是他的");
  ASSERT_TRUE(startRelay());
  fake.advance(RelayRun::kPruneAfterStartMs + 10 * RelayRun::kPruneStepGapMs);
  EXPECT_EQ(dealsLeft(), 0);
}

}  // namespace
}  // namespace quellbo::relay
