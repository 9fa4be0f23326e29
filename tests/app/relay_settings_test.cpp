#include "app/relay_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_forms.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

// A group that is both a source and a target, with no sender chosen, would
// take the bot's own posts as new deals, over and over.
TEST(RelaySettingsTest, ASourceGroupThatIsAlsoATargetWithoutSendersIsALoop) {
  const std::map<Text, Text> noBoxes;
  struct Case {
    const char* what;
    TextList sources;
    TextList senders;
    TextList qqGroups;
    std::map<Text, Text> boxes;  // the main window's
    Text groups;                 // named in the problem; "" for none
  };
  const Case cases[] = {
      {"one group both ways", {"8888"}, {}, {"8888"}, noBoxes, "8888"},
      {"two of them", {"8888", "9999", "1111"}, {}, {"9999", "7777", "8888"}, noBoxes, "8888、9999"},
      {"a sender is chosen", {"8888"}, {"111"}, {"8888"}, noBoxes, ""},
      {"other targets", {"8888"}, {}, {"7777"}, noBoxes, ""},
      {"no QQ target", {"8888"}, {}, {}, noBoxes, ""},
      {"the source from the window's box", {}, {}, {"8888"}, {{"编辑框10", " 8888 "}}, "8888"},
      {"the sender from the window's box", {"8888"}, {}, {"8888"}, {{"编辑框11", "111"}}, ""},
  };
  for (const Case& c : cases) {
    relay::RelayConfig config;
    config.sourceGroups = c.sources;
    config.senders = c.senders;
    config.qqGroups = c.qqGroups;
    const BoxReader box = [&c](const char* name) {
      const auto found = c.boxes.find(name);
      return found == c.boxes.end() ? Text() : found->second;
    };
    const Text problem = relayLoopProblem(withWindowDefaults(config, box));
    if (c.groups.empty()) {
      EXPECT_EQ(problem, "") << c.what;
      continue;
    }
    EXPECT_EQ(problem, "群" + c.groups +
                           "既是采集群又是QQ群，而发单人没填：机器人自己发出的消息会被当作新的线报再转发，没完没了。"
                           "请填发单人，或把这个群从采集群或QQ群中去掉")
        << c.what;
  }
}

TEST(RelaySettingsTest, AMissingSectionReadsAsTheDefaults) {
  test::TempDir dir;
  const relay::RelayConfig config = loadRelayConfig(dir.fileText("setsoft.ini"));
  EXPECT_EQ(config.oneBotAddress, "");
  EXPECT_EQ(config.oneBotToken, "");
  EXPECT_TRUE(config.sourceGroups.empty());
  EXPECT_TRUE(config.senders.empty());
  EXPECT_TRUE(config.chatWindows.empty());
  EXPECT_TRUE(config.qqGroups.empty());
  EXPECT_EQ(config.engine.sendIntervalSeconds, 3);
  EXPECT_EQ(config.engine.duplicateMinutes, 30);
  EXPECT_EQ(config.engine.whenUnsupported, relay::WhenUnsupported::PostOriginal);
  EXPECT_EQ(config.engine.pictureMode, relay::PictureMode::WithPictures);
  EXPECT_FALSE(config.engine.pictureFetch.allowPrivateHosts);
}

TEST(RelaySettingsTest, EverySettingComesBackAsSavedAndOtherSectionsStay) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  platform::writeIniValue(file, "编辑框", "编辑框3", "appkey");
  relay::RelayConfig config;
  config.oneBotAddress = "ws://127.0.0.1:3001";
  config.oneBotToken = "令牌";
  config.sourceGroups = {"8888", " 9999 ", ""};
  config.senders = {"111"};
  config.chatWindows = {"发单群", "第二个群"};
  config.qqGroups = {"7777"};
  config.engine = {.sendIntervalSeconds = 0, .duplicateMinutes = 0, .whenUnsupported = relay::WhenUnsupported::Skip};
  config.engine.pictureMode = relay::PictureMode::TextOnly;
  ASSERT_TRUE(saveRelayConfig(file, config));
  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "图片"), "不带图");

  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "采集群"), "8888><br><9999");
  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "不支持时"), "跳过");
  EXPECT_EQ(platform::readIniValue(file, "编辑框", "编辑框3"), "appkey");
  const relay::RelayConfig back = loadRelayConfig(file);
  EXPECT_EQ(back.oneBotAddress, config.oneBotAddress);
  EXPECT_EQ(back.oneBotToken, config.oneBotToken);
  EXPECT_EQ(back.sourceGroups, (TextList{"8888", "9999"}));
  EXPECT_EQ(back.senders, config.senders);
  EXPECT_EQ(back.chatWindows, config.chatWindows);
  EXPECT_EQ(back.qqGroups, config.qqGroups);
  EXPECT_EQ(back.engine.sendIntervalSeconds, 0);
  EXPECT_EQ(back.engine.duplicateMinutes, 0) << "0 turns the duplicate window off, it is no default";
  EXPECT_EQ(back.engine.whenUnsupported, relay::WhenUnsupported::Skip);
  EXPECT_EQ(back.engine.pictureMode, relay::PictureMode::TextOnly);
  config.engine.pictureMode = relay::PictureMode::WithPictures;
  ASSERT_TRUE(saveRelayConfig(file, config));
  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "图片"), "带图");
}

TEST(RelaySettingsTest, UnreadableNumbersAndChoicesFallBackToTheirDefaults) {
  struct Case {
    const char* stored;
    int expected;
  };
  const Case cases[] = {{"", 3}, {"abc", 3}, {"-5", 3}, {"9999999", 3}, {" 7 ", 7}, {"10", 10}};
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  for (const auto& c : cases) {
    platform::writeIniValue(file, kRelaySection, "发送间隔", c.stored);
    platform::writeIniValue(file, kRelaySection, "不支持时", c.stored);
    platform::writeIniValue(file, kRelaySection, "图片", c.stored);
    const relay::RelayConfig config = loadRelayConfig(file);
    EXPECT_EQ(config.engine.sendIntervalSeconds, c.expected) << c.stored;
    EXPECT_EQ(config.engine.whenUnsupported, relay::WhenUnsupported::PostOriginal) << c.stored;
    EXPECT_EQ(config.engine.pictureMode, relay::PictureMode::WithPictures) << c.stored;
  }
}

TEST(RelaySettingsTest, EachRuleIsReadAndAMalformedOneFallsBackWithANote) {
  struct Case {
    const char* key;
    const char* stored;
    const char* note;  // part of the note; empty: none
    std::function<bool(const relay::RelaySettings&)> holds;
  };
  using S = relay::RelaySettings;
  const Case cases[] = {
      {"包含", "券><br>< 秒杀 ", "",
       [](const S& s) {
         return s.rules.include == TextList{"券", "秒杀"};
       }},
      {"包含", "", "", [](const S& s) { return s.rules.include.empty(); }},
      {"排除", "广告", "", [](const S& s) { return s.rules.exclude == TextList{"广告"}; }},
      {"发送间隔", "5", "",
       [](const S& s) { return s.sendIntervalSeconds == 5 && s.rules.sendIntervalMaxSeconds == 5; }},
      {"发送间隔", " 3-8 ", "",
       [](const S& s) { return s.sendIntervalSeconds == 3 && s.rules.sendIntervalMaxSeconds == 8; }},
      {"发送间隔", "8-3", "发送间隔“8-3”无效",
       [](const S& s) { return s.sendIntervalSeconds == 3 && s.rules.sendIntervalMaxSeconds == 3; }},
      {"发送间隔", "abc", "发送间隔“abc”无效", [](const S& s) { return s.sendIntervalSeconds == 3; }},
      {"发送间隔", "3-", "无效", [](const S& s) { return s.sendIntervalSeconds == 3; }},
      {"免打扰", "23:00-07:00", "",
       [](const S& s) { return s.rules.quiet.startSecond == 23 * 3600 && s.rules.quiet.endSecond == 7 * 3600; }},
      {"免打扰", "9:30-12:05", "",
       [](const S& s) { return s.rules.quiet.startSecond == 34200 && s.rules.quiet.endSecond == 43500; }},
      {"免打扰", "25:00-07:00", "免打扰“25:00-07:00”无效",
       [](const S& s) { return !relay::hasQuietHours(s.rules.quiet); }},
      {"免打扰", "23:00", "无效", [](const S& s) { return !relay::hasQuietHours(s.rules.quiet); }},
      {"免打扰", "23:60-07:00", "无效", [](const S& s) { return !relay::hasQuietHours(s.rules.quiet); }},
      {"过期分钟", "45", "", [](const S& s) { return s.rules.expireMinutes == 45; }},
      {"过期分钟", "", "", [](const S& s) { return s.rules.expireMinutes == 0; }},
      {"过期分钟", "abc", "过期分钟“abc”不是分钟数", [](const S& s) { return s.rules.expireMinutes == 0; }},
      {"去重分钟", " 45 ", "", [](const S& s) { return s.duplicateMinutes == 45; }},
      {"去重分钟", "0", "", [](const S& s) { return s.duplicateMinutes == 0; }},
      {"去重分钟", "", "", [](const S& s) { return s.duplicateMinutes == 30; }},
      {"去重分钟", "半小时", "去重分钟“半小时”不是分钟数；按30分钟",
       [](const S& s) { return s.duplicateMinutes == 30; }},
      {"去重分钟", "-5", "去重分钟“-5”不是分钟数", [](const S& s) { return s.duplicateMinutes == 30; }},
      {"图片允许内网", "是", "", [](const S& s) { return s.pictureFetch.allowPrivateHosts; }},
      {"图片允许内网", "否", "", [](const S& s) { return !s.pictureFetch.allowPrivateHosts; }},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const Text file = dir.fileText("setsoft.ini");
    platform::writeIniValue(file, kRelaySection, c.key, c.stored);
    const relay::RelayConfig config = loadRelayConfig(file);
    EXPECT_TRUE(c.holds(config.engine)) << c.key << "=" << c.stored;
    if (Text(c.note).empty()) {
      EXPECT_TRUE(config.notes.empty()) << c.key << "=" << c.stored;
    } else {
      ASSERT_EQ(config.notes.size(), 1u) << c.key << "=" << c.stored;
      EXPECT_NE(config.notes[0].find(c.note), Text::npos) << config.notes[0];
    }
  }
}

TEST(RelaySettingsTest, PrivatePictureHostsAreAllowedInTheFileAloneAndASaveKeepsIt) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  platform::writeIniValue(file, kRelaySection, "图片允许内网", "是");
  // The window knows nothing of it: what it saves leaves the file's value.
  ASSERT_TRUE(saveRelayConfig(file, relay::RelayConfig{}));
  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "图片允许内网"), "是");
  EXPECT_TRUE(loadRelayConfig(file).engine.pictureFetch.allowPrivateHosts);
}

TEST(RelaySettingsTest, TheRulesComeBackAsSaved) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  relay::RelayConfig config;
  config.engine.sendIntervalSeconds = 2;
  config.engine.rules = {.include = {"券"},
                         .exclude = {"广告", "代购"},
                         .sendIntervalMaxSeconds = 9,
                         .quiet = {.startSecond = 22 * 3600 + 30 * 60, .endSecond = 6 * 3600},
                         .expireMinutes = 120};
  ASSERT_TRUE(saveRelayConfig(file, config));
  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "发送间隔"), "2-9");
  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "免打扰"), "22:30-06:00");
  EXPECT_EQ(platform::readIniValue(file, kRelaySection, "排除"), "广告><br><代购");
  const relay::RelayConfig back = loadRelayConfig(file);
  EXPECT_TRUE(back.notes.empty());
  EXPECT_EQ(back.engine.sendIntervalSeconds, 2);
  EXPECT_EQ(back.engine.rules.sendIntervalMaxSeconds, 9);
  EXPECT_EQ(back.engine.rules.include, config.engine.rules.include);
  EXPECT_EQ(back.engine.rules.exclude, config.engine.rules.exclude);
  EXPECT_EQ(back.engine.rules.quiet.startSecond, config.engine.rules.quiet.startSecond);
  EXPECT_EQ(back.engine.rules.quiet.endSecond, config.engine.rules.quiet.endSecond);
  EXPECT_EQ(back.engine.rules.expireMinutes, 120);
}

TEST(RelaySettingsTest, EmptyListsTakeTheMainWindowsBoxes) {
  test::FakeServices fake{test::programForms()};
  fake.setText("编辑框10", "8888");
  fake.setText("编辑框11", "");
  fake.setText("编辑框12", "发单群");
  relay::RelayConfig config;
  config.chatWindows = {"设置里的群"};
  fake.setText("编辑框9", "/记录/【群消息】【8888】.txt");
  const relay::RelayConfig resolved = withWindowDefaults(
      config, [](const char* name) { return platform::readControlText(platform::Form::Main, name); });
  EXPECT_EQ(resolved.sourceGroups, TextList{"8888"});
  EXPECT_TRUE(resolved.senders.empty()) << "both empty: every member";
  EXPECT_EQ(resolved.chatWindows, TextList{"设置里的群"}) << "a set list wins over the box";
  EXPECT_EQ(resolved.recordFile, "/记录/【群消息】【8888】.txt");
  EXPECT_EQ(resolved.recordSender, "");
}

}  // namespace
}  // namespace quellbo::app
