#include "app/handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/relay_devices.h"
#include "app/remote_addresses.h"
#include "platform/ini_file.h"
#include "tests/support/fake_relay_services.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_forms.h"
#include "tests/support/scripted_server.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

TEST(HandlersTest, ThePluginFolderButtonComposesTheRecordPath) {
  struct Case {
    Text folder;
    Text group;
    Text expected;
  };
  const Case cases[] = {
      {"/home/u/coolq/data/app/com.talvek.msglog", "123456",
       "/home/u/coolq/data/app/com.talvek.msglog/【群消息】【123456】.txt"},
      {"", "123456", "/【群消息】【123456】.txt"},
      {"/tmp/群号备份", "88", "/tmp/88备份/【群消息】【88】.txt"},
      {"/tmp/x", "", "/tmp/x/【群消息】【】.txt"},
  };
  for (const auto& c : cases) {
    test::FakeServices fake{test::programForms()};
    fake.folderChoice = c.folder;
    fake.setText("编辑框10", c.group);
    clickHandler(platform::Form::Main, "按钮4")();
    EXPECT_EQ(fake.lastFolderPrompt, "请选择酷Q目录下的\\data\\app\\com.talvek.msglog文件夹");
    EXPECT_EQ(fake.text("编辑框9"), c.expected);
    ASSERT_EQ(fake.messages.size(), 2u);
    EXPECT_EQ(fake.messages[0], c.folder + "/【群消息】【群号】.txt");
    EXPECT_EQ(fake.messages[1], c.expected);
  }
}

// "发送" under 输出提醒, against the conversion service's stand-in and a
// pretend chat window: only a converted deal, as the conversion left it,
// is pasted; anything else is refused with a message and pastes nothing.
class SendButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    fake.desktopWindows = {{.title = "发单群", .origin = {100, 100}}};
    installRelayDevices({.desktop = [this] { return fake.desktop(); }, .connectBot = nullptr});
    useService(server.baseUrl());
    fake.setText("编辑框3", "demo-appkey");
    fake.setText("编辑框4", "123456");
    fake.setText("编辑框5", "mm_1_2_3");
    fake.setText("编辑框12", "发单群");
  }
  void TearDown() override {
    installRelayDevices({});
    loadRemoteAddresses(dir.fileText("none.ini"));
  }
  void useService(const std::string& baseUrl) {
    ASSERT_TRUE(platform::writeIniValue(dir.fileText("setsoft.ini"), kServiceSection, "转链接口", Text(baseUrl)));
    loadRemoteAddresses(dir.fileText("setsoft.ini"));
  }
  // Presses "发送"; what it pasted, and the message it showed ("" for none).
  std::pair<Text, Text> send() {
    fake.desktopLog.clear();
    fake.messages.clear();
    clickHandler(platform::Form::Main, "按钮9")();
    Text pasted;
    for (const std::string& line : fake.desktopLog) {
      if (line.starts_with("clipboard ") && line != "clipboard cleared") pasted = line.substr(10);
    }
    const bool returned = std::ranges::count(fake.desktopLog, std::string("keydown Return to 1")) == 1;
    EXPECT_EQ(returned, !pasted.empty()) << "a Return follows a paste, and only a paste";
    return {pasted, fake.messages.empty() ? Text() : fake.messages.back()};
  }
  void convert(const char* deal) {
    fake.setText("编辑框1", deal);
    clickHandler(platform::Form::Main, "按钮1")();
  }

  test::StandinServer server;
  test::TempDir dir;
  test::FakeRelayServices fake{test::programForms()};
};

TEST_F(SendButtonTest, PostsOnlyTheResultOfTheLatestConversionWhenItConverted) {
  const Text someoneElses = "好价 https://u.jd.com/Other11";
  fake.setText("编辑框2", someoneElses);
  EXPECT_EQ(send(), (std::pair<Text, Text>{"", "未发送：还没有转换过，输出框里的不是转换结果，请先点“转换→”"}));

  convert("好价\r\n复制￥Ab3dEf5hIj7￥打开");
  ASSERT_EQ(fake.text("编辑框8"), "转换完毕");
  const Text converted = fake.text("编辑框2");
  ASSERT_NE(converted.find("￥"), Text::npos) << converted;
  ASSERT_EQ(converted.find("Ab3dEf5hIj7"), Text::npos) << converted;
  EXPECT_EQ(send(), (std::pair<Text, Text>{converted, ""}));
  EXPECT_EQ(send(), (std::pair<Text, Text>{converted, ""})) << "the same result may go again";

  fake.setText("编辑框2", converted + " 另加一句");
  EXPECT_EQ(send(), (std::pair<Text, Text>{"", "未发送：输出框在转换后改动过，已不是转换结果，请重新转换"}));

  // A failed conversion leaves the deal itself in the box: someone else's token.
  useService("http://127.0.0.1:" + std::to_string(test::closedPort()));
  convert("好价\r\n复制￥Ab3dEf5hIj7￥打开");
  ASSERT_EQ(fake.text("编辑框2"), "好价\r\n复制￥Ab3dEf5hIj7￥打开");
  ASSERT_EQ(fake.text("编辑框8").rfind("转换失败", 0), 0u) << fake.text("编辑框8");
  EXPECT_EQ(send(), (std::pair<Text, Text>{"", "未发送：上次转换没有成功，输出框里的是原文，不是转换结果"}));

  // Nothing replaced is not converted either.
  useService(server.baseUrl());
  convert("好价Ab3dEf5hIj7打开");
  ASSERT_EQ(fake.text("编辑框2"), "好价Ab3dEf5hIj7打开");
  EXPECT_EQ(send().second, "未发送：上次转换没有成功，输出框里的是原文，不是转换结果");
}

TEST_F(SendButtonTest, WhileAConversionWaitsNothingIsSentAndTheLatestConversionStillWins) {
  // Pressed while "转换中…" shows: the box is empty.
  std::pair<Text, Text> duringWait{"(not run)", "(not run)"};
  Text statusDuringWait;
  fake.queueEvent([&] {
    statusDuringWait = fake.text("编辑框8");
    duringWait = send();
  });
  convert("好价\r\n复制￥Ab3dEf5hIj7￥打开");
  EXPECT_EQ(statusDuringWait, "转换中…");
  EXPECT_EQ(duringWait, (std::pair<Text, Text>{"", "未发送：正在转换，请等转换完毕再发送"}));
  ASSERT_EQ(fake.text("编辑框8"), "转换完毕");
  EXPECT_EQ(send().first, fake.text("编辑框2"));

  // A second press while the first waits: the second's result is shown and
  // sendable, the first's is dropped when it comes.
  Text second;
  fake.queueEvent([&] {
    convert("二号￥Zx9Wv8Ut7Sr￥");
    second = fake.text("编辑框2");
    EXPECT_EQ(send().first, second) << "the second conversion has ended";
  });
  convert("一号￥Ab3dEf5hIj7￥");
  EXPECT_EQ(fake.text("编辑框2"), second);
  EXPECT_EQ(second.find("Zx9Wv8Ut7Sr"), Text::npos) << second;
  EXPECT_EQ(send(), (std::pair<Text, Text>{second, ""}));
}

}  // namespace
}  // namespace quellbo::app
