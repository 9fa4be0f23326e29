#include "app/handlers.h"

#include <gtest/gtest.h>

#include "tests/support/fake_services.h"
#include "tests/support/program_forms.h"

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

}  // namespace
}  // namespace quellbo::app
