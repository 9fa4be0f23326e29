#include "app/qt/affiliate_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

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

void press(QWidget* widget, Qt::Key key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &up);
}

// A key typed into a secret's field edits the secret; it does not start a
// new one. Its dots show as characters only while "显示" is on.
TEST_F(AffiliateWindowTest, TypingIntoASecretEditsTheStoredSecret) {
  const struct {
    const char* section;
    const char* key;
    const char* stored;
  } secrets[] = {
      {"淘宝联盟", "AppSecret", "tbsecret"},
      {"京东联盟", "AppSecret", "\"jd secret\""},
      {"多多进宝", "ClientSecret", "pddsecret"},
  };
  for (const auto& s : secrets) ASSERT_TRUE(platform::writeIniValue(settings, s.section, s.key, s.stored));
  AffiliateWindow window(settings);
  window.show();
  for (const auto& s : secrets) {
    const Text name = Text(s.section) + "/" + s.key;
    auto* edit = field<QLineEdit>(window, name);
    auto* show = field<QToolButton>(window, name + "/显示");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(fromQString(edit->text()), s.stored) << "quotes and all";
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    edit->setFocus();
    press(edit, Qt::Key_End);
    press(edit, Qt::Key_X, QStringLiteral("X"));
    EXPECT_EQ(fromQString(edit->text()), Text(s.stored) + "X") << name;

    EXPECT_EQ(fromQString(show->text()), "显示");
    show->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    show->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  }
  ASSERT_TRUE(window.save()) << fromQString(field<QLabel>(window, "saved")->text());
  for (const auto& s : secrets) EXPECT_EQ(platform::readIniValue(settings, s.section, s.key), Text(s.stored) + "X");
  EXPECT_EQ(loadAffiliateAccounts(settings).jd.appSecret, "\"jd secret\"X") << "its own quotes are part of it";

  // Emptied by the user, it is emptied.
  auto* edit = field<QLineEdit>(window, "淘宝联盟/AppSecret");
  edit->selectAll();
  press(edit, Qt::Key_Backspace);
  ASSERT_TRUE(window.save());
  EXPECT_EQ(platform::readIniValue(settings, "淘宝联盟", "AppSecret"), "");
}

TEST_F(AffiliateWindowTest, AMalformedPromotionIdIsNamedAndNothingIsSaved) {
  ASSERT_TRUE(platform::writeIniValue(settings, "淘宝联盟", "推广位", "mm_1_2_3"));
  struct Case {
    const char* field;
    const char* typed;
    const char* words;
  };
  const Case cases[] = {
      {"淘宝联盟/推广位", "123456_7890123_45678901234",
       "未保存：淘宝联盟的推广位“123456_7890123_45678901234”不对，应是mm_数字_数字_数字的完整PID"},
      {"淘宝联盟/推广位", "mm_1_2_-5", "未保存：淘宝联盟的推广位“mm_1_2_-5”不对，应是mm_数字_数字_数字的完整PID"},
      {"京东联盟/网站ID", "site4100", "未保存：京东联盟的网站ID“site4100”不对，应是数字"},
      {"多多进宝/推广位", "1234567-89012345",
       "未保存：多多进宝的推广位“1234567-89012345”不对，应是数字_数字，如1234567_89012345"},
      {"淘宝联盟/AppKey", "12345678", "未保存：淘宝联盟填了AppKey，还要填AppSecret"},
  };
  for (const Case& c : cases) {
    AffiliateWindow window(settings);
    field<QLineEdit>(window, c.field)->setText(toQString(c.typed));
    EXPECT_FALSE(window.save()) << c.typed;
    EXPECT_EQ(fromQString(field<QLabel>(window, "saved")->text()), c.words);
    EXPECT_EQ(platform::readIniValue(settings, "淘宝联盟", "推广位"), "mm_1_2_3") << "the file is left alone";
    EXPECT_TRUE(window.hasUnsavedEdits());
  }
  AffiliateWindow window(settings);
  field<QLineEdit>(window, "淘宝联盟/推广位")->setText(QStringLiteral("mm_123456_7890123_45678901234"));
  EXPECT_TRUE(window.save());
  EXPECT_EQ(platform::readIniValue(settings, "淘宝联盟", "推广位"), "mm_123456_7890123_45678901234");
}

// Closing with unsaved edits asks; the answer decides. "取消" leaves without
// asking and without saving.
TEST_F(AffiliateWindowTest, ClosingWithUnsavedEditsAsksWhetherToSaveThem) {
  struct Case {
    const char* what;
    const char* typed;   // into 京东联盟/推广位ID; nullptr: nothing edited
    const char* answer;  // the button pressed in the question; nullptr: none expected
    bool closed;
    const char* stored;
  };
  const Case cases[] = {
      {"nothing edited", nullptr, nullptr, true, "3003"},
      {"stay", "4004", "取消", false, "3003"},
      {"drop the edit", "4004", "放弃", true, "3003"},
      {"save it", "4004", "保存", true, "4004"},
      {"a save that is refused keeps the window", "40o4", "保存", false, "3003"},
      {"typed and typed back", "3003", nullptr, true, "3003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(platform::writeIniValue(settings, "京东联盟", "推广位ID", "3003"));
    AffiliateWindow window(settings);
    window.show();
    if (c.typed != nullptr) field<QLineEdit>(window, "京东联盟/推广位ID")->setText(toQString(c.typed));
    Text question;
    QTimer::singleShot(0, &window, [&] {
      auto* ask = window.findChild<QMessageBox*>(QStringLiteral("unsaved"));
      if (ask == nullptr) return;
      question = fromQString(ask->text());
      for (QAbstractButton* button : ask->buttons())
        if (c.answer != nullptr && fromQString(button->text()) == c.answer) button->click();
    });
    EXPECT_EQ(window.close(), c.closed);
    QApplication::processEvents();
    EXPECT_EQ(question, c.answer != nullptr ? "联盟设置改过了，还没保存。要保存吗？" : "");
    EXPECT_EQ(platform::readIniValue(settings, "京东联盟", "推广位ID"), c.stored);
    EXPECT_EQ(window.isVisible(), !c.closed);
  }

  ASSERT_TRUE(platform::writeIniValue(settings, "京东联盟", "推广位ID", "3003"));
  AffiliateWindow window(settings);
  window.show();
  field<QLineEdit>(window, "京东联盟/推广位ID")->setText(QStringLiteral("4004"));
  bool asked = false;
  QTimer::singleShot(0, &window, [&] { asked = window.findChild<QMessageBox*>(QStringLiteral("unsaved")) != nullptr; });
  field<QPushButton>(window, "cancel")->click();
  QApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(asked);
  EXPECT_EQ(platform::readIniValue(settings, "京东联盟", "推广位ID"), "3003");
  EXPECT_EQ(fromQString(field<QPushButton>(window, "cancel")->text()), "取消");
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
