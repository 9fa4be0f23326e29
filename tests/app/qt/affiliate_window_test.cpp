#include "app/qt/affiliate_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/conversion_settings.h"
#include "app/handlers.h"
#include "app/qt/services_qt.h"
#include "platform/ini_file.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

using platform::fromQString;
using platform::toQString;

class AffiliateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::startQtApplication(test::QtDisplay::Offscreen)); }

  template <typename T>
  static T* field(AffiliateWindow& window, const Text& name) {
    auto* widget = window.findChild<T*>(toQString(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  test::TempDir dir;
  const Text settings = dir.fileText("setsoft.ini");
};

// Each field of the window, where it is stored, and what the test types in.
struct Entry {
  const char* section;
  const char* key;
  bool secret;
  const char* typed;
};
constexpr Entry kEntries[] = {
    {"淘宝联盟", "AppKey", false, "12345678"},
    {"淘宝联盟", "AppSecret", true, "tbsecret"},
    {"淘宝联盟", "推广位", false, "mm_1_2_3"},
    {"京东联盟", "AppKey", false, "jdkey"},
    {"京东联盟", "AppSecret", true, "jdsecret"},
    {"京东联盟", "网站ID", false, "4100"},
    {"京东联盟", "推广位ID", false, "3003"},
    {"多多进宝", "ClientId", false, "pddid"},
    {"多多进宝", "ClientSecret", true, "pddsecret"},
    {"多多进宝", "推广位", false, "1234567_89012345"},
    {"服务", "淘宝开放平台", false, "https://127.0.0.1:1/router/rest"},
    {"服务", "京东开放平台", false, "https://127.0.0.1:2/routerjson"},
    {"服务", "多多进宝开放平台", false, "https://127.0.0.1:3/api/router"},
};

Text nameOf(const Entry& entry) { return Text(entry.section) + "/" + entry.key; }

TEST_F(AffiliateWindowTest, ShowsTheStoredAccountsAndSavesWhatIsEditedBesideTheOtherSettings) {
  ASSERT_TRUE(platform::writeIniValue(settings, "编辑框", "编辑框3", "appkey"));
  ASSERT_TRUE(platform::writeIniValue(settings, "服务", "转链接口", "http://127.0.0.1:9"));
  ASSERT_TRUE(platform::writeIniValue(settings, "淘宝联盟", "AppKey", "old"));
  ASSERT_TRUE(platform::writeIniValue(settings, "淘宝联盟", "输出", "链接"));
  AffiliateWindow window(settings);
  EXPECT_EQ(fromQString(window.windowTitle()), "联盟设置");

  EXPECT_EQ(fromQString(field<QLineEdit>(window, "淘宝联盟/AppKey")->text()), "old");
  EXPECT_EQ(fromQString(field<QLineEdit>(window, "京东联盟/AppKey")->text()), "");
  EXPECT_EQ(fromQString(field<QLineEdit>(window, "多多进宝/推广位")->text()), "");
  EXPECT_EQ(fromQString(field<QLineEdit>(window, "服务/京东开放平台")->text()), "https://api.jd.com/routerjson")
      << "a gateway not stored shows its default";
  EXPECT_EQ(field<QComboBox>(window, "淘宝联盟/输出")->currentIndex(), 1);

  for (const Entry& entry : kEntries) {
    auto* edit = field<QLineEdit>(window, nameOf(entry));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode() != QLineEdit::Normal, entry.secret) << nameOf(entry);
    edit->setText(QStringLiteral("  ") + toQString(entry.typed) + QStringLiteral(" "));
  }
  field<QComboBox>(window, "淘宝联盟/输出")->setCurrentIndex(0);
  field<QPushButton>(window, "save")->click();

  EXPECT_EQ(fromQString(field<QLabel>(window, "saved")->text()), "已保存，下次转换时生效");
  for (const Entry& entry : kEntries)
    EXPECT_EQ(platform::readIniValue(settings, entry.section, entry.key), entry.typed) << nameOf(entry);
  EXPECT_EQ(platform::readIniValue(settings, "淘宝联盟", "输出"), "口令");
  EXPECT_EQ(platform::readIniValue(settings, "编辑框", "编辑框3"), "appkey");
  EXPECT_EQ(platform::readIniValue(settings, "服务", "转链接口"), "http://127.0.0.1:9");

  // A window opened afterwards shows what was saved.
  AffiliateWindow again(settings);
  EXPECT_EQ(fromQString(field<QLineEdit>(again, "多多进宝/ClientSecret")->text()), "pddsecret");
  EXPECT_EQ(field<QComboBox>(again, "淘宝联盟/输出")->currentIndex(), 0);
}

TEST_F(AffiliateWindowTest, TheFirstSaveCreatesAFileOnlyItsOwnerCanRead) {
  AffiliateWindow window(settings);
  field<QLineEdit>(window, "京东联盟/AppSecret")->setText(QStringLiteral("jdsecret"));
  ASSERT_TRUE(window.save());
  struct stat info {};
  ASSERT_EQ(stat(dir.file("setsoft.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds the user's secrets";
  EXPECT_EQ(loadAffiliateAccounts(settings).jd.appSecret, "jdsecret");
}

TEST_F(AffiliateWindowTest, ASaveThatCannotBeWrittenSaysSo) {
  AffiliateWindow window(dir.fileText("no-such-folder/setsoft.ini"));
  EXPECT_FALSE(window.save());
  EXPECT_EQ(fromQString(field<QLabel>(window, "saved")->text()), "保存失败：无法写入设置文件");
}

TEST_F(AffiliateWindowTest, TheMainWindowsButtonOpensOneWindow) {
  setAffiliateWindowOpener(AffiliateWindow::open);
  const Handler click = clickHandler(platform::Form::Main, "按钮11");
  ASSERT_NE(click, nullptr);
  const auto openWindows = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<AffiliateWindow*>(widget) && widget->isVisible()) ++count;
    return count;
  };
  click();
  EXPECT_EQ(openWindows(), 1);
  click();
  EXPECT_EQ(openWindows(), 1) << "a second click raises the window it opened";
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<AffiliateWindow*>(widget)) widget->close();
  test::handleEventsUntil([&] { return openWindows() == 0; });
  setAffiliateWindowOpener(nullptr);
}

}  // namespace
}  // namespace quellbo::app
