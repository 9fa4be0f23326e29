#include "app/relay_control.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/conversion_settings.h"
#include "app/handlers.h"
#include "app/relay_devices.h"
#include "app/relay_settings.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/affiliate_gateway.h"
#include "tests/support/fake_relay_services.h"
#include "tests/support/program_forms.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

using platform::Form;

// 开始发单 and 停止发单 as the main window's buttons run them, with the
// program's own data folder.
class RelayControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(platform::toUtf8(dataFolder()));
    dir.write("【群消息】【8888】.txt", "");
    // Whatever is converted goes nowhere but this machine.
    platform::writeIniValue(dir.fileText("services.ini"), kServiceSection, "转链接口", "http://127.0.0.1:9");
    platform::writeIniValue(dir.fileText("services.ini"), kServiceSection, "京粉转链", "http://127.0.0.1:9");
    loadRemoteAddresses(dir.fileText("services.ini"));
    installRelayDevices({.desktop = [this] { return fake.desktop(); }, .connectBot = fake.botConnections()});
  }
  void TearDown() override {
    endRelay();
    installRelayDevices({});
    std::filesystem::remove_all(platform::toUtf8(dataFolder()));
  }
  static void click(const char* button) { clickHandler(Form::Main, button)(); }

  test::TempDir dir;
  test::FakeRelayServices fake{test::programForms()};
};

TEST_F(RelayControlTest, StartSaysWhetherASourceStartedAndEachStartReplacesTheLast) {
  fake.setText("编辑框9", dir.fileText("【群消息】【8888】.txt"));
  click("按钮5");
  EXPECT_TRUE(relayRunning());
  EXPECT_TRUE(platform::isRegularFile(platform::joinPath(dataFolder(), "relay.db")));

  fake.setText("编辑框9", dir.fileText("【群消息】【0000】.txt"));
  click("按钮5");
  EXPECT_EQ(fake.messages, (std::vector<Text>{"真", "假"}));
  EXPECT_FALSE(relayRunning()) << "a start without a source ends the one before";
}

TEST_F(RelayControlTest, TheBotAloneIsASourceAndStopEndsItsConnection) {
  relay::RelayConfig config;
  config.oneBotAddress = "ws://127.0.0.1:3001";
  config.oneBotToken = "secret";
  ASSERT_TRUE(saveRelayConfig(settingsPath(), config));
  click("按钮5");
  EXPECT_EQ(fake.messages, std::vector<Text>{"真"});
  ASSERT_NE(fake.bot, nullptr);
  EXPECT_EQ(fake.bot->address.url, "ws://127.0.0.1:3001");
  EXPECT_EQ(fake.bot->address.token, "secret");
  fake.bot->accept();
  EXPECT_EQ(relayBotStatus().state, relay::BotState::Connected);

  click("按钮6");
  EXPECT_FALSE(relayRunning());
  EXPECT_FALSE(fake.bot->connected());
  EXPECT_EQ(relayBotStatus().state, relay::BotState::Disconnected);
}

// Without the program's bot connections installed, a start still runs and
// says why it cannot connect, as after any failed attempt.
TEST_F(RelayControlTest, WithoutBotConnectionsTheRelaySaysWhyItCannotConnect) {
  installRelayDevices({});
  relay::RelayConfig config;
  config.oneBotAddress = "ws://127.0.0.1:3001";
  ASSERT_TRUE(saveRelayConfig(settingsPath(), config));
  click("按钮5");
  fake.advance(0);
  EXPECT_EQ(fake.botConnectionsCreated, 0);
  EXPECT_EQ(relayBotStatus().state, relay::BotState::Disconnected);
  EXPECT_EQ(relayBotStatus().lastError, "无法连接：本程序没有机器人连接");
}

TEST_F(RelayControlTest, TheLogOfAnEarlierRunIsReadBack) {
  fake.setText("编辑框9", dir.fileText("【群消息】【8888】.txt"));
  fake.setText("编辑框11", "111");
  dir.write("【群消息】【8888】.txt", "【111】好物");
  std::vector<relay::LogEntry> live;
  const int watch = watchRelay({.log = [&](const relay::LogEntry& e) { live.push_back(e); }, .status = {}});
  click("按钮5");
  fake.advance(200);
  unwatchRelay(watch);
  endRelay();
  ASSERT_FALSE(live.empty());
  const auto stored = relayLog();
  ASSERT_EQ(stored.size(), live.size());
  EXPECT_EQ(stored.front().firstLine, "好物");
  EXPECT_EQ(stored.front().what, live.front().what);
}

TEST_F(RelayControlTest, TheRunKeepsTheBoxesOfItsStartAndShowsItsDealInThem) {
  fake.setText("编辑框9", dir.fileText("【群消息】【8888】.txt"));
  fake.setText("编辑框11", "111");
  std::vector<relay::LogEntry> live;
  const int watch = watchRelay({.log = [&](const relay::LogEntry& e) { live.push_back(e); }, .status = {}});
  std::vector<Text> shown;
  fake.onBoxWritten = [&](const Text& box, const Text& text) {
    if (box == "编辑框1" && !text.empty()) shown.push_back(text);
  };
  click("按钮5");
  // Typed while it runs: counts from the next start on.
  fake.setText("编辑框9", dir.fileText("【群消息】【0000】.txt"));
  fake.setText("编辑框11", "222");
  dir.write("【群消息】【8888】.txt", "【111】好物【222】别人的");
  fake.advance(500);
  unwatchRelay(watch);
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.front().firstLine, "好物【222】别人的");
  EXPECT_EQ(shown, std::vector<Text>{"好物【222】别人的"});
}

TEST_F(RelayControlTest, ARelayAlreadyOnTheDatabaseRefusesTheStartWithAMessage) {
  ASSERT_TRUE(platform::createDirectories(dataFolder()));
  const platform::FileLock other(platform::joinPath(dataFolder(), "relay.db.lock"));
  ASSERT_TRUE(other.held());
  fake.setText("编辑框9", dir.fileText("【群消息】【8888】.txt"));
  click("按钮5");
  EXPECT_FALSE(relayRunning());
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_NE(fake.messages[0].find("另一个转发正在使用"), Text::npos) << fake.messages[0];
}

TEST_F(RelayControlTest, TheRelaysConversionsShareOneConnectionForAsLongAsItRuns) {
  test::AffiliateGateway gateway;
  ASSERT_TRUE(gateway.running());
  convert::AffiliateAccounts accounts = gateway.accounts();
  accounts.jd = {};
  accounts.pdd = {};
  ASSERT_TRUE(saveAffiliateAccounts(settingsPath(), accounts));
  relay::RelayConfig config;
  config.engine.sendIntervalSeconds = 0;
  ASSERT_TRUE(saveRelayConfig(settingsPath(), config));
  fake.setText("编辑框9", dir.fileText("【群消息】【8888】.txt"));
  fake.setText("编辑框11", "111");
  dir.write("【群消息】【8888】.txt",
            "【10:00】【甲】【111】一件 ￥Ab3dEf5hIj7￥\r\n【10:01】【甲】【111】两件 ￥Zx9Wv8Ut7Sr￥");
  std::vector<relay::LogEntry> log;
  const int watch = watchRelay({.log = [&](const relay::LogEntry& e) { log.push_back(e); }, .status = {}});
  click("按钮5");
  for (int i = 0; i < 20; ++i) fake.advance(500);
  unwatchRelay(watch);
  endRelay();

  const std::string seen = gateway.requestsJson();
  int calls = 0;
  for (auto at = seen.find("taobao.tbk.dg.general.link.convert"); at != std::string::npos;
       at = seen.find("taobao.tbk.dg.general.link.convert", at + 1))
    ++calls;
  EXPECT_EQ(calls, 2) << "both deals were converted through the account\n" << seen;
  EXPECT_EQ(gateway.connections(), 1);
}

}  // namespace
}  // namespace quellbo::app
