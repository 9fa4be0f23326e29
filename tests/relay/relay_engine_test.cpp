#include "relay/relay_engine.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "net/http_read.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_services.h"
#include "tests/support/onebot_standin.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

using convert::ConversionResult;
using convert::Outcome;

// A target that records what it is given and answers as told.
class RecordingTarget : public Target {
 public:
  explicit RecordingTarget(Text id) : m_id(std::move(id)) {}
  Text id() const override { return m_id; }
  void post(const DealPost& deal, std::function<void(Delivery)> done) override {
    attempts.push_back({deal.text, platform::uptimeMs()});
    if (!unavailable.empty()) {
      done({.status = DeliveryStatus::Unavailable, .detail = unavailable});
      return;
    }
    if (const auto refusal = refusing.find(deal.text); refusal != refusing.end()) {
      done({.status = DeliveryStatus::Refused, .detail = refusal->second});
      return;
    }
    // A slow post runs the event loop meanwhile, as a paste does.
    if (slowMs > 0) static_cast<test::FakeServices&>(platform::services()).advance(slowMs);
    if (hold) {
      held.push_back(std::move(done));
      return;
    }
    delivered.push_back(deal.text);
    pictures.push_back(deal.pictures);
    done({.status = DeliveryStatus::Delivered, .detail = deliveredDetail});
  }

  struct Attempt {
    Text text;
    std::uint64_t atMs;
  };
  std::vector<Attempt> attempts;
  std::vector<Text> delivered;
  std::vector<std::vector<Picture>> pictures;  // of each deal delivered
  Text unavailable;                            // the reason, while unavailable
  std::map<Text, Text> refusing;               // texts refused, and the target's words
  Text deliveredDetail;                        // what a delivery says it went without
  bool hold = false;                           // keeps the answers in held
  int slowMs = 0;
  std::vector<std::function<void(Delivery)>> held;

 private:
  Text m_id;
};

ConversionResult failed(const Text& text) {
  return convert::failed(text, convert::Step::ItemLookup, convert::Cause::Unreachable, "Connection refused");
}

// Stands for the conversion: the token OLD becomes NEW.
ConversionResult replaceToken(const Text& text) {
  return convert::outcomeOf(Outcome::Converted, platform::replaceText(text, "OLD", "NEW"));
}

class RelayEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.open(dir.fileText("relay.db"))); }

  // The stand-in bot serves its pictures on the loopback address.
  RelayEngine& start(RelaySettings settings = {.sendIntervalSeconds = 0,
                                               .duplicateMinutes = 30,
                                               .whenUnsupported = WhenUnsupported::PostOriginal,
                                               .rules = {},
                                               .pictureMode = PictureMode::WithPictures,
                                               .pictureFetch = {.allowPrivateHosts = true}}) {
    engine = std::make_unique<RelayEngine>(RelayEngineParts{
        .store = &store,
        .targets = {&wechat, &qq},
        .convert =
            [this](const Text& text, const convert::KeepGoing& keepGoing) {
              return conversions.push_back(text), converter(text, keepGoing);
            },
        .settings = settings,
        .wallClock = [this] { return epochMs + static_cast<std::int64_t>(fake.now); },
        .onLog = [this](const LogEntry& entry) { logged.push_back(entry); },
        .localTimeOfDay = [this](std::int64_t wallMs) { return localTimeOfDay(wallMs); },
        .random = [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(randomBits); },
        .timers = &fake,
        .clock = &fake});
    engine->start();
    return *engine;
  }
  AcceptResult accept(const Text& text, const Text& key = {}) {
    return engine->accept(
        {.source = "OneBot", .sourceGroup = "8888", .sender = "111", .messageKey = key, .text = text});
  }
  // Log rows of one kind ("what" containing the words), in order.
  std::vector<LogEntry> logOf(const Text& what) const {
    std::vector<LogEntry> rows;
    std::copy_if(logged.begin(), logged.end(), std::back_inserter(rows),
                 [&](const LogEntry& e) { return e.what.find(what) != Text::npos; });
    return rows;
  }

  test::TempDir dir;
  test::FakeServices fake;
  RelayStore store;
  RecordingTarget wechat{"微信:发单群"};
  RecordingTarget qq{"QQ:123456"};
  Converter converter = replaceToken;
  std::vector<Text> conversions;
  std::vector<LogEntry> logged;
  std::unique_ptr<RelayEngine> engine;
  // The local time of day when the virtual clock reads 0.
  int startOfDaySecond = 12 * 3600;
  int localTimeOfDay(std::int64_t wallMs) const {
    // Seconds turn where the wall clock's do, as the system's local time does.
    return static_cast<int>((wallMs / 1000 - epochMs / 1000 + startOfDaySecond) % 86400);
  }
  std::mt19937 randomBits{20261213};
  // The virtual clock on the wall: from now, as a killed process left its
  // times by the real one.
  const std::int64_t epochMs = platform::systemWallClockMs();
};

TEST_F(RelayEngineTest, EveryTargetGetsEveryDealConvertedOnceAndInOrder) {
  start();
  for (const Text text : {"一 OLD", "二 OLD", "三 OLD"}) EXPECT_EQ(accept(text).outcome, AcceptOutcome::Accepted);
  fake.advance(0);
  const std::vector<Text> expected{"一 NEW", "二 NEW", "三 NEW"};
  EXPECT_EQ(wechat.delivered, expected);
  EXPECT_EQ(qq.delivered, expected);
  EXPECT_EQ(conversions.size(), 3u);
  ASSERT_EQ(logOf("已发送").size(), 6u);
  EXPECT_EQ(logOf("收到").front().firstLine, "一 OLD");
  EXPECT_EQ(logOf("已发送").front().sourceGroup, "8888");
  EXPECT_EQ(logOf("已发送").front().sender, "111");
  EXPECT_EQ(store.log().size(), logged.size());
}

TEST_F(RelayEngineTest, APostThatWentWithoutSomethingSaysSoInItsRow) {
  wechat.deliveredDetail = "有图片无法解码，未随之发出";
  start();
  accept("一 OLD");
  fake.advance(0);
  ASSERT_EQ(logOf("已发送").size(), 2u);
  const auto wechatRow =
      std::find_if(logged.begin(), logged.end(), [](const LogEntry& e) { return e.target == "微信:发单群"; });
  const auto qqRow =
      std::find_if(logged.begin(), logged.end(), [](const LogEntry& e) { return e.target == "QQ:123456"; });
  ASSERT_NE(wechatRow, logged.end());
  ASSERT_NE(qqRow, logged.end());
  EXPECT_EQ(wechatRow->what, "已发送，有图片无法解码，未随之发出");
  EXPECT_EQ(qqRow->what, "已发送");
}

TEST_F(RelayEngineTest, ADealAcceptedWhileStoppedWaitsForTheStart) {
  engine = nullptr;
  start().stop();
  EXPECT_EQ(accept("一 OLD").outcome, AcceptOutcome::Accepted);
  fake.advance(60'000);
  EXPECT_TRUE(conversions.empty());
  EXPECT_TRUE(wechat.attempts.empty());
  engine->start();
  fake.advance(0);
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
}

TEST_F(RelayEngineTest, ADealTheDatabaseDoesNotTakeIsNotAccepted) {
  start();
  store.close();
  const AcceptResult result = accept("一 OLD");
  EXPECT_EQ(result.outcome, AcceptOutcome::Failed);
  EXPECT_FALSE(result.error.empty());
  ASSERT_EQ(logOf("无法保存").size(), 1u);
  fake.advance(60'000);
  EXPECT_TRUE(conversions.empty());
  EXPECT_TRUE(wechat.attempts.empty());
}

TEST_F(RelayEngineTest, AMessageKeyIsTakenOnce) {
  start();
  EXPECT_EQ(accept("一 OLD", "8888:1").outcome, AcceptOutcome::Accepted);
  EXPECT_EQ(accept("一 OLD", "8888:1").outcome, AcceptOutcome::Duplicate);
  EXPECT_EQ(accept("一 OLD", "9999:1").outcome, AcceptOutcome::Accepted);
  fake.advance(0);
  EXPECT_EQ(conversions.size(), 2u);
  EXPECT_EQ(logOf("重复消息").size(), 1u);
  // The same text from the other group falls in the text window.
  EXPECT_EQ(wechat.delivered.size(), 1u);
}

TEST_F(RelayEngineTest, TheSameTextIsPostedOncePerTargetWithinTheWindow) {
  struct Case {
    const char* name;
    Text first;
    Text second;
    int gapMinutes;
    int windowMinutes;
    std::size_t posts;
  };
  const Case cases[] = {
      {"same text", "好价 OLD", "好价 OLD", 1, 30, 1},
      {"image codes and blanks differ", "好价 OLD[CQ:image,file=A1.jpg]",
       "　 \r\n好价 OLD [CQ:image,file=B2.png]\r\n\t", 1, 30, 1},
      {"other text", "好价 OLD", "好价二 OLD", 1, 30, 2},
      {"window passed", "好价 OLD", "好价 OLD", 31, 30, 2},
      {"window off", "好价 OLD", "好价 OLD", 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine = nullptr;
    store.close();
    test::TempDir caseDir;
    ASSERT_TRUE(store.open(caseDir.fileText("relay.db")));
    wechat.delivered.clear();
    qq.delivered.clear();
    logged.clear();
    start({.sendIntervalSeconds = 0, .duplicateMinutes = c.windowMinutes, .whenUnsupported = WhenUnsupported::Skip});
    accept(c.first);
    fake.advance(c.gapMinutes * 60'000);
    accept(c.second);
    fake.advance(0);
    EXPECT_EQ(wechat.delivered.size(), c.posts);
    EXPECT_EQ(qq.delivered.size(), c.posts);
    EXPECT_EQ(logOf("重复内容").size(), 2 * (2 - c.posts));
    engine = nullptr;
    store.close();
  }
}

TEST_F(RelayEngineTest, TheDuplicateWindowComparesTheDealsOwnTextNotItsConversion) {
  // The platforms give a new link on every call.
  int calls = 0;
  converter = [&](const Text& text) {
    return convert::outcomeOf(Outcome::Converted,
                              platform::replaceText(text, "OLD", "NEW-" + platform::toText(++calls)));
  };
  start();
  accept("好价 OLD", "8888:1");
  accept("好价 OLD[CQ:image,file=A1.jpg]", "8888:2");
  accept("\r\n好价 OLD ", "9999:1");
  fake.advance(0);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"好价 NEW-1"});
  EXPECT_EQ(qq.delivered, std::vector<Text>{"好价 NEW-1"});
  EXPECT_EQ(logOf("重复内容").size(), 4u);
}

TEST_F(RelayEngineTest, PostsToOneTargetAreSpacedByTheInterval) {
  start({.sendIntervalSeconds = 3, .duplicateMinutes = 30, .whenUnsupported = WhenUnsupported::PostOriginal});
  const std::uint64_t t0 = fake.now;
  for (const Text text : {"一", "二", "三"}) accept(text);
  fake.advance(60'000);
  ASSERT_EQ(wechat.attempts.size(), 3u);
  EXPECT_EQ(wechat.attempts[0].atMs, t0);
  for (std::size_t i = 1; i < wechat.attempts.size(); ++i) {
    EXPECT_EQ(wechat.attempts[i].atMs - wechat.attempts[i - 1].atMs, 3'000u);
  }
  // The pace is per target: the other one goes alongside.
  ASSERT_EQ(qq.attempts.size(), 3u);
  EXPECT_EQ(qq.attempts[2].atMs, wechat.attempts[2].atMs);
}

TEST_F(RelayEngineTest, OnePostIsInFlightPerTarget) {
  wechat.hold = true;
  start();
  for (const Text text : {"一", "二"}) accept(text);
  fake.advance(30'000);
  ASSERT_EQ(wechat.attempts.size(), 1u);
  EXPECT_EQ(qq.delivered.size(), 2u);
  wechat.held.front()({.status = DeliveryStatus::Delivered, .detail = {}});
  // A second answer to the same post changes nothing.
  wechat.held.front()({.status = DeliveryStatus::Delivered, .detail = {}});
  fake.advance(0);
  ASSERT_EQ(wechat.attempts.size(), 2u);
  EXPECT_EQ(wechat.attempts[1].text, "二");
  EXPECT_EQ(logOf("已发送").size(), 3u);
}

TEST_F(RelayEngineTest, ASlowPostHoldsUpNoOtherTarget) {
  wechat.slowMs = 5'000;
  start({.sendIntervalSeconds = 1, .duplicateMinutes = 30, .whenUnsupported = WhenUnsupported::PostOriginal});
  const std::uint64_t t0 = fake.now;
  for (const Text text : {"一", "二", "三"}) accept(text);
  fake.advance(0);
  // All three went to the other target while the first paste was under way.
  ASSERT_EQ(qq.attempts.size(), 3u);
  EXPECT_EQ(qq.attempts[2].atMs, t0 + 2'000);
  EXPECT_EQ(wechat.attempts.size(), 1u);
  fake.advance(20'000);
  EXPECT_EQ(wechat.delivered, (std::vector<Text>{"一", "二", "三"}));
}

TEST_F(RelayEngineTest, AFailedConversionIsRetriedOnTheScheduleThenGivenUp) {
  std::vector<std::uint64_t> tries;
  converter = [&](const Text& text) {
    tries.push_back(fake.now);
    return failed(text);
  };
  start();
  const std::uint64_t accepted = fake.now;
  accept("坏 OLD");
  fake.advance(2 * 3'600'000);
  ASSERT_GE(tries.size(), 5u);
  const std::vector<std::uint64_t> firstPauses{10'000, 30'000, 60'000, 300'000};
  for (std::size_t i = 1; i < tries.size(); ++i) {
    EXPECT_EQ(tries[i] - tries[i - 1], firstPauses[std::min<std::size_t>(i - 1, 3)]) << "try " << i;
  }
  EXPECT_LE(tries.back() - accepted, 3'600'000u);
  EXPECT_GT(tries.back() + 300'000 - accepted, 3'600'000u);
  EXPECT_TRUE(wechat.attempts.empty());
  EXPECT_TRUE(qq.attempts.empty());
  EXPECT_EQ(logOf("后重试").size(), tries.size() - 1);
  ASSERT_EQ(logOf("放弃").size(), 1u);
  EXPECT_NE(logOf("放弃")[0].what.find("Connection refused"), Text::npos);
}

TEST_F(RelayEngineTest, AFailedDealDoesNotHoldBackTheNextAndIsPostedOnceConverted) {
  int badTries = 0;
  converter = [&](const Text& text) {
    if (text.find("坏") != Text::npos && ++badTries < 3) return failed(text);
    return replaceToken(text);
  };
  start();
  accept("坏 OLD");
  accept("好 OLD");
  fake.advance(0);
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"好 NEW"});
  EXPECT_NE(logOf("10秒后重试").at(0).what.find("Connection refused"), Text::npos);
  fake.advance(10'000);
  EXPECT_EQ(wechat.delivered.size(), 1u);
  fake.advance(30'000);
  EXPECT_EQ(wechat.delivered, (std::vector<Text>{"好 NEW", "坏 NEW"}));
  EXPECT_EQ(badTries, 3);
}

TEST_F(RelayEngineTest, AfterAnOutageEveryWaitingDealGoesAtOnceInTheOrderAccepted) {
  bool down = true;
  converter = [&](const Text& text) { return down ? failed(text) : replaceToken(text); };
  start();
  std::vector<Text> expected;
  // Six deals early in a 150 s outage, four near its end.
  for (int i = 1; i <= 10; ++i) {
    if (i == 7) fake.advance(90'000);
    accept("deal-" + platform::toText(i) + " OLD");
    expected.push_back("deal-" + platform::toText(i) + " NEW");
    fake.advance(i <= 6 ? 10'000 : 1'000);
  }
  const std::uint64_t back = fake.now + 1'000;
  fake.advance(1'000);
  down = false;
  fake.advance(60'000);
  EXPECT_EQ(wechat.delivered, expected);
  EXPECT_EQ(qq.delivered, expected);
  ASSERT_EQ(wechat.attempts.size(), expected.size());
  // All of them at the first attempt after the service came back.
  EXPECT_LE(wechat.attempts.front().atMs, back + RelayEngine::kRetryPausesMs[0]);
  for (const auto& attempt : wechat.attempts) EXPECT_EQ(attempt.atMs, wechat.attempts.front().atMs) << attempt.text;
  EXPECT_EQ(conversions.size(), logOf("后重试").size() + expected.size());
}

TEST_F(RelayEngineTest, ADealThePlatformAnsweredAboutKeepsItsScheduleWhileOthersConvert) {
  // The platform rejects one material; the service itself works.
  std::vector<std::uint64_t> tries;
  converter = [&](const Text& text) {
    if (text.find("坏") == Text::npos) return replaceToken(text);
    tries.push_back(fake.now);
    return convert::failed(text, convert::Step::ItemLookup, convert::Cause::Refused, "该淘口令无效");
  };
  start();
  accept("坏 OLD");
  for (int i = 1; i <= 30; ++i) {
    fake.advance(2'000);
    accept("好" + platform::toText(i) + " OLD");
  }
  fake.advance(0);
  EXPECT_EQ(qq.delivered.size(), 30u);
  // Each try when the row before it said, and no earlier.
  const auto rows = logOf("秒后重试");
  ASSERT_EQ(tries.size(), 3u);
  ASSERT_EQ(rows.size(), tries.size());
  for (std::size_t i = 1; i < tries.size(); ++i) {
    const int pause = RelayEngine::kRetryPausesMs[i - 1];
    EXPECT_NE(rows[i - 1].what.find("；" + platform::toText(pause / 1000) + "秒后重试"), Text::npos);
    EXPECT_EQ(tries[i] - tries[i - 1], static_cast<std::uint64_t>(pause));
  }
}

TEST_F(RelayEngineTest, AnUnavailableTargetGetsItsDealsInOrderOnceBack) {
  qq.unavailable = "机器人未连接";
  start();
  for (const Text text : {"一", "二", "三"}) accept(text);
  fake.advance(25'000);
  EXPECT_EQ(wechat.delivered.size(), 3u);
  EXPECT_TRUE(qq.delivered.empty());
  // Tried again every 10 s, the first deal each time, logged once.
  EXPECT_EQ(qq.attempts.size(), 3u);
  for (const auto& attempt : qq.attempts) EXPECT_EQ(attempt.text, "一");
  ASSERT_EQ(logOf("目标不可用").size(), 1u);
  EXPECT_NE(logOf("目标不可用")[0].what.find("机器人未连接"), Text::npos);
  EXPECT_EQ(logOf("目标不可用")[0].target, "QQ:123456");
  // However long it stays away, nothing is given up.
  fake.advance(30 * 60'000);
  EXPECT_TRUE(logOf("放弃").empty());
  EXPECT_EQ(qq.attempts.back().text, "一");

  qq.unavailable.clear();
  engine->targetAvailable("QQ:123456");
  fake.advance(0);
  EXPECT_EQ(qq.delivered, (std::vector<Text>{"一", "二", "三"}));
  EXPECT_EQ(wechat.attempts.size(), 3u);
}

TEST_F(RelayEngineTest, ARefusedPostIsTriedThreeTimesMoreThenGivenUpAndTheNextGoes) {
  const Text words = "机器人拒绝（retcode 1200）";
  qq.refusing["一"] = words;
  start();
  const std::uint64_t t0 = fake.now;
  for (const Text text : {"一", "二", "三"}) accept(text);
  fake.advance(0);
  EXPECT_EQ(wechat.delivered, (std::vector<Text>{"一", "二", "三"})) << "the other target goes on";
  EXPECT_TRUE(qq.delivered.empty()) << "the deals behind it wait";
  fake.advance(99'999);
  EXPECT_TRUE(qq.delivered.empty());
  fake.advance(1);
  EXPECT_EQ(qq.delivered, (std::vector<Text>{"二", "三"}));
  std::vector<std::uint64_t> tries;
  for (const auto& attempt : qq.attempts) {
    if (attempt.text == "一") tries.push_back(attempt.atMs - t0);
  }
  EXPECT_EQ(tries, (std::vector<std::uint64_t>{0, 10'000, 40'000, 100'000}));
  // Each try says that the group waits, and why; the last that it gave up.
  std::vector<Text> rows;
  for (const LogEntry& row : logOf("发送失败")) {
    EXPECT_EQ(row.target, "QQ:123456");
    EXPECT_EQ(row.firstLine, "一");
    EXPECT_TRUE(isTrouble(row.kind));
    rows.push_back(row.what);
  }
  EXPECT_EQ(rows, (std::vector<Text>{"发送失败：" + words + "；10秒后重试", "发送失败：" + words + "；30秒后重试",
                                     "发送失败：" + words + "；60秒后重试", "发送失败：" + words + "；已放弃此条"}));
  EXPECT_EQ(logOf("已放弃此条").at(0).kind, LogKind::PostGivenUp);

  // Given up for good: the next start does not try it again.
  engine = nullptr;
  qq.attempts.clear();
  start();
  accept("四");
  fake.advance(60'000);
  ASSERT_EQ(qq.attempts.size(), 1u);
  EXPECT_EQ(qq.attempts[0].text, "四");
}

TEST_F(RelayEngineTest, WhatIsNotSupportedIsPostedAsItIsOrSkippedAsSet) {
  struct Case {
    Outcome outcome;
    WhenUnsupported when;
    std::size_t posts;
    Text logged;
  };
  const Case cases[] = {
      {Outcome::NotSupported, WhenUnsupported::PostOriginal, 1, "不支持转换；发原文"},
      {Outcome::NothingReplaced, WhenUnsupported::PostOriginal, 1, "未替换：文中没有可替换的淘口令或链接；发原文"},
      {Outcome::NotSupported, WhenUnsupported::Skip, 0, "不支持转换；已跳过"},
      {Outcome::NothingReplaced, WhenUnsupported::Skip, 0, "未替换：文中没有可替换的淘口令或链接；已跳过"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome) * 10 + static_cast<int>(c.when));
    engine = nullptr;
    store.close();
    test::TempDir caseDir;
    ASSERT_TRUE(store.open(caseDir.fileText("relay.db")));
    wechat.delivered.clear();
    logged.clear();
    converter = [&](const Text& text) { return convert::outcomeOf(c.outcome, text); };
    start({.sendIntervalSeconds = 0, .duplicateMinutes = 30, .whenUnsupported = c.when});
    accept("原文 OLD");
    fake.advance(0);
    EXPECT_EQ(wechat.delivered, std::vector<Text>(c.posts, "原文 OLD"));
    EXPECT_EQ(logOf(c.logged).size(), 1u);
    engine = nullptr;
    store.close();
  }
}

// Conversions that end when the test says: each waits on its worker until
// released, or until the engine abandons it.
class ScriptedConversions {
 public:
  // As the engine's converter. Abandoned, it ends as told by whenAbandoned.
  ConversionResult run(const Text& text, const convert::KeepGoing& keepGoing) {
    std::unique_lock lock(m_mutex);
    const std::size_t mine = m_started++;
    m_out += 1;
    m_mostAtOnce = std::max(m_mostAtOnce, m_out);
    bool abandoned = false;
    while (m_released <= mine) {
      if (heedAbandon && !keepGoing()) {
        abandoned = true;
        break;
      }
      m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    m_out -= 1;
    if (abandoned) m_abandoned += 1;
    if (abandoned && !finishAbandoned) return failed(text);
    return replaceToken(text);
  }
  void release(std::size_t count = 1) {
    const std::lock_guard lock(m_mutex);
    m_released += count;
    m_changed.notify_all();
  }
  int mostAtOnce() {
    const std::lock_guard lock(m_mutex);
    return m_mostAtOnce;
  }
  int abandoned() {
    const std::lock_guard lock(m_mutex);
    return m_abandoned;
  }
  // An abandoned conversion still comes back converted, as one that had
  // its answer just then.
  std::atomic<bool> finishAbandoned = false;
  // false: as a converter that cannot be abandoned, it waits for its release.
  std::atomic<bool> heedAbandon = true;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::size_t m_started = 0;
  std::size_t m_released = 0;
  int m_out = 0;
  int m_mostAtOnce = 0;
  int m_abandoned = 0;
};

class RelayEngineWorkerTest : public RelayEngineTest {
 protected:
  void SetUp() override {
    RelayEngineTest::SetUp();
    fake.awaitWorkers = false;
    converter = [this](const Text& text, const convert::KeepGoing& keepGoing) { return script.run(text, keepGoing); };
  }
  // Releases every conversion and runs the engine until nothing is out.
  void finishAll() {
    script.release(1000);
    fake.advance(0);
    for (int i = 0; i < 100 && (fake.workersOut() || engine->converting()); ++i) {
      fake.finishWorkers();
      fake.advance(0);
    }
  }
  std::int64_t onlyDealId() {
    const auto next = store.nextConversion(std::numeric_limits<std::int64_t>::max());
    return next ? next->id : 0;
  }
  ScriptedConversions script;
};

TEST_F(RelayEngineWorkerTest, OneConversionIsOutAtATimeWhateverArrivesMeanwhileAndResultsGoInOrder) {
  start();
  accept("一 OLD");
  accept("二 OLD");
  fake.advance(0);
  EXPECT_TRUE(engine->converting());
  // A deal accepted and the timers running while the first is out start
  // no other conversion and post nothing.
  EXPECT_EQ(accept("三 OLD").outcome, AcceptOutcome::Accepted);
  fake.advance(60'000);
  engine->targetAvailable("QQ:123456");
  fake.advance(0);
  EXPECT_EQ(fake.workersStarted, 1);
  EXPECT_TRUE(wechat.attempts.empty());

  // Its result comes back through the loop; the next goes after it.
  script.release();
  fake.finishWorkers();
  fake.advance(0);
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(fake.workersStarted, 2);

  finishAll();
  const std::vector<Text> expected{"一 NEW", "二 NEW", "三 NEW"};
  EXPECT_EQ(wechat.delivered, expected);
  EXPECT_EQ(qq.delivered, expected);
  EXPECT_EQ(conversions, (std::vector<Text>{"一 OLD", "二 OLD", "三 OLD"}));
  EXPECT_EQ(script.mostAtOnce(), 1);
  EXPECT_EQ(logOf("已转换").size(), 3u);
}

TEST_F(RelayEngineWorkerTest, AStopAbandonsTheConversionWhichRepeatsAtTheNextStartOnce) {
  start();
  accept("一 OLD");
  fake.advance(0);
  ASSERT_TRUE(engine->converting());
  const std::int64_t id = onlyDealId();
  engine->stop();
  // The worker sees the stop and ends; its result counts for nothing.
  fake.finishWorkers();
  EXPECT_EQ(script.abandoned(), 1);
  EXPECT_FALSE(engine->converting());
  fake.advance(60'000);
  EXPECT_EQ(fake.workersStarted, 1);
  EXPECT_TRUE(logOf("后重试").empty());
  EXPECT_TRUE(logOf("已转换").empty());
  ASSERT_TRUE(store.deal(id));
  EXPECT_EQ(store.deal(id)->state, DealState::Converting);
  EXPECT_EQ(store.deal(id)->attempts, 0);

  engine->start();
  finishAll();
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(qq.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(store.deal(id)->attempts, 1);
}

TEST_F(RelayEngineWorkerTest, AStartBeforeTheAbandonedConversionIsBackWaitsForIt) {
  start();
  accept("一 OLD");
  fake.advance(0);
  script.heedAbandon = false;
  engine->stop();
  engine->start();
  fake.advance(30'000);
  // Still the one conversion: the same deal is never converted twice at once.
  EXPECT_EQ(fake.workersStarted, 1);
  EXPECT_TRUE(engine->converting());
  EXPECT_TRUE(wechat.attempts.empty());
  // Its result, when it comes, is dropped, and the deal is converted anew.
  finishAll();
  EXPECT_EQ(conversions, (std::vector<Text>{"一 OLD", "一 OLD"}));
  EXPECT_EQ(script.mostAtOnce(), 1);
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(logOf("已转换").size(), 1u);
}

TEST_F(RelayEngineWorkerTest, AResultThatComesBackAfterTheEngineWentIsDropped) {
  start();
  accept("一 OLD");
  fake.advance(0);
  ASSERT_TRUE(engine->converting());
  const std::int64_t id = onlyDealId();
  // The conversion has its answer just as the engine and its targets go:
  // the engine waits for the worker, and the result arrives after it.
  script.finishAbandoned = true;
  engine = nullptr;
  EXPECT_TRUE(fake.workersOut());
  fake.finishWorkers();
  fake.advance(60'000);
  EXPECT_EQ(script.abandoned(), 1);
  EXPECT_TRUE(wechat.attempts.empty());
  EXPECT_TRUE(qq.attempts.empty());
  EXPECT_TRUE(logOf("已转换").empty());
  EXPECT_EQ(store.deal(id)->state, DealState::Converting);
  EXPECT_EQ(store.deal(id)->attempts, 0);

  // A new engine converts it and posts it once.
  start();
  finishAll();
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(qq.delivered, std::vector<Text>{"一 NEW"});
}

TEST_F(RelayEngineTest, ANewEngineDeliversWhatTheLastOneLeftAndRepeatsOnlyThePostInFlight) {
  wechat.hold = true;
  start();
  for (const Text text : {"一 OLD", "二 OLD", "三 OLD"}) accept(text);
  fake.advance(0);
  ASSERT_EQ(wechat.attempts.size(), 1u);
  engine = nullptr;  // gone with a post unanswered
  // An answer after the engine went is ignored.
  wechat.held.front()({.status = DeliveryStatus::Delivered, .detail = {}});

  wechat.hold = false;
  qq.delivered.clear();
  conversions.clear();
  start();
  fake.advance(0);
  EXPECT_EQ(wechat.delivered, (std::vector<Text>{"一 NEW", "二 NEW", "三 NEW"}));
  EXPECT_TRUE(qq.delivered.empty());
  EXPECT_TRUE(conversions.empty());
}

// What a child wrote up to the first line holding marker, or all it wrote
// within the time limit.
std::string readUntil(int fd, const std::string& marker) {
  std::string out;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    const auto at = out.find(marker);
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) break;
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

TEST_F(RelayEngineTest, DealsAcceptedBeforeAKillAreDeliveredInOrderAfterTheRestart) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::string said;
  {
    test::ChildProcess child({RELAY_ENGINE_CHILD, dir.file("relay.db"), "deal-1 OLD", "deal-2 OLD", "deal-3 OLD"}, "",
                             -1, false, pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_TRUE(child.started());
    said = readUntil(pipeFds[0], "waiting");
    child.sendSignal(SIGKILL);
  }
  close(pipeFds[0]);
  ASSERT_EQ(said, "accepted\nposting deal-1 NEW\nwaiting\n");

  start();
  fake.advance(0);
  // The post that was under way repeats; the rest follow in order, as the
  // dead engine converted them.
  EXPECT_EQ(wechat.delivered, (std::vector<Text>{"deal-1 NEW", "deal-2 NEW", "deal-3 NEW"}));
  EXPECT_TRUE(conversions.empty());
}

namespace rules {

constexpr int kHour = 3600;

struct RuleCase {
  const char* what;
  RelaySettings settings;
  int startAt;                  // local second of day at the start
  std::vector<Text> deals;      // accepted at the start, in order
  std::vector<Text> delivered;  // what each target gets, in order
  LogKind dropKind;             // the rows that say why the others did not arrive
  std::size_t dropRows;
  int firstPostAt;  // local second of day of the first post
  int minGapMs;     // between two posts to one target
  int maxGapMs;
};

RelaySettings withRules(int intervalSeconds, RelayRules rules) {
  return {.sendIntervalSeconds = intervalSeconds,
          .duplicateMinutes = 30,
          .whenUnsupported = WhenUnsupported::PostOriginal,
          .rules = std::move(rules)};
}

const RuleCase kRuleCases[] = {
    {"包含: only deals with one of the words",
     withRules(0, {.include = {"券", "秒杀"}}),
     12 * kHour,
     {"一 券 OLD", "二 OLD", "三 秒杀 OLD"},
     {"一 券 NEW", "三 秒杀 NEW"},
     LogKind::Filtered,
     1,
     12 * kHour,
     0,
     0},
    {"排除: no deal with any of the words",
     withRules(0, {.exclude = {"广告"}}),
     12 * kHour,
     {"一 OLD", "二 广告 OLD", "三 OLD"},
     {"一 NEW", "三 NEW"},
     LogKind::Filtered,
     1,
     12 * kHour,
     0,
     0},
    {"包含 and 排除 match Latin words in either case",
     withRules(0, {.include = {"iphone"}, .exclude = {"Refurb"}}),
     12 * kHour,
     {"IPhone 券 OLD", "iPhone REFURB OLD"},
     {"IPhone 券 NEW"},
     LogKind::Filtered,
     1,
     12 * kHour,
     0,
     0},
    {"排除 wins over 包含",
     withRules(0, {.include = {"券"}, .exclude = {"广告"}}),
     12 * kHour,
     {"券 广告 OLD", "券 OLD"},
     {"券 NEW"},
     LogKind::Filtered,
     1,
     12 * kHour,
     0,
     0},
    {"a fixed pause",
     withRules(5, {}),
     12 * kHour,
     {"一", "二", "三", "四"},
     {"一", "二", "三", "四"},
     LogKind::Filtered,
     0,
     12 * kHour,
     5'000,
     5'000},
    {"a range pause stays within its bounds",
     withRules(3, {.sendIntervalMaxSeconds = 8}),
     12 * kHour,
     {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"},
     {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"},
     LogKind::Filtered,
     0,
     12 * kHour,
     3'000,
     8'000},
    {"quiet hours across midnight, before it: deals wait for 07:00",
     withRules(1, {.quiet = {.startSecond = 23 * kHour, .endSecond = 7 * kHour}}),
     23 * kHour + 1800,
     {"一", "二", "三"},
     {"一", "二", "三"},
     LogKind::Filtered,
     0,
     7 * kHour,
     1'000,
     1'000},
    {"quiet hours across midnight, after it: deals wait for 07:00",
     withRules(0, {.quiet = {.startSecond = 23 * kHour, .endSecond = 7 * kHour}}),
     1800,
     {"一", "二"},
     {"一", "二"},
     LogKind::Filtered,
     0,
     7 * kHour,
     0,
     0},
    {"outside quiet hours deals go at once",
     withRules(0, {.quiet = {.startSecond = 23 * kHour, .endSecond = 7 * kHour}}),
     12 * kHour,
     {"一"},
     {"一"},
     LogKind::Filtered,
     0,
     12 * kHour,
     0,
     0},
    {"过期分钟: what still waits is dropped for each target",
     withRules(40, {.expireMinutes = 1}),
     12 * kHour,
     {"一", "二", "三"},
     {"一", "二"},
     LogKind::Expired,
     2,
     12 * kHour,
     40'000,
     40'000},
    {"quiet hours longer than the expiry drop what waited",
     withRules(0, {.quiet = {.startSecond = 23 * kHour, .endSecond = 7 * kHour}, .expireMinutes = 30}),
     23 * kHour + 1800,
     {"一"},
     {},
     LogKind::Expired,
     2,
     0,
     0,
     0},
};

}  // namespace rules

class RelayRulesTest : public RelayEngineTest, public ::testing::WithParamInterface<rules::RuleCase> {};

TEST_P(RelayRulesTest, TheRulesDecideWhatGoesAndWhen) {
  const rules::RuleCase& c = GetParam();
  startOfDaySecond = c.startAt - static_cast<int>(fake.now / 1000);
  start(c.settings);
  for (const Text& text : c.deals) accept(text);
  fake.advance(24 * rules::kHour * 1000);
  for (const RecordingTarget* target : {&wechat, &qq}) {
    EXPECT_EQ(target->delivered, c.delivered) << target->id();
    if (target->attempts.empty()) continue;
    EXPECT_EQ(localTimeOfDay(epochMs + static_cast<std::int64_t>(target->attempts[0].atMs)), c.firstPostAt);
    std::set<std::uint64_t> gaps;
    for (std::size_t i = 1; i < target->attempts.size(); ++i) {
      const std::uint64_t gap = target->attempts[i].atMs - target->attempts[i - 1].atMs;
      EXPECT_GE(gap, static_cast<std::uint64_t>(c.minGapMs));
      EXPECT_LE(gap, static_cast<std::uint64_t>(c.maxGapMs));
      gaps.insert(gap);
    }
    // A range is drawn from, not stuck at one end.
    if (c.maxGapMs > c.minGapMs) {
      EXPECT_GT(gaps.size(), 2u);
    }
  }
  std::vector<LogEntry> dropped;
  std::copy_if(logged.begin(), logged.end(), std::back_inserter(dropped),
               [&](const LogEntry& e) { return e.kind == c.dropKind; });
  EXPECT_EQ(dropped.size(), c.dropRows);
  for (const LogEntry& row : dropped) {
    EXPECT_FALSE(row.what.empty());
    EXPECT_FALSE(row.firstLine.empty()) << "the row names the deal";
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, RelayRulesTest, ::testing::ValuesIn(rules::kRuleCases));

TEST_F(RelayEngineTest, ADealWhoseConversionKeepsFailingExpiresWithARow) {
  converter = failed;
  start(rules::withRules(0, {.expireMinutes = 5}));
  accept("一 OLD");
  fake.advance(10 * 60'000);
  const auto rows = logOf("已过期");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, LogKind::Expired);
  EXPECT_TRUE(isTrouble(rows[0].kind));
  const std::size_t tried = conversions.size();
  fake.advance(60 * 60'000);
  EXPECT_EQ(conversions.size(), tried) << "an expired deal is not converted again";
  EXPECT_TRUE(wechat.attempts.empty());
}

TEST_F(RelayEngineTest, AnExpiredDealIsLoggedWhenItExpiresWhateverItsTargetWaitsFor) {
  struct Case {
    const char* what;
    RelaySettings settings;
    bool holdFirst;  // the first post never answers
  };
  const Case cases[] = {
      {"paced by a long send interval", rules::withRules(600, {.expireMinutes = 1}), false},
      {"behind a post that does not answer", rules::withRules(0, {.expireMinutes = 1}), true},
      {"in quiet hours",
       rules::withRules(0, {.quiet = {.startSecond = 11 * 3600, .endSecond = 13 * 3600}, .expireMinutes = 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine = nullptr;
    store.close();
    test::TempDir caseDir;
    ASSERT_TRUE(store.open(caseDir.fileText("relay.db")));
    logged.clear();
    wechat.hold = c.holdFirst;
    qq.hold = c.holdFirst;
    start(c.settings);
    const std::int64_t acceptedAt = epochMs + static_cast<std::int64_t>(fake.now);
    accept("一");
    accept("二");
    fake.advance(5 * 60'000);
    const auto rows = logOf("已过期");
    ASSERT_GE(rows.size(), 2u);
    for (const LogEntry& row : rows) {
      EXPECT_EQ(row.atMs - acceptedAt, 60'000) << row.firstLine << " " << row.target;
    }
    wechat.hold = false;
    qq.hold = false;
    engine = nullptr;
    store.close();
  }
}

TEST_F(RelayEngineTest, EveryRowCarriesItsKindAndTheWordsOfThatKind) {
  start();
  accept("一 OLD", "k1");
  accept("一 OLD", "k1");
  fake.advance(0);
  ASSERT_GE(logged.size(), 4u);
  for (const LogEntry& row : logged) EXPECT_NE(row.kind, LogKind::Note) << row.what;
  EXPECT_EQ(logOf("收到")[0].kind, LogKind::Received);
  EXPECT_EQ(logOf("重复消息")[0].kind, LogKind::Duplicate);
  EXPECT_EQ(logOf("已转换")[0].kind, LogKind::Converted);
  EXPECT_EQ(logOf("已发送")[0].kind, LogKind::Posted);
  EXPECT_EQ(store.log().back().kind, logged.back().kind) << "the kind is stored";
}

// Deals with pictures served by the stand-in bot's picture server.
class RelayEnginePictureTest : public RelayEngineTest {
 protected:
  AcceptResult acceptWith(const Text& text, const std::vector<std::string>& names) {
    std::vector<std::string> urls;
    // A picture the stand-in serves, an http address, or after a colon an
    // address as the bot gave it.
    for (const std::string& name : names) {
      if (name.starts_with(":")) {
        urls.push_back(name.substr(1));
        continue;
      }
      urls.push_back(name.starts_with("http") ? name : bot.pictureUrl(name));
    }
    return engine->accept({.source = "OneBot",
                           .sourceGroup = "8888",
                           .sender = "111",
                           .messageKey = {},
                           .text = text,
                           .pictureUrls = urls});
  }
  std::vector<Picture> served(const std::vector<std::string>& names) const {
    std::vector<Picture> pictures;
    for (const std::string& name : names) pictures.push_back({.bytes = bot.pictureBytes(name)});
    return pictures;
  }

  test::OneBotStandin bot;
};

TEST_F(RelayEnginePictureTest, PicturesAreStoredAtAcceptanceAndPostedAfterTheAddressExpired) {
  ASSERT_TRUE(bot.running());
  wechat.unavailable = "窗口未找到";
  qq.unavailable = "机器人未连接";
  start();
  ASSERT_EQ(acceptWith("一 OLD", {"once.png", "product.jpg"}).outcome, AcceptOutcome::Accepted);
  fake.advance(0);
  EXPECT_EQ(bot.pictureFetches("once.png"), 1);
  EXPECT_TRUE(wechat.delivered.empty());
  // The address's key has expired meanwhile.
  EXPECT_EQ(net::httpGet(bot.pictureUrl("once.png")).status, 403);

  wechat.unavailable.clear();
  qq.unavailable.clear();
  engine->targetAvailable(wechat.id());
  engine->targetAvailable(qq.id());
  fake.advance(0);
  const std::vector<Picture> expected = served({"once.png", "product.jpg"});
  ASSERT_FALSE(expected[0].bytes.empty());
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(wechat.pictures, std::vector<std::vector<Picture>>{expected});
  EXPECT_EQ(qq.pictures, std::vector<std::vector<Picture>>{expected});
  EXPECT_EQ(bot.pictureFetches("once.png"), 2) << "fetched once by the relay, once by the test";
  EXPECT_TRUE(logOf("图片未取到").empty());
}

TEST_F(RelayEnginePictureTest, APictureThatCannotBeHadLeavesTheDealWithoutItAndARow) {
  struct Case {
    std::string picture;
    Text words;
  };
  const Case cases[] = {
      {"missing.jpg", "图片未取到：第2张，HTTP 404；不带此图发出"},
      {"huge.jpg", "图片未取到：第2张，超过10MB；不带此图发出"},
      {"page.jpg", "图片未取到：第2张，不是图片；不带此图发出"},
      {"http://127.0.0.1:1/gone.png", "图片未取到：第2张，无法连接；不带此图发出"},
      {":a.jpg", "图片未取到：第2张，地址无效；不带此图发出"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    wechat.pictures.clear();
    logged.clear();
    ASSERT_EQ(acceptWith("好价 OLD " + c.picture, {"product.png", c.picture, "product.jpg"}).outcome,
              AcceptOutcome::Accepted);
    fake.advance(0);
    ASSERT_EQ(wechat.pictures.size(), 1u) << "the deal went all the same";
    EXPECT_EQ(wechat.pictures[0], served({"product.png", "product.jpg"}));
    const auto rows = logOf("图片未取到");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].what, c.words);
    EXPECT_EQ(rows[0].kind, LogKind::PictureMissing);
    EXPECT_TRUE(isTrouble(rows[0].kind));
  }
}

TEST_F(RelayEnginePictureTest, ADealTakesNineOfItsPicturesAndSaysSo) {
  start();
  const std::vector<std::string> ten(10, "product.png");
  acceptWith("一 OLD", ten);
  fake.advance(0);
  ASSERT_EQ(wechat.pictures.size(), 1u);
  EXPECT_EQ(wechat.pictures[0], served(std::vector<std::string>(9, "product.png")));
  EXPECT_EQ(bot.pictureFetches("product.png"), 9);
  ASSERT_EQ(logOf("图片共").size(), 1u);
  EXPECT_EQ(logOf("图片共")[0].what, "图片共10张，只带前9张");
  EXPECT_EQ(logOf("图片共")[0].kind, LogKind::PicturesLeftOut);
}

TEST_F(RelayEnginePictureTest, ADealIsNotPostedBeforeItsPicturesAreIn) {
  // Converted in an earlier run, its picture not fetched yet.
  const AddResult added = store.addDeal({.source = "OneBot",
                                         .sourceGroup = "8888",
                                         .sender = "111",
                                         .messageKey = {},
                                         .text = "一 OLD",
                                         .pictureUrls = {bot.pictureUrl("held.png")}},
                                        epochMs);
  ASSERT_EQ(added.outcome, AddOutcome::Added);
  ASSERT_TRUE(store.recordConversion(
      added.dealId,
      {.state = DealState::Queued, .attempts = 1, .nextAttemptAtMs = 0, .result = "一 NEW", .targets = {wechat.id()}}));
  fake.awaitWorkers = false;
  start();
  fake.advance(0);
  EXPECT_TRUE(engine->fetchingPictures());
  fake.advance(PictureFetchOptions{}.totalTimeoutMs);
  EXPECT_TRUE(wechat.attempts.empty()) << "held back while its picture is out, within the limit";

  bot.releasePictures();
  fake.awaitWorkers = true;
  fake.advance(0);
  EXPECT_FALSE(engine->fetchingPictures());
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(wechat.pictures, std::vector<std::vector<Picture>>{served({"held.png"})});
}

TEST_F(RelayEnginePictureTest, APictureHostThatDoesNotAnswerHoldsItsDealNoLongerThanTheLimit) {
  fake.awaitWorkers = false;
  start();
  const std::uint64_t t0 = fake.now;
  acceptWith("一 OLD", {"product.png", "held.png"});
  accept("二 OLD");
  fake.advance(0);
  EXPECT_TRUE(engine->fetchingPictures());
  fake.advance(RelayEngine::kPictureWaitRowMs);
  // The wait says what it waits for.
  const auto waiting = logOf("等待图片");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].what, "等待图片：2张（127.0.0.1），最多等20秒");
  EXPECT_EQ(waiting[0].firstLine, "一 OLD");
  EXPECT_EQ(waiting[0].kind, LogKind::PicturesWaiting);
  EXPECT_FALSE(isTrouble(waiting[0].kind));
  const int limit = PictureFetchOptions{}.totalTimeoutMs + RelayEngine::kPictureGraceMs;
  fake.advance(limit - RelayEngine::kPictureWaitRowMs - 1);
  EXPECT_TRUE(wechat.attempts.empty());
  fake.advance(1);
  EXPECT_FALSE(engine->fetchingPictures());
  // The fetch sees that it is no longer waited for; the conversions go on.
  for (int i = 0; i < 100 && (fake.workersOut() || wechat.delivered.size() < 2); ++i) {
    fake.finishWorkers();
    fake.advance(0);
  }
  EXPECT_EQ(wechat.delivered, (std::vector<Text>{"一 NEW", "二 NEW"}));
  EXPECT_EQ(wechat.pictures, (std::vector<std::vector<Picture>>{{}, {}}));
  EXPECT_EQ(wechat.attempts.front().atMs, t0 + static_cast<std::uint64_t>(limit));
  std::vector<Text> rows;
  for (const LogEntry& row : logOf("图片未取到")) rows.push_back(row.what);
  EXPECT_EQ(rows, (std::vector<Text>{"图片未取到：第1张，超过20秒；不带此图发出",
                                     "图片未取到：第2张，超过20秒；不带此图发出"}));
  EXPECT_EQ(logOf("等待图片").size(), 1u);
  // What it brings later changes nothing.
  bot.releasePictures();
  fake.advance(60'000);
  EXPECT_EQ(wechat.delivered.size(), 2u);
  EXPECT_EQ(logOf("图片未取到").size(), 2u);
}

TEST_F(RelayEnginePictureTest, PicturesOfADealAcceptedBeforeAKillArePostedAfterTheRestart) {
  struct Case {
    const char* what;
    std::string picture;
    std::string said;  // what the child had said when it was killed
    int fetchesAfter;  // how often the picture was fetched in all
  };
  // Killed while its picture was out, or fetched and posting: either way
  // the picture goes with the deal after the restart, the one whose key
  // expires included.
  const Case cases[] = {
      {"killed during the fetch", "held.png", "accepted\n", 2},
      {"killed during the post", "once.png", "accepted\nposting deal-1 NEW\nwaiting\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir runDir;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::string said;
    {
      test::ChildProcess child({RELAY_ENGINE_CHILD, runDir.file("relay.db"), bot.pictureUrl(c.picture), "deal-1 OLD"},
                               "", -1, false, pipeFds[1]);
      close(pipeFds[1]);
      ASSERT_TRUE(child.started());
      const bool duringFetch = c.said == "accepted\n";
      said = readUntil(pipeFds[0], duringFetch ? "accepted" : "waiting");
      // Killed once the picture server has the request, which it holds.
      for (int i = 0; duringFetch && i < 300 && bot.pictureFetches(c.picture) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      child.sendSignal(SIGKILL);
    }
    close(pipeFds[0]);
    ASSERT_EQ(said, c.said);

    bot.releasePictures();
    engine.reset();
    store.close();
    ASSERT_TRUE(store.open(runDir.fileText("relay.db")));
    wechat.pictures.clear();
    start();
    fake.advance(0);
    EXPECT_EQ(wechat.delivered.back(), "deal-1 NEW");
    EXPECT_EQ(wechat.pictures, std::vector<std::vector<Picture>>{served({c.picture})});
    EXPECT_EQ(bot.pictureFetches(c.picture), c.fetchesAfter);
  }
}

TEST_F(RelayEnginePictureTest, TextOnlyFetchesNothingAndPostsTheText) {
  start({.sendIntervalSeconds = 0,
         .duplicateMinutes = 30,
         .whenUnsupported = WhenUnsupported::PostOriginal,
         .rules = {},
         .pictureMode = PictureMode::TextOnly});
  acceptWith("一 OLD", {"product.png"});
  fake.advance(0);
  EXPECT_EQ(wechat.delivered, std::vector<Text>{"一 NEW"});
  EXPECT_EQ(wechat.pictures, std::vector<std::vector<Picture>>{{}});
  EXPECT_EQ(bot.pictureFetches("product.png"), 0);
  EXPECT_EQ(fake.workersStarted, 1) << "the conversion alone";
}

}  // namespace
}  // namespace quellbo::relay
