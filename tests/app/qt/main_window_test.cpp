#include "app/qt/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <set>
#include <vector>

#include "app/box_names.h"
#include "app/form_spec.h"
#include "app/handlers.h"
#include "app/qt/services_qt.h"
#include "app/version.h"
#include "platform/encodings.h"
#include "tests/support/qt_application.h"

namespace quellbo::app {
namespace {

using platform::Form;
using platform::fromQString;
using platform::toQString;

// What the control shows, with Qt's line breaks turned back into CR LF.
QString shownText(QWidget* control) {
  QString text;
  if (auto* w = qobject_cast<QLabel*>(control)) text = w->text();
  if (auto* w = qobject_cast<QPushButton*>(control)) text = w->text();
  if (auto* w = qobject_cast<QGroupBox*>(control)) text = w->title();
  if (auto* w = qobject_cast<QLineEdit*>(control)) text = w->text();
  if (auto* w = qobject_cast<QPlainTextEdit*>(control)) {
    text = w->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  }
  return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// Whether the widget is of the class that shows a control of this kind.
bool showsKind(QWidget* control, const ControlSpec& row) {
  const Text kind = row.kind;
  if (kind == kLabel) return qobject_cast<QLabel*>(control) != nullptr;
  if (kind == kButton) return qobject_cast<QPushButton*>(control) != nullptr;
  if (kind == kGroupBox) return qobject_cast<QGroupBox*>(control) != nullptr;
  if (kind == kEditBox && row.multiline) return qobject_cast<QPlainTextEdit*>(control) != nullptr;
  if (kind == kEditBox) return qobject_cast<QLineEdit*>(control) != nullptr;
  return false;
}

// The named controls directly inside a parent, as built.
std::vector<QWidget*> controlsIn(QWidget* parent) {
  std::vector<QWidget*> controls;
  for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!w->isWindow() && !w->objectName().isEmpty()) controls.push_back(w);
  }
  return controls;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::startQtApplication(test::QtDisplay::Offscreen));
    platform::installServices(&m_services);
    m_window = new MainWindow(MainWindow::Events{});
    m_services.showWindow(m_window, false);
  }
  void TearDown() override {
    delete m_window.data();
    platform::installServices(nullptr);
  }

  platform::QtServices m_services;
  QPointer<MainWindow> m_window;
};

TEST_F(MainWindowTest, EveryControlOfTheFormTableIsShownWithItsCaptionWhereTheTablePutsIt) {
  const FormSpec& form = mainForm();
  EXPECT_EQ(fromQString(m_window->windowTitle()), Text(form.title));
  EXPECT_EQ(m_window->pos(), QPoint(form.x, form.y));
  EXPECT_EQ(m_window->size(), QSize(form.width, form.height));

  std::set<QWidget*> tabled;
  for (const ControlSpec& row : form.controls) {
    SCOPED_TRACE(platform::toUtf8(row.name));
    auto* control = m_window->findChild<QWidget*>(toQString(row.name));
    ASSERT_NE(control, nullptr);
    tabled.insert(control);
    EXPECT_TRUE(showsKind(control, row)) << control->metaObject()->className();
    EXPECT_EQ(fromQString(control->parentWidget()->objectName()), Text(row.parent));
    EXPECT_EQ(control->parentWidget() == m_window, Text(row.parent).empty());
    EXPECT_EQ(control->geometry(), QRect(row.x, row.y, row.width, row.height));
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(fromQString(shownText(control)), Text(row.text));
    // A button is wired exactly when the program has a handler for it
    // (disconnecting tells; the window is made afresh for each test).
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      const bool wired = QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
      EXPECT_EQ(wired, clickHandler(Form::Main, row.name) != nullptr);
    }
  }
  // Nothing beyond the table.
  for (QWidget* control : m_window->findChildren<QWidget*>()) {
    if (control->objectName().isEmpty() || control->isWindow()) continue;
    if (!qobject_cast<QLabel*>(control) && !qobject_cast<QPushButton*>(control) && !qobject_cast<QGroupBox*>(control) &&
        !qobject_cast<QLineEdit*>(control) && !qobject_cast<QPlainTextEdit*>(control)) {
      continue;
    }
    EXPECT_TRUE(tabled.contains(control)) << control->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, NoTwoControlsOverlapButThoseAGroupFrames) {
  std::vector<QWidget*> parents = {m_window};
  for (auto* group : m_window->findChildren<QGroupBox*>()) parents.push_back(group);
  int pairs = 0;
  for (QWidget* parent : parents) {
    const std::vector<QWidget*> controls = controlsIn(parent);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      QWidget* a = controls[i];
      SCOPED_TRACE(a->objectName().toStdString());
      // Wholly inside its parent, so that nothing of it is cut off.
      EXPECT_TRUE(parent->rect().contains(a->geometry())) << "in " << parent->objectName().toStdString();
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        QWidget* b = controls[j];
        ++pairs;
        if (!a->geometry().intersects(b->geometry())) continue;
        // A group box frames the controls drawn over it, wholly.
        const bool framed = (qobject_cast<QGroupBox*>(a) && a->geometry().contains(b->geometry())) ||
                            (qobject_cast<QGroupBox*>(b) && b->geometry().contains(a->geometry()));
        EXPECT_TRUE(framed) << "overlaps " << b->objectName().toStdString();
      }
    }
  }
  EXPECT_GT(pairs, 100);
}

TEST_F(MainWindowTest, TheButtonsUsersPressSayWhatTheyDo) {
  const struct {
    const char* button;
    const char* parent;  // "" is the window
    const char* caption;
  } buttons[] = {
      {"按钮1", "", "转换→"},           {"按钮10", "", "转发设置"},
      {"按钮11", "", "联盟设置"},       {"按钮3", "分组框2", "注册api/获取appkey/获取sid"},
      {"按钮4", "分组框3", "插件路径"}, {"按钮5", "分组框3", "开始发单"},
      {"按钮6", "分组框3", "停止发单"}, {"按钮9", "", "发送"},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.button);
    auto* button = m_window->findChild<QPushButton*>(toQString(b.button));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(fromQString(button->text()), Text(b.caption));
    EXPECT_EQ(fromQString(button->parentWidget()->objectName()), Text(b.parent));
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_NE(clickHandler(Form::Main, b.button), nullptr);
  }
}

TEST_F(MainWindowTest, DealsCookiesAndMessagesHaveRoomForLinesAndTheSettingsOneLine) {
  for (const char* box : {kDealBox, kConvertedBox, kStatusBox, kJdCookieBox}) {
    SCOPED_TRACE(box);
    auto* edit = m_window->findChild<QPlainTextEdit*>(toQString(box));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isReadOnly()) << "the user pastes and edits here";
    EXPECT_GT(edit->height(), 2 * edit->fontMetrics().height()) << "more than one line shows";
  }
  for (const char* box : {kAppkeyBox, kSidBox, kPidBox, kTokenTextBox, kTokenLogoBox, kRecordFileBox, kSourceGroupBox,
                          kSenderBox, kChatWindowBox, kVersionBox}) {
    SCOPED_TRACE(box);
    auto* edit = m_window->findChild<QLineEdit*>(toQString(box));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << "the user sees what is stored";
  }
  // The version box shows the program's version.
  EXPECT_EQ(fromQString(m_window->findChild<QLineEdit*>(toQString(kVersionBox))->text()), Text(kVersion));
}

TEST_F(MainWindowTest, TheSettingsButtonsStandInFreeSpace) {
  // The built window's own controls, wherever the tables put them.
  std::vector<QWidget*> controls;
  for (QObject* child : m_window->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && !widget->isWindow() && !widget->objectName().isEmpty()) controls.push_back(widget);
  }
  ASSERT_GT(controls.size(), 20u);
  for (const char* name : {"按钮10", "按钮11"}) {
    SCOPED_TRACE(name);
    auto* button = m_window->findChild<QPushButton*>(toQString(name), Qt::FindDirectChildrenOnly);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisibleTo(m_window));
    EXPECT_TRUE(m_window->rect().contains(button->geometry()));
    for (QWidget* control : controls) {
      if (control == button) continue;
      EXPECT_FALSE(button->geometry().intersects(control->geometry())) << control->objectName().toStdString();
    }
  }
}

TEST_F(MainWindowTest, ListsTheEditBoxesInFormOrder) {
  TextList expected;
  for (const ControlSpec& row : mainForm().controls) {
    if (Text(row.kind) == kEditBox) expected.push_back(row.name);
  }
  EXPECT_EQ(platform::findControls(Form::Main, kEditBoxKind), expected);
  // They are the boxes the program names, each once.
  const std::set<Text> named = {kDealBox,      kConvertedBox,  kAppkeyBox,   kSidBox,        kPidBox,
                                kTokenTextBox, kTokenLogoBox,  kStatusBox,   kRecordFileBox, kSourceGroupBox,
                                kSenderBox,    kChatWindowBox, kJdCookieBox, kVersionBox};
  EXPECT_EQ(std::set<Text>(expected.begin(), expected.end()), named);
  EXPECT_EQ(expected.size(), named.size());
  EXPECT_TRUE(platform::findControls(Form::Main, "超文本浏览框").empty());
  EXPECT_TRUE(platform::findControls(Form::Credentials, kEditBoxKind).empty());
}

TEST_F(MainWindowTest, ControlTextsCrossTheBoundaryIntact) {
  const Text nbsp = platform::fromUtf8("\xC2\xA0");
  const Text emoji = platform::fromUtf8("\xF0\x9F\x98\x80");  // beyond code page 936
  struct Case {
    const char* control;
    Text written;
    QString shown;  // what the widget holds
    Text read;
  };
  const Case cases[] = {
      // Multi-line boxes show CR LF as line breaks and hand CR LF back.
      {"编辑框1", "第一行\r\n第二行\r\n", QStringLiteral("\u7B2C\u4E00\u884C\n\u7B2C\u4E8C\u884C\n"),
       "第一行\r\n第二行\r\n"},
      {"编辑框13", "a=1;\r\n\r\nb=2", QStringLiteral("a=1;\n\nb=2"), "a=1;\r\n\r\nb=2"},
      // A bare LF from a record file still breaks the line, and comes back as CR LF.
      {"编辑框2", "x\ny", QStringLiteral("x\ny"), "x\r\ny"},
      {"编辑框8", "a" + nbsp + "b" + emoji, QStringLiteral("a\u00A0b\U0001F600"), "a" + nbsp + "b" + emoji},
      // Single-line boxes keep what they are given, however long.
      {"编辑框9", "/tmp/【群消息】【群号】.txt",
       QStringLiteral("/tmp/\u3010\u7FA4\u6D88\u606F\u3011\u3010\u7FA4\u53F7\u3011.txt"),
       "/tmp/【群消息】【群号】.txt"},
      {"编辑框3", Text(40000, 'k'), QString(40000, QLatin1Char('k')), Text(40000, 'k')},
      // Captions too.
      {"标签3", "甲\r\n乙", QStringLiteral("\u7532\n\u4E59"), "甲\r\n乙"},
      {"按钮1", "转换", QStringLiteral("\u8F6C\u6362"), "转换"},
      {"分组框3", "微信", QStringLiteral("\u5FAE\u4FE1"), "微信"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.control));
    platform::writeControlText(Form::Main, c.control, c.written);
    auto* control = m_window->findChild<QWidget*>(toQString(c.control));
    ASSERT_NE(control, nullptr);
    QString shown = shownText(control);
    EXPECT_EQ(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")), c.shown);
    EXPECT_EQ(platform::readControlText(Form::Main, c.control), c.read);
  }
  // A single-line box shows the start of a long text, as the user typed it.
  EXPECT_EQ(m_window->findChild<QLineEdit*>(toQString("编辑框3"))->cursorPosition(), 0);

  // Unknown names read as empty and writing to them changes nothing.
  platform::writeControlText(Form::Main, "编辑框99", "x");
  EXPECT_EQ(platform::readControlText(Form::Main, "编辑框99"), "");
  EXPECT_EQ(platform::readControlText(Form::Main, ""), "");
  EXPECT_EQ(platform::readControlText(Form::Credentials, "按钮1"), "");
}

TEST_F(MainWindowTest, EveryMultiLineBoxWrapsAVeryLongWordAnywhere) {
  // Qt lays out a word wider than its box in time that grows with the square
  // of the word's length unless it may break it anywhere; a cookie without
  // blanks is one such word.
  const Text longWord(200 * 1024, 'k');
  Text cookie;
  for (int i = 0; i < 4000; ++i) cookie += "pt_key=AAJk" + platform::toText(i) + "; ";
  Text joined;  // words joined by no-break spaces make one word
  for (int i = 0; i < 4000; ++i) joined += "word" + platform::fromUtf8("\xC2\xA0");
  const Text deal = "【京东】Apple iPhone 15 (A3092) 128GB 黑色\r\n到手价：4999元\r\nhttps://u.jd.com/Ab3dEf5";
  struct Case {
    const char* what;
    Text text;
    QTextOption::WrapMode mode;
  };
  const Case cases[] = {
      {"one long word", longWord, QTextOption::WrapAnywhere},
      {"a deal", deal, QTextOption::WrapAtWordBoundaryOrAnywhere},
      {"a long word on a later line", deal + "\r\n" + longWord, QTextOption::WrapAnywhere},
      {"a long cookie of short words", cookie, QTextOption::WrapAtWordBoundaryOrAnywhere},
      {"words joined by no-break spaces", joined, QTextOption::WrapAnywhere},
  };
  int boxes = 0;
  for (auto* edit : m_window->findChildren<QPlainTextEdit*>()) {
    if (edit->objectName().isEmpty()) continue;
    ++boxes;
    const Text name = fromQString(edit->objectName());
    SCOPED_TRACE(platform::toUtf8(name));
    for (const Case& c : cases) {
      platform::writeControlText(Form::Main, name, c.text);
      EXPECT_EQ(edit->wordWrapMode(), c.mode) << c.what;
      EXPECT_EQ(platform::readControlText(Form::Main, name), c.text) << c.what;
    }
    // Pasted by the user into a deal, and typed away again.
    platform::writeControlText(Form::Main, name, deal);
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText(platform::toQString(longWord));
    EXPECT_EQ(edit->wordWrapMode(), QTextOption::WrapAnywhere) << "pasted";
    edit->undo();
    EXPECT_EQ(platform::readControlText(Form::Main, name), deal);
    EXPECT_EQ(edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere) << "undone";
  }
  EXPECT_EQ(boxes, std::ranges::count_if(mainForm().controls, [](const ControlSpec& c) { return c.multiline; }));
}

// The lines the box shows its text in, as laid out at its width.
QStringList shownLines(QPlainTextEdit* edit) {
  QStringList lines;
  auto* layout = qobject_cast<QPlainTextDocumentLayout*>(edit->document()->documentLayout());
  for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
    if (layout != nullptr) layout->ensureBlockLayout(block);
    const QTextLayout* blockLayout = block.layout();
    for (int i = 0; i < blockLayout->lineCount(); ++i) {
      const QTextLine line = blockLayout->lineAt(i);
      lines << block.text().mid(line.textStart(), line.textLength());
    }
  }
  return lines;
}

// A failure names the platform's method, a dotted name wider than the status
// box: its lines break between the words of the name, never inside one.
TEST_F(MainWindowTest, TheStatusBoxBreaksAMethodNameOnlyBetweenItsWords) {
  const char* methods[] = {"taobao.tbk.dg.general.link.convert", "jd.union.open.promotion.common.get",
                           "pdd.ddk.goods.zs.unit.url.gen"};
  auto* edit = m_window->findChild<QPlainTextEdit*>(toQString(kStatusBox));
  ASSERT_NE(edit, nullptr);
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    const Text status = "转换失败：淘宝联盟转链失败（" + Text(method) + "：Invalid signature（25））";
    platform::writeControlText(Form::Main, kStatusBox, status);
    const QStringList lines = shownLines(edit);
    const QString shown = lines.join(QLatin1Char('|'));
    ASSERT_GT(lines.size(), 1) << "the name is wider than the box: " << shown.toStdString();
    for (const QString& word : QString::fromLatin1(method).split(QLatin1Char('.'))) {
      EXPECT_TRUE(std::ranges::any_of(lines,
                                      [&](const QString& line) {
                                        static const QRegularExpression notAWordCharacter(QStringLiteral("[^A-Za-z]"));
                                        return line.split(notAWordCharacter).contains(word);
                                      }))
          << word.toStdString() << " is broken: " << shown.toStdString();
    }
    EXPECT_EQ(platform::readControlText(Form::Main, kStatusBox), status) << "the text is as written";
    edit->selectAll();
    edit->copy();
    EXPECT_EQ(fromQString(QApplication::clipboard()->text()), status) << "and as copied";
  }
  // The dots of a name only: other text is kept as it is.
  const Text other = "1.5元 a. b ...x .y";
  platform::writeControlText(Form::Main, kStatusBox, other);
  EXPECT_EQ(fromQString(edit->toPlainText()), other);
}

TEST_F(MainWindowTest, ControlSizesAndClientSize) {
  EXPECT_EQ(m_services.clientSize(Form::Main), (platform::Size{mainForm().width, mainForm().height}));
  m_services.setControlSize(Form::Main, "编辑框13", {300, 100});
  EXPECT_EQ(m_window->findChild<QWidget*>(toQString("编辑框13"))->size(), QSize(300, 100));
  EXPECT_EQ(m_services.clientSize(Form::Credentials), (platform::Size{0, 0}));
}

}  // namespace
}  // namespace quellbo::app
