#include "app/qt/relay_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextOption>
#include <QToolButton>
#include <limits>

#include "app/qt/services_qt.h"
#include "app/relay_settings.h"
#include "platform/ini_file.h"
#include "tests/support/fake_services.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

namespace quellbo::app {
namespace {

using platform::fromQString;
using platform::toQString;

// A paint device that keeps the text of every text item drawn on it.
class DrawnTexts : public QPaintDevice {
 public:
  explicit DrawnTexts(QSize size) : m_size(size) {}
  ~DrawnTexts() override = default;
  QPaintEngine* paintEngine() const override { return &m_engine; }
  const QStringList& texts() const { return m_engine.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return m_size.width();
      case PdmHeight:
        return m_size.height();
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      case PdmNumColors:
        return std::numeric_limits<int>::max();
      case PdmWidthMM:
        return m_size.width() * 254 / 960;
      case PdmHeightMM:
        return m_size.height() * 254 / 960;
      default:
        return 96;  // the resolutions
    }
  }

 private:
  struct Engine : QPaintEngine {
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return User; }
    QStringList texts;
  };
  QSize m_size;
  mutable Engine m_engine;
};

class RelayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::startQtApplication(test::QtDisplay::Offscreen)); }

  template <typename T>
  T* field(RelayWindow& window, const char* name) {
    auto* widget = window.findChild<T*>(toQString(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static Text cell(QTableWidget* table, int row, int column) { return fromQString(table->item(row, column)->text()); }

  test::TempDir dir;
  const Text settings = dir.fileText("setsoft.ini");
};

TEST_F(RelayWindowTest, ShowsTheStoredSettingsAndSavesWhatIsEdited) {
  relay::RelayConfig stored;
  stored.oneBotAddress = "ws://127.0.0.1:3001";
  stored.chatWindows = {"发单群", "第二个群"};
  stored.engine.duplicateMinutes = 45;
  ASSERT_TRUE(saveRelayConfig(settings, stored));
  RelayWindow window({.settingsPath = settings, .log = {}, .status = {}});

  EXPECT_EQ(fromQString(field<QLineEdit>(window, "OneBot地址")->text()), "ws://127.0.0.1:3001");
  EXPECT_EQ(fromQString(field<QPlainTextEdit>(window, "微信群")->toPlainText()), "发单群\n第二个群");
  EXPECT_EQ(field<QSpinBox>(window, "去重分钟")->value(), 45);
  EXPECT_EQ(fromQString(field<QLineEdit>(window, "发送间隔")->text()), "3");
  EXPECT_EQ(fromQString(field<QLineEdit>(window, "免打扰")->text()), "");
  EXPECT_EQ(field<QSpinBox>(window, "过期分钟")->value(), 0);

  field<QLineEdit>(window, "OneBot令牌")->setText(QStringLiteral("secret"));
  field<QPlainTextEdit>(window, "采集群")->setPlainText(QStringLiteral("8888\n\n  9999 \n"));
  field<QPlainTextEdit>(window, "发单人")->setPlainText(QStringLiteral("111"));
  field<QPlainTextEdit>(window, "QQ群")->setPlainText(QStringLiteral("7777"));
  field<QLineEdit>(window, "发送间隔")->setText(QStringLiteral("0"));
  field<QComboBox>(window, "不支持时")->setCurrentIndex(1);
  EXPECT_EQ(fromQString(field<QComboBox>(window, "图片")->currentText()), "带图");
  field<QComboBox>(window, "图片")->setCurrentIndex(1);
  EXPECT_EQ(fromQString(field<QComboBox>(window, "图片")->currentText()), "不带图");
  field<QPushButton>(window, "save")->click();

  EXPECT_EQ(fromQString(field<QLabel>(window, "saved")->text()), "已保存，下次开始发单时生效");
  const relay::RelayConfig saved = loadRelayConfig(settings);
  EXPECT_EQ(saved.oneBotAddress, "ws://127.0.0.1:3001");
  EXPECT_EQ(saved.oneBotToken, "secret");
  EXPECT_EQ(saved.sourceGroups, (TextList{"8888", "9999"}));
  EXPECT_EQ(saved.senders, TextList{"111"});
  EXPECT_EQ(saved.chatWindows, (TextList{"发单群", "第二个群"}));
  EXPECT_EQ(saved.qqGroups, TextList{"7777"});
  EXPECT_EQ(saved.engine.sendIntervalSeconds, 0);
  EXPECT_EQ(saved.engine.duplicateMinutes, 45);
  EXPECT_EQ(saved.engine.whenUnsupported, relay::WhenUnsupported::Skip);
  EXPECT_EQ(saved.engine.pictureMode, relay::PictureMode::TextOnly);
  RelayWindow reopened({.settingsPath = settings, .log = {}, .status = {}});
  EXPECT_EQ(field<QComboBox>(reopened, "图片")->currentIndex(), 1) << "shown as saved";
}

// A group that is both source and target with no sender chosen would relay
// the bot's own posts for ever: the window says so and does not save it.
TEST_F(RelayWindowTest, RefusesASourceGroupThatIsAlsoATargetWhileNoSenderIsChosen) {
  const Text why =
      "群8888既是采集群又是QQ群，而发单人没填：机器人自己发出的消息会被当作新的线报再转发，没完没了。"
      "请填发单人，或把这个群从采集群或QQ群中去掉";
  struct Case {
    const char* what;
    const char* sources;
    const char* senders;
    const char* mainSourceBox;  // 编辑框10 of the main window
    const char* mainSenderBox;  // 编辑框11
    bool refused;
  };
  const Case cases[] = {
      {"both ways, no sender", "8888\n9999", "", "", "", true},
      {"a sender is chosen", "8888", "111", "", "", false},
      {"the source from the main window", "", "", "8888", "", true},
      {"the sender from the main window", "8888", "", "", "111", false},
      {"no group both ways", "9999", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeServices fake;  // the message box
    ASSERT_TRUE(platform::writeIniValue(settings, kRelaySection, "采集群", "1"));
    const BoxReader mainBoxes = [&c](const char* name) {
      return Text(name) == "编辑框10"   ? Text(c.mainSourceBox)
             : Text(name) == "编辑框11" ? Text(c.mainSenderBox)
                                        : Text();
    };
    RelayWindow window({.settingsPath = settings, .log = {}, .status = {}, .mainBoxes = mainBoxes});
    field<QPlainTextEdit>(window, "采集群")->setPlainText(toQString(c.sources));
    field<QPlainTextEdit>(window, "发单人")->setPlainText(toQString(c.senders));
    field<QPlainTextEdit>(window, "QQ群")->setPlainText(QStringLiteral("7777\n8888"));
    EXPECT_EQ(window.save(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(fake.messages, std::vector<Text>{why});
      EXPECT_EQ(fromQString(field<QLabel>(window, "saved")->text()), "未保存：" + why);
      EXPECT_EQ(platform::readIniValue(settings, kRelaySection, "采集群"), "1") << "the file is left alone";
    } else {
      EXPECT_TRUE(fake.messages.empty());
      EXPECT_EQ(loadRelayConfig(settings).qqGroups, (TextList{"7777", "8888"}));
    }
  }
}

// The token is a secret: hidden, shown on request, and edited, not
// replaced, by a key typed into it.
TEST_F(RelayWindowTest, TypingIntoTheTokenEditsIt) {
  ASSERT_TRUE(platform::writeIniValue(settings, kRelaySection, "OneBot令牌", "secret"));
  RelayWindow window({.settingsPath = settings, .log = {}, .status = {}});
  window.show();
  auto* token = field<QLineEdit>(window, "OneBot令牌");
  auto* show = field<QToolButton>(window, "OneBot令牌/显示");
  ASSERT_NE(token, nullptr);
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);
  token->setFocus();
  for (const auto& [key, text] : {std::pair{Qt::Key_End, QString()}, std::pair{Qt::Key_X, QStringLiteral("X")}}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(token, &down);
  }
  show->click();
  EXPECT_EQ(token->echoMode(), QLineEdit::Normal);
  show->click();
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);
  ASSERT_TRUE(window.save());
  EXPECT_EQ(loadRelayConfig(settings).oneBotToken, "secretX");
}

TEST_F(RelayWindowTest, TheRulesAreEditedAndSavedAndAMalformedOneIsNamedNotSaved) {
  platform::writeIniValue(settings, kRelaySection, "免打扰", "25:00-07:00");
  RelayWindow window({.settingsPath = settings, .log = {}, .status = {}});
  EXPECT_NE(fromQString(field<QLabel>(window, "saved")->text()).find("免打扰“25:00-07:00”无效"), Text::npos)
      << "what the file held and could not be used is named";
  EXPECT_EQ(fromQString(field<QLineEdit>(window, "免打扰")->text()), "");

  field<QPlainTextEdit>(window, "包含")->setPlainText(toQString("券\n秒杀"));
  field<QPlainTextEdit>(window, "排除")->setPlainText(toQString("广告"));
  field<QLineEdit>(window, "发送间隔")->setText(QStringLiteral("8-3"));
  field<QLineEdit>(window, "免打扰")->setText(QStringLiteral("23:00-07:00"));
  field<QSpinBox>(window, "过期分钟")->setValue(90);
  EXPECT_FALSE(window.save());
  EXPECT_NE(fromQString(field<QLabel>(window, "saved")->text()).find("未保存：发送间隔“8-3”无效"), Text::npos);
  EXPECT_EQ(platform::readIniValue(settings, kRelaySection, "免打扰"), "25:00-07:00") << "the file is left alone";

  field<QLineEdit>(window, "发送间隔")->setText(QStringLiteral(" 3-8 "));
  ASSERT_TRUE(window.save());
  EXPECT_EQ(platform::readIniValue(settings, kRelaySection, "包含"), "券><br><秒杀");
  const relay::RelayConfig saved = loadRelayConfig(settings);
  EXPECT_TRUE(saved.notes.empty());
  EXPECT_EQ(saved.engine.rules.include, (TextList{"券", "秒杀"}));
  EXPECT_EQ(saved.engine.rules.exclude, TextList{"广告"});
  EXPECT_EQ(saved.engine.sendIntervalSeconds, 3);
  EXPECT_EQ(saved.engine.rules.sendIntervalMaxSeconds, 8);
  EXPECT_EQ(saved.engine.rules.quiet.startSecond, 23 * 3600);
  EXPECT_EQ(saved.engine.rules.quiet.endSecond, 7 * 3600);
  EXPECT_EQ(saved.engine.rules.expireMinutes, 90);

  RelayWindow again({.settingsPath = settings, .log = {}, .status = {}});
  EXPECT_EQ(fromQString(field<QLineEdit>(again, "发送间隔")->text()), "3-8");
  EXPECT_EQ(fromQString(field<QLineEdit>(again, "免打扰")->text()), "23:00-07:00");
  EXPECT_EQ(fromQString(field<QPlainTextEdit>(again, "包含")->toPlainText()), "券\n秒杀");
}

TEST_F(RelayWindowTest, RedComesFromTheKindOfTheRowNotItsWords) {
  struct Case {
    relay::LogKind kind;
    const char* what;
    bool red;
  };
  const Case cases[] = {
      {relay::LogKind::Posted, "已发送", false},
      {relay::LogKind::Filtered, "已过滤：含排除词“失败”", false},
      {relay::LogKind::Note, "无法保存：disk full", false},
      {relay::LogKind::GivenUp, "转换失败；已重试5次，放弃", true},
      {relay::LogKind::Expired, "已过期：等待超过30分钟，不再发送", true},
      {relay::LogKind::PostedNotSaved, "已发送，但无法保存：disk full", true},
  };
  RelayWindow window({.settingsPath = settings, .log = {}, .status = {}});
  auto* table = field<QTableWidget>(window, "log");
  for (const auto& c : cases) {
    window.addLogEntry(
        {.atMs = 0, .sourceGroup = {}, .sender = {}, .firstLine = {}, .what = c.what, .target = {}, .kind = c.kind});
    const bool red = table->item(table->rowCount() - 1, 4)->foreground().color() == QColor(Qt::red);
    EXPECT_EQ(red, c.red) << c.what;
  }
}

TEST_F(RelayWindowTest, AListWrapsAVeryLongWordAnywhere) {
  // Laid out at word boundaries, one long word would hold the window for
  // a time that grows with the square of its length.
  const Text longWord(100 * 1024, '9');
  relay::RelayConfig stored;
  stored.sourceGroups = {"8888", longWord};
  stored.senders = {longWord};
  stored.chatWindows = {"发单群", longWord};
  stored.qqGroups = {longWord, "7777"};
  ASSERT_TRUE(saveRelayConfig(settings, stored));
  RelayWindow window({.settingsPath = settings, .log = {}, .status = {}});
  for (const char* name : {"采集群", "发单人", "微信群", "QQ群"}) {
    auto* edit = field<QPlainTextEdit>(window, name);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->toPlainText().contains(toQString(longWord))) << platform::toUtf8(name);
    EXPECT_EQ(edit->wordWrapMode(), QTextOption::WrapAnywhere) << platform::toUtf8(name);
    edit->setPlainText(toQString("发单群 一\n发单群 二"));
    EXPECT_EQ(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere) << platform::toUtf8(name);
  }
}

TEST_F(RelayWindowTest, ASaveThatCannotBeWrittenSaysSo) {
  RelayWindow window({.settingsPath = dir.fileText("no-such-folder/setsoft.ini"), .log = {}, .status = {}});
  EXPECT_FALSE(window.save());
  EXPECT_EQ(fromQString(field<QLabel>(window, "saved")->text()), "保存失败：无法写入设置文件");
}

TEST_F(RelayWindowTest, TheConnectionStateReadsAtAGlance) {
  struct Case {
    relay::BotStatus status;
    const char* words;
  };
  const Case cases[] = {
      {{.state = relay::BotState::Disconnected, .lastError = {}, .retryMs = 0}, "机器人：未连接"},
      {{.state = relay::BotState::Connecting, .lastError = "拒绝连接", .retryMs = 0}, "机器人：连接中…"},
      {{.state = relay::BotState::Disconnected, .lastError = "拒绝连接", .retryMs = 4000},
       "机器人：未连接（拒绝连接），4秒后重连"},
      {{.state = relay::BotState::Connected, .lastError = {}, .retryMs = 0}, "机器人：已连接"},
  };
  RelayWindow window({.settingsPath = settings, .log = {}, .status = cases[0].status});
  EXPECT_EQ(fromQString(field<QLabel>(window, "status")->text()), cases[0].words);
  for (const auto& c : cases) {
    window.showStatus(c.status);
    EXPECT_EQ(fromQString(field<QLabel>(window, "status")->text()), c.words);
  }
}

TEST_F(RelayWindowTest, TheLogShowsTheStoredRowsThenTheLiveOnesAndKeepsTheLastThousand) {
  std::vector<relay::LogEntry> stored;
  for (int i = 0; i < relay::RelayStore::kLogRows; ++i) {
    stored.push_back({.atMs = 1'700'000'000'000 + i * 1000,
                      .sourceGroup = "8888",
                      .sender = "111",
                      .firstLine = "第" + platform::toText(i) + "件",
                      .what = "已转换",
                      .target = {}});
  }
  RelayWindow window({.settingsPath = settings, .log = stored, .status = {}});
  auto* table = field<QTableWidget>(window, "log");
  ASSERT_EQ(table->rowCount(), relay::RelayStore::kLogRows);
  EXPECT_EQ(cell(table, 0, 3), "第0件");

  window.addLogEntry({.atMs = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch(),
                      .sourceGroup = "9999",
                      .sender = "小明(222)",
                      .firstLine = "新到的好物",
                      .what = "目标不可用：找不到窗口“发单群”；稍后重试",
                      .target = "微信:发单群",
                      .kind = relay::LogKind::TargetUnavailable});
  ASSERT_EQ(table->rowCount(), relay::RelayStore::kLogRows) << "the oldest row makes room";
  EXPECT_EQ(cell(table, 0, 3), "第1件");
  const int last = table->rowCount() - 1;
  EXPECT_EQ(cell(table, last, 0), "01-02 03:04:05");
  EXPECT_EQ(cell(table, last, 1), "9999");
  EXPECT_EQ(cell(table, last, 2), "小明(222)");
  EXPECT_EQ(cell(table, last, 3), "新到的好物");
  EXPECT_EQ(cell(table, last, 4), "微信:发单群 目标不可用：找不到窗口“发单群”；稍后重试");
  EXPECT_EQ(table->item(last, 4)->foreground().color(), QColor(Qt::red)) << "trouble stands out";
  EXPECT_NE(table->item(0, 4)->foreground().color(), QColor(Qt::red));
}

TEST_F(RelayWindowTest, AResultTooLongForItsColumnKeepsItsEndAndShowsWholeAsATooltip) {
  // What to expect next ("…秒后重试") is at the end of a result, so a long one
  // is cut in the middle.
  const Text what =
      "转换失败：淘口令查询请求失败（无法连接服务器：对方拒绝了连接，请检查转链接口的地址和端口是否正确，"
      "以及本机的网络和代理设置）；30秒后重试";
  RelayWindow window({.settingsPath = settings,
                      .log = {{.atMs = 1'700'000'000'000,
                               .sourceGroup = "8888",
                               .sender = "111",
                               .firstLine = "新到的好物",
                               .what = what,
                               .target = {}}},
                      .status = {}});
  // At the size the window opens with.
  window.show();
  QApplication::processEvents();
  auto* table = field<QTableWidget>(window, "log");
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(fromQString(table->item(0, 4)->toolTip()), what);

  DrawnTexts drawn(table->viewport()->size());
  table->viewport()->render(&drawn);
  QString shown;
  for (const QString& text : drawn.texts()) {
    if (text.startsWith(toQString("转换失败"))) shown = text;
  }
  ASSERT_FALSE(shown.isEmpty()) << drawn.texts().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << "the column is too narrow for the whole text: " << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(toQString("；30秒后重试"))) << shown.toStdString();
}

}  // namespace
}  // namespace quellbo::app
