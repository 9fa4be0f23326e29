#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/form_spec.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/fake_services.h"
#include "tests/support/program_forms.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

using platform::Form;

TEST(SettingsFileTest, TheProgramsOwnSectionsKeepAValuesQuotesAndTheOlderOnesDropThem) {
  struct Case {
    const char* section;
    platform::IniQuotes quotes;
  };
  const Case cases[] = {
      {"淘宝联盟", platform::IniQuotes::Keep}, {"京东联盟", platform::IniQuotes::Keep},
      {"多多进宝", platform::IniQuotes::Keep}, {"面板", platform::IniQuotes::Keep},
      {"告警", platform::IniQuotes::Keep},     {"路由:女装群", platform::IniQuotes::Keep},
      {"路由:", platform::IniQuotes::Keep},    {"编辑框", platform::IniQuotes::Strip},
      {"服务", platform::IniQuotes::Strip},    {"转发", platform::IniQuotes::Strip},
      {"路由", platform::IniQuotes::Strip},    {"淘宝联盟2", platform::IniQuotes::Strip},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(quotesIn(c.section), c.quotes) << c.section;
    ASSERT_TRUE(platform::writeIniValue(dir.fileText("a.ini"), c.section, "k", "\"v\""));
    const Text read = settingValue(platform::IniFile::load(dir.fileText("a.ini")), c.section, "k").value_or("");
    EXPECT_EQ(read, c.quotes == platform::IniQuotes::Keep ? "\"v\"" : "v") << c.section;
  }
}

TEST(SettingsFileTest, EditBoxesComeBackAsTheyWere) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  const Text multiLine = "第一行\r\n第二行 \"引用\"\r\n";
  {
    test::FakeServices fake{test::programForms()};
    fake.setText("编辑框1", multiLine);
    fake.setText("编辑框2", "a><br><b#引号c");
    fake.setText("编辑框6", "");
    fake.setText("编辑框14", "");
    fake.setText("编辑框10", "123456");
    fake.setText("编辑框13", "pt_key=abc; pt_pin=x");
    EXPECT_EQ(saveEditBoxes(Form::Main, file), 14);
  }
  test::FakeServices fake{test::programForms()};
  EXPECT_EQ(restoreEditBoxes(Form::Main, file), 14);
  EXPECT_EQ(fake.text("编辑框1"), multiLine);
  EXPECT_EQ(fake.text("编辑框2"), "a\r\nb\"c");
  EXPECT_EQ(fake.text("编辑框6"), "%e6%9c%ac%e7%be%a4%e4%b8%93%e9%a1%b9%e4%bc%98%e6%83%a0");
  EXPECT_EQ(fake.text("编辑框14"), "2.1");
  EXPECT_EQ(fake.text("编辑框10"), "123456");
  EXPECT_EQ(fake.text("编辑框13"), "pt_key=abc; pt_pin=x");

  const std::string stored = dir.read("setsoft.ini");
  EXPECT_NE(stored.find("编辑框1=第一行><br><第二行 #引号引用#引号><br><\r\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("编辑框10=123456\r\n"), std::string::npos);
}

TEST(SettingsFileTest, AllFourteenKeysAreWrittenInFormOrder) {
  test::TempDir dir;
  test::FakeServices fake{test::programForms()};
  saveEditBoxes(Form::Main, dir.fileText("setsoft.ini"));
  const std::string stored = dir.read("setsoft.ini");
  std::size_t at = stored.find("[编辑框]");
  ASSERT_NE(at, std::string::npos);
  int keys = 0;
  for (const auto& c : mainForm().controls) {
    if (Text(c.kind) != kEditBox) continue;
    const auto next = stored.find("\r\n" + Text(c.name) + "=", at);
    ASSERT_NE(next, std::string::npos) << c.name;
    at = next;
    ++keys;
  }
  EXPECT_EQ(keys, 14);
}

TEST(SettingsFileTest, SavingKeepsOtherSectionsAndNeverLeavesAHalfFile) {
  test::TempDir dir;
  dir.write("setsoft.ini", "[服务]\r\n网站=http://127.0.0.1:1\r\n");
  const Text file = dir.fileText("setsoft.ini");
  test::FakeServices fake{test::programForms()};
  fake.setText("编辑框3", "key");
  saveEditBoxes(Form::Main, file, "编辑框5|编辑框7");
  EXPECT_EQ(platform::readIniValue(file, "服务", "网站"), "http://127.0.0.1:1");
  EXPECT_EQ(platform::readIniValue(file, "编辑框", "编辑框3"), "key");
  EXPECT_EQ(platform::readIniValue(file, "编辑框", "编辑框5", "skipped"), "skipped");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "setsoft.ini") << "no temporary file is left behind";
  }
}

TEST(SettingsFileTest, LoneLineBreaksAreStoredSafely) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  {
    test::FakeServices fake{test::programForms()};
    fake.setText("编辑框3", "a\nb\rc");
    saveEditBoxes(Form::Main, file);
  }
  test::FakeServices fake{test::programForms()};
  restoreEditBoxes(Form::Main, file);
  EXPECT_EQ(fake.text("编辑框3"), "a\r\nb\r\nc");
  EXPECT_EQ(fake.text("编辑框4"), "") << "the next key was not swallowed";
}

TEST(SettingsFileTest, AMegabyteCookieSurvivesEveryClose) {
  test::TempDir dir;
  const Text file = dir.fileText("setsoft.ini");
  Text cookie = "pt_pin=jd_user";
  while (cookie.size() < 1024 * 1024) cookie += "; pt_key=AAJ京粉";
  {
    test::FakeServices fake{test::programForms()};
    fake.setText("编辑框13", cookie);
    saveEditBoxes(Form::Main, file);
  }
  // Two more runs that change nothing: what was read is what is written back.
  for (int run = 0; run < 2; ++run) {
    test::FakeServices fake{test::programForms()};
    restoreEditBoxes(Form::Main, file);
    saveEditBoxes(Form::Main, file);
  }
  test::FakeServices fake{test::programForms()};
  restoreEditBoxes(Form::Main, file);
  ASSERT_EQ(fake.text("编辑框13").size(), cookie.size());
  EXPECT_TRUE(fake.text("编辑框13") == cookie);
}

TEST(SettingsFileTest, TheDataFolderBesideTheExecutableIsCreated) {
  const Text folder = platform::joinPath(platform::runDirectory(), "data");
  std::filesystem::remove_all(platform::toUtf8(folder));
  EXPECT_FALSE(isDirectory(folder));
  EXPECT_EQ(dataFolder(), folder);
  EXPECT_TRUE(isDirectory(folder));
  const Text path = settingsPath();
  EXPECT_EQ(path, platform::joinPath(folder, "setsoft.ini"));
  test::FakeServices fake{test::programForms()};
  saveEditBoxes(Form::Main);
  EXPECT_TRUE(platform::isRegularFile(path));
  struct stat info {};
  ASSERT_EQ(::stat(platform::toUtf8(path).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the user's cookie and keys";
  std::filesystem::remove_all(platform::toUtf8(folder));
}

TEST(SettingsFileTest, ASaveKilledHalfWayLeavesNothingAfterTheNextStart) {
  const Text folder = dataFolder();
  const std::string leftover = platform::toUtf8(platform::joinPath(folder, "setsoft.ini.tmp-Xy12Ab"));
  {
    std::ofstream out(leftover, std::ios::binary);
    out << "[编辑框]\r\n编辑框3=appkey\r\n";
  }
  ::chmod(leftover.c_str(), 0644);
  removeLeftoverSaves();
  EXPECT_FALSE(std::filesystem::exists(leftover));
  std::filesystem::remove_all(platform::toUtf8(folder));
}

TEST(SettingsFileTest, ASettingsFileAnotherToolLeftReadableByAllIsNarrowedAtStart) {
  test::TempDir dir;
  const std::string path = dir.file("setsoft.ini");
  {
    std::ofstream out(path, std::ios::binary);
    out << "[编辑框]\r\n编辑框3=appkey\r\n";
  }
  ::chmod(path.c_str(), 0644);
  restrictSettingsFile(dir.fileText("setsoft.ini"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A missing file stays missing.
  restrictSettingsFile(dir.fileText("none.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST(SettingsFileTest, SkipListItemsMatchExactly) {
  struct Case {
    Text list;
    Text name;
    bool notListed;
  };
  const Case cases[] = {
      {"", "编辑框1", true},
      {"编辑框1", "编辑框1", false},
      {"编辑框10|编辑框2", "编辑框1", true},
      {"a|编辑框1|b", "编辑框1", false},
      {"A", "a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isNotListed(c.list, c.name), c.notListed) << c.list;
}

}  // namespace
}  // namespace quellbo::app
