#include "relay/record/record_intake.h"

#include <gtest/gtest.h>

#include "tests/support/fake_services.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

TEST(RecordIntakeTest, TheSendersMessageStandsAfterHisNumber) {
  struct Case {
    Text file;
    Text sender;
    Text first;
    TextList all;
  };
  const Case cases[] = {
      {"【12:00】【甲】【111】好物一\r\n【12:01】【乙】【222】别的\r\n【12:02】【甲】【111】好物二",
       "111",
       "好物一\r\n【12:01】【乙】【222】别的\r\n【12:02】【甲】【",
       {"好物一\r\n【12:01】【乙】【222】别的\r\n【12:02】【甲】【", "好物二"}},
      {"111】开头就是", "111", "开头就是", {"开头就是"}},
      {"【222】别人的", "111", "", {}},
      {"", "111", "", {}},
      // An empty number makes the marker "】" alone.
      {"【a】b】c", "", "b", {"b", "c"}},
      // The bytes A1 BF of "】" inside 啊 (B0 A1) + 靠 (BF BF) are no marker.
      {"啊靠x】消息", "", "消息", {"消息"}},
      // Nor is "1】" hidden in the 4-byte character 81 30 81 31.
      {"\x81\x30\x81\x31】x【1】消息", "1", "消息", {"消息"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(takeSenderMessage(c.file, c.sender), c.first) << c.file;
    EXPECT_EQ(takeSenderMessages(c.file, c.sender), c.all) << c.file;
  }
}

TEST(RecordIntakeTest, OnlyFilesNamedLikeARecordFileAreRecordFiles) {
  test::TempDir dir;
  dir.write("【群消息】【123】.txt", "x");
  dir.write("notes.txt", "x");
  EXPECT_TRUE(isRecordFile(dir.fileText("【群消息】【123】.txt")));
  EXPECT_FALSE(isRecordFile(dir.fileText("notes.txt")));
  EXPECT_FALSE(isRecordFile(dir.fileText("【群消息】【456】.txt")));
  EXPECT_FALSE(isRecordFile(dir.text()));
  EXPECT_FALSE(isRecordFile(""));
}

}  // namespace
}  // namespace quellbo::relay
