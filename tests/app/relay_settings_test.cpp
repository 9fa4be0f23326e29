#include "app/relay_settings.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/fake_services.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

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
  ASSERT_TRUE(saveRelayConfig(file, config));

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
    const relay::RelayConfig config = loadRelayConfig(file);
    EXPECT_EQ(config.engine.sendIntervalSeconds, c.expected) << c.stored;
    EXPECT_EQ(config.engine.whenUnsupported, relay::WhenUnsupported::PostOriginal) << c.stored;
  }
}

TEST(RelaySettingsTest, EmptyListsTakeTheMainWindowsBoxes) {
  test::FakeServices fake;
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
