#include "relay/relay_session.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/fake_services.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

using platform::Form;

// The relay against the stand-in conversion service, a pretend chat window
// and a record file in a temporary plug-in folder.
class RelaySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    fake.desktopWindows = {{"发单群", {200, 100}}};
    fake.setText("编辑框9", recordPath());
    fake.setText("编辑框11", "111");
    fake.setText("编辑框12", "发单群");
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
  void startRelay() { session.start(); }
  void stopRelay() { session.stop(); }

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
  // Stops the relay once the virtual clock passes atMs.
  void stopAt(std::uint64_t atMs) {
    fake.queueEvent([this] { stopRelay(); }, atMs);
  }

  test::StandinServer server;
  test::TempDir dir;
  test::FakeServices fake;
  const Text unreachable = [] {
    test::StandinServer gone;
    return Text(gone.baseUrl());
  }();
  Text token;  // the new token of the latest conversion
  RelaySession session{[this](const Text& deal) { return convert(deal); }};
};

TEST_F(RelaySessionTest, EveryMessageOfTheSenderIsRelayedInOrderAndNothingIsLost) {
  record(
      "【10:00】【甲】【111】第一件￥Ab3dEf5hIj7￥\r\n【10:01】【乙】【222】不是他的\r\n"
      "【10:02】【甲】【111】第二件[CQ:image,file=ABC.jpg]￥Ab3dEf5hIj7￥");
  // Recorded while the first pass runs: it must wait for the next pass.
  fake.queueEvent([this] { record("【10:05】【甲】【111】第三件￥Ab3dEf5hIj7￥"); }, fake.now + 1000);
  stopAt(fake.now + 12000);
  startRelay();

  const auto texts = delivered();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].rfind("第一件￥", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find("【10:01】【乙】【222】不是他的"), Text::npos) << "other lines up to the next marker stay";
  EXPECT_EQ(texts[1], "第二件" + token);
  EXPECT_EQ(texts[2], "第三件" + token);
  EXPECT_EQ(fake.messages, std::vector<Text>{"真"});
  for (const char* box : {"编辑框1", "编辑框2", "编辑框8"}) EXPECT_EQ(fake.text(box), "") << box;
  EXPECT_FALSE(platform::fileExists(recordPath()));
}

TEST_F(RelaySessionTest, ADealWhoseConversionFailedIsNotPostedAndTheNextOneIs) {
  record("【10:00】【甲】【111】断网时的￥Ab3dEf5hIj7￥\r\n【10:01】【甲】【111】第二件￥Ab3dEf5hIj7￥");
  std::vector<Text> statuses;
  fake.onBoxWritten = [&](const Text& box, const Text& text) {
    if (box == "编辑框8" && !text.empty()) statuses.push_back(text);
  };
  stopAt(fake.now + 6000);
  startRelay();
  EXPECT_EQ(delivered(), std::vector<Text>{"第二件" + token});
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[1], "转换失败：淘口令查询请求失败（无法连接服务器），未发送");
}

TEST_F(RelaySessionTest, AFileWithoutTheSendersMarkerIsDroppedUnconverted) {
  record("【10:00】【乙】【222】不是他的￥Ab3dEf5hIj7￥");
  stopAt(fake.now + 500);
  startRelay();
  EXPECT_TRUE(delivered().empty());
  EXPECT_FALSE(platform::fileExists(recordPath()));
  EXPECT_EQ(server.requestsJson(), "[]");
}

TEST_F(RelaySessionTest, StopDuringAWaitFinishesThePassThenEnds) {
  record("【111】好物￥Ab3dEf5hIj7￥");
  stopAt(fake.now + 500);  // inside the two-second wait after the conversion
  fake.queueEvent([this] { record("【111】下一件￥Ab3dEf5hIj7￥"); }, fake.now + 600);
  startRelay();
  EXPECT_EQ(delivered().size(), 1u);
  EXPECT_EQ(fake.text("编辑框1"), "");
  EXPECT_TRUE(platform::fileExists(recordPath())) << "recorded after the stop: kept for the next start";
}

TEST_F(RelaySessionTest, ClosingTheWindowEndsTheLoopAtItsNextWait) {
  record("【111】好物￥Ab3dEf5hIj7￥");
  fake.queueEvent([this] { fake.closeWindow(Form::Main); }, fake.now + 500);
  startRelay();
  EXPECT_FALSE(fake.isWindowOpen(Form::Main));
  EXPECT_TRUE(delivered().empty()) << "nothing is sent once the window is gone";
}

TEST_F(RelaySessionTest, WithoutARecordFileTheRelayDoesNotStart) {
  struct Case {
    Text path;
    bool exists;
  };
  dir.write("notes.txt", "【111】x");
  const Case cases[] = {
      {dir.fileText("【群消息】【9999】.txt"), false}, {dir.fileText("notes.txt"), true}, {dir.text(), true}};
  for (const auto& c : cases) {
    fake.messages.clear();
    fake.setText("编辑框9", c.path);
    startRelay();
    EXPECT_EQ(fake.messages, std::vector<Text>{"假"}) << c.path;
    EXPECT_FALSE(session.running());
    EXPECT_EQ(platform::fileExists(c.path), c.exists) << "nothing else is touched";
  }
}

TEST_F(RelaySessionTest, ASecondStartWithoutAFileEndsTheRunningLoop) {
  record("【111】好物￥Ab3dEf5hIj7￥");
  fake.queueEvent(
      [this] {
        fake.setText("编辑框9", dir.fileText("【群消息】【0000】.txt"));
        startRelay();
      },
      fake.now + 500);
  startRelay();
  EXPECT_EQ(fake.messages, (std::vector<Text>{"真", "假"}));
  EXPECT_FALSE(session.running());
}

}  // namespace
}  // namespace quellbo::relay
