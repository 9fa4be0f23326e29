#include "relay/record/record_file_source.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/encodings.h"
#include "platform/files.h"
#include "tests/support/fake_services.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

// The record file as a source, against an engine that is not started: what
// it accepts stays in the queue.
class RecordFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store.open(dir.fileText("relay.db"))); }
  std::vector<Text> received() const {
    std::vector<Text> texts;
    for (const auto& entry : log) {
      if (entry.what == "收到，来自记录文件") texts.push_back(entry.firstLine);
    }
    return texts;
  }
  // The files in the plug-in folder besides the database.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("relay.db", 0) != 0) names.push_back(name);
    }
    return names;
  }

  test::TempDir dir;
  test::FakeServices fake;
  RelayStore store;
  std::vector<LogEntry> log;
  RelayEngine engine{{.store = &store,
                      .targets = {},
                      .convert = {},
                      .settings = {},
                      .wallClock = {},
                      .onLog = [this](const LogEntry& entry) { log.push_back(entry); },
                      .timers = &fake,
                      .clock = &fake}};
  RecordFileSource source{engine, fake, dir.fileText("【群消息】【8888】.txt"), "111"};
};

TEST_F(RecordFileSourceTest, TheTakenFileGoesOnlyOnceEveryMessageIsStored) {
  dir.write("【群消息】【8888】.txt", "【10:00】【甲】【111】一件\r\n【10:01】【甲】【111】两件[CQ:image,file=A.jpg]");
  store.close();  // the database refuses every deal for now
  ASSERT_TRUE(source.start());
  fake.advance(100);
  EXPECT_TRUE(received().empty());
  ASSERT_EQ(files().size(), 1u);
  EXPECT_NE(files()[0].find(".relay-"), std::string::npos) << "taken away, and kept: " << files()[0];

  // The plug-in records on meanwhile; that file waits for the next turn.
  dir.write("【群消息】【8888】.txt", "【10:02】【甲】【111】三件");
  ASSERT_TRUE(store.open(dir.fileText("relay.db")));
  fake.advance(300);
  EXPECT_EQ(received(), (std::vector<Text>{"一件", "两件", "三件"})) << "image codes are gone, the order kept";
  EXPECT_TRUE(files().empty());
}

TEST_F(RecordFileSourceTest, TheDealTextLosesEveryImageCodeEndingInJpg) {
  struct Case {
    const char* what;
    Text message;
    Text expected;
  };
  const Case cases[] = {
      {"two jpg codes", "好价[CQ:image,file=A1.jpg]速度[CQ:image,file=B2.jpg]冲", "好价速度冲"},
      // The shortest span runs from the png code to the end of the jpg code.
      {"png then jpg on one line", "a[CQ:image,file=1.png]b[CQ:image,file=2.jpg]c", "ac"},
      // A code never spans a line feed, but it does span a CR.
      {"png with the jpg on the next line", "a[CQ:image,file=1.png]b\r\n[CQ:image,file=2.jpg]c",
       "a[CQ:image,file=1.png]b\r\nc"},
      {"png alone", "a[CQ:image,file=1.png]b", "a[CQ:image,file=1.png]b"},
      {"upper-case extension", "a[CQ:image,file=1.JPG]b", "ab"},
      // Only a message with a code in the plug-in's own spelling is rewritten.
      {"code in another letter case", "a[cq:IMAGE,file=1.JPG]b", "a[cq:IMAGE,file=1.JPG]b"},
      {"no image code", "只有文字\r\n第二行", "只有文字\r\n第二行"},
      {"empty message", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(source.dealText(c.message), c.expected) << c.what;
}

TEST_F(RecordFileSourceTest, StopEndsTheTakingAndOnlyARecordFileStartsIt) {
  RecordFileSource notes{engine, fake, dir.fileText("notes.txt"), "111"};
  dir.write("notes.txt", "【111】x");
  EXPECT_FALSE(notes.start());
  EXPECT_FALSE(notes.running());
  fake.advance(500);
  EXPECT_TRUE(platform::fileExists(dir.fileText("notes.txt")));

  dir.write("【群消息】【8888】.txt", "【111】一件");
  ASSERT_TRUE(source.start());
  fake.advance(100);
  source.stop();
  dir.write("【群消息】【8888】.txt", "【111】两件");
  fake.advance(500);
  EXPECT_EQ(received(), std::vector<Text>{"一件"});
  EXPECT_TRUE(platform::fileExists(dir.fileText("【群消息】【8888】.txt")));
}

}  // namespace
}  // namespace quellbo::relay
