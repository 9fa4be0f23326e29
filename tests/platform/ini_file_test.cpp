#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace quellbo::platform {
namespace {

TEST(IniFileTest, ReadsWithPrivateProfileSemantics) {
  test::TempDir dir;
  dir.write("a.ini",
            "; comment\n[编辑框]\r\n编辑框1 = \"quoted value\" \r\nKey2=  plain  \n[Other]\nkey2=other\n"
            "[Case]\nMiXeD=yes\n");
  const Text file = dir.fileText("a.ini");
  struct Case {
    Text section;
    Text key;
    Text expected;
  };
  const Case cases[] = {
      {"编辑框", "编辑框1", "quoted value"},
      {"编辑框", "key2", "plain"},
      {"other", "KEY2", "other"},
      {"case", "mixed", "yes"},
      {"编辑框", "missing", "default"},
      {"missing", "key2", "default"},
  };
  for (const auto& c : cases) EXPECT_EQ(readIniValue(file, c.section, c.key, "default"), c.expected) << c.key;
  EXPECT_EQ(readIniValue(dir.fileText("none.ini"), "s", "k", "d"), "d");
}

// A value that is itself quoted, such as a secret, comes back as written
// when the reader keeps quotes; blanks around it still go.
TEST(IniFileTest, AReaderThatKeepsQuotesGetsTheValueAsWritten) {
  test::TempDir dir;
  const Text file = dir.fileText("a.ini");
  struct Case {
    Text written;
    Text stripped;
    Text kept;
  };
  const Case cases[] = {
      {"\"secret\"", "secret", "\"secret\""},
      {"\"a\"b\"", "a\"b", "\"a\"b\""},
      {"\"\"", "", "\"\""},
      {"\"", "\"", "\""},
      {"\"open", "\"open", "\"open"},
      {"plain", "plain", "plain"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(writeIniValue(file, "淘宝联盟", "AppSecret", c.written));
    const IniFile ini = IniFile::load(file);
    EXPECT_EQ(ini.value("淘宝联盟", "AppSecret", IniQuotes::Strip), c.stripped) << c.written;
    EXPECT_EQ(ini.value("淘宝联盟", "AppSecret", IniQuotes::Keep), c.kept) << c.written;
    EXPECT_EQ(ini.value("淘宝联盟", "AppSecret"), c.stripped) << "the private-profile reading stays the default";
  }
  dir.write("b.ini", "[s]\nk =  \"quoted value\"  \r\n");
  EXPECT_EQ(IniFile::load(dir.fileText("b.ini")).value("s", "k", IniQuotes::Keep), "\"quoted value\"");
}

TEST(IniFileTest, WritesCreateWhatIsMissingAndKeepTheRest) {
  test::TempDir dir;
  dir.write("a.ini", "[服务]\n网站=http://x\n[编辑框]\nA=1\n");
  const Text file = dir.fileText("a.ini");
  EXPECT_TRUE(writeIniValue(file, "编辑框", "a", Text("2")));
  EXPECT_TRUE(writeIniValue(file, "编辑框", "B", Text("3")));
  EXPECT_TRUE(writeIniValue(file, "新", "k", Text("v")));
  EXPECT_TRUE(writeIniValue(file, "服务", "网站", std::nullopt));
  EXPECT_EQ(dir.read("a.ini"), "[服务]\r\n[编辑框]\r\na=2\r\nB=3\r\n[新]\r\nk=v\r\n");

  EXPECT_TRUE(writeIniValue(dir.fileText("new.ini"), "s", "k", Text("v")));
  EXPECT_EQ(readIniValue(dir.fileText("new.ini"), "s", "k"), "v");
}

TEST(IniFileTest, LongValuesComeBackWhole) {
  test::TempDir dir;
  const Text file = dir.fileText("a.ini");
  // A megabyte of mixed single- and double-byte characters, between other keys.
  Text value;
  while (value.size() < 1024 * 1024) value += "pt_key=中x";
  writeIniValue(file, "s", "before", Text("1"));
  writeIniValue(file, "s", "k", value);
  writeIniValue(file, "s", "after", Text("2"));
  EXPECT_EQ(readIniValue(file, "s", "k"), value);
  EXPECT_EQ(readIniValue(file, "s", "after"), "2");
  EXPECT_EQ(readIniValue(file, "s", "missing", value), value) << "a long default comes back whole too";
}

}  // namespace
}  // namespace quellbo::platform
