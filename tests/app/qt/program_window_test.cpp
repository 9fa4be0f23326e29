#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/conversion_settings.h"
#include "app/qt/main_window.h"
#include "app/qt/services_qt.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "data/regex_matcher.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/affiliate_gateway.h"
#include "tests/support/qt_application.h"
#include "tests/support/scripted_server.h"
#include "tests/support/standin_server.h"

namespace quellbo::app {
namespace {

using platform::Form;
using platform::toQString;

// The program's own main window, with its own handlers and its settings file
// beside the test executable, drawn offscreen.
class ProgramWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::startQtApplication(test::QtDisplay::Offscreen));
    ASSERT_TRUE(server.running());
    std::filesystem::remove_all(platform::toUtf8(dataFolder()));
    platform::installServices(&services);
  }
  void TearDown() override {
    if (window) delete window.data();
    platform::installServices(nullptr);
    std::filesystem::remove_all(platform::toUtf8(dataFolder()));
    loadRemoteAddresses(dataFolder() + "/none.ini");
  }

  static Text dataFolder() { return platform::joinPath(platform::runDirectory(), "data"); }
  // Points the services at the stand-in (or at baseUrl) and turns the
  // update check off.
  void writeServiceSection(const Text& baseUrl = "") const {
    const Text file = settingsPath();
    const Text base = baseUrl.empty() ? Text(server.baseUrl()) : baseUrl;
    platform::writeIniValue(file, kServiceSection, "转链接口", base);
    platform::writeIniValue(file, kServiceSection, "京粉转链", base);
    platform::writeIniValue(file, kServiceSection, "更新服务器", Text(""));
  }
  void typeDeal(const char* text) {
    window->findChild<QPlainTextEdit*>(toQString("编辑框1"))->setPlainText(toQString(text));
  }
  void open() {
    window = new MainWindow;
    services.showWindow(window, false);
  }
  void closeAndWait() {
    services.closeWindow(Form::Main);
    for (int i = 0; i < 100 && services.isWindowOpen(Form::Main); ++i) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Text box(const char* name) { return services.readControlText(Form::Main, name); }
  void click(const char* name) { window->findChild<QPushButton*>(toQString(name))->click(); }

  test::StandinServer server;
  platform::QtServices services;
  QPointer<MainWindow> window;
};

TEST_F(ProgramWindowTest, ClickingConvertPutsTheConvertedTextInTheOutputBox) {
  writeServiceSection();
  open();
  services.writeControlText(Form::Main, "编辑框3", "demo-appkey");
  services.writeControlText(Form::Main, "编辑框4", "123456");
  services.writeControlText(Form::Main, "编辑框5", "mm_1_2_3");
  typeDeal("好价\n复制￥Ab3dEf5hIj7￥打开");
  click("按钮1");
  data::RegexMatcher converted;
  EXPECT_TRUE(converted.search("^好价\r\n复制￥\\w{11}￥打开$", box("编辑框2"), {.multiline = false}))
      << box("编辑框2");
  EXPECT_NE(box("编辑框2"), "好价\r\n复制￥Ab3dEf5hIj7￥打开");
  EXPECT_EQ(box("编辑框8"), "转换完毕");
}

// The user's own accounts of all three platforms: "转换→" replaces every
// material of a mixed deal through the gateways' stand-in; without the
// 多多进宝 account the deal is not shown as converted.
TEST_F(ProgramWindowTest, AMixedDealConvertsThroughTheUsersOwnAccounts) {
  test::AffiliateGateway gateway;
  ASSERT_TRUE(gateway.running());
  convert::AffiliateAccounts accounts = gateway.accounts();
  const char* deal =
      "①保温杯 ￥Ab3dEf5hIj7￥\n②京东 https://u.jd.com/Ab12Cd3\n③拼多多 https://p.pinduoduo.com/AbCd1234";
  writeServiceSection();
  ASSERT_TRUE(saveAffiliateAccounts(settingsPath(), accounts));
  open();
  typeDeal(deal);
  click("按钮1");
  data::RegexMatcher converted;
  EXPECT_TRUE(converted.search(
      "^①保温杯 ￥\\w{11}￥\r\n②京东 https://u\\.jd\\.com/\\w{7}\r\n③拼多多 https://p\\.pinduoduo\\.com/\\w{8}$",
      box("编辑框2"), {.multiline = false}))
      << box("编辑框2");
  EXPECT_EQ(box("编辑框2").find("Ab3dEf5hIj7"), Text::npos) << box("编辑框2");
  EXPECT_EQ(box("编辑框8"), "转换完毕");

  accounts.pdd = {};
  ASSERT_TRUE(saveAffiliateAccounts(settingsPath(), accounts));
  click("按钮1");
  EXPECT_EQ(box("编辑框2"),
            "①保温杯 ￥Ab3dEf5hIj7￥\r\n②京东 https://u.jd.com/Ab12Cd3\r\n③拼多多 https://p.pinduoduo.com/AbCd1234")
      << "a partly converted deal keeps its text";
  EXPECT_EQ(box("编辑框8").rfind("未全部转换", 0), 0u) << box("编辑框8");
  EXPECT_NE(box("编辑框8").find("https://p.pinduoduo.com/AbCd1234"), Text::npos) << box("编辑框8");
}

TEST_F(ProgramWindowTest, AConversionThatFailedKeepsTheDealAndSaysWhatFailed) {
  // Nothing listens on the stand-in's port once it has gone.
  const Text gone = [] {
    test::StandinServer stopped;
    return Text(stopped.baseUrl());
  }();
  struct Case {
    const char* deal;
    bool serviceGone;
    const char* tokenText;  // 编辑框6; the stand-in makes no token for "no-model"
    Text status;
  };
  const Case cases[] = {
      {"好价\n复制￥Ab3dEf5hIj7￥打开", true, "t", "转换失败：淘口令查询请求失败（无法连接服务器）"},
      {"京东 https://item.jd.com/1.html", true, "t", "转换失败：京粉转链请求失败（711 发送请求失败!）"},
      {"好价\n复制￥Ab3dEf5hIj7￥打开", false, "no-model", "转换失败：新淘口令生成失败（答复中没有新淘口令）"},
      {"好价Ab3dEf5hIj7打开", false, "t", "未替换：文中没有可替换的淘口令或链接，输出的是原文，请勿当作已转换发送"},
  };
  for (const auto& c : cases) {
    writeServiceSection(c.serviceGone ? gone : Text());
    open();
    services.writeControlText(Form::Main, "编辑框3", "demo-appkey");
    services.writeControlText(Form::Main, "编辑框4", "123456");
    services.writeControlText(Form::Main, "编辑框5", "mm_1_2_3");
    services.writeControlText(Form::Main, "编辑框6", c.tokenText);
    services.writeControlText(Form::Main, "编辑框13", "pt_key=AAJk; pt_pin=user");
    typeDeal(c.deal);
    services.writeControlText(Form::Main, "编辑框2", "earlier output");
    click("按钮1");
    EXPECT_EQ(box("编辑框2"), box("编辑框1")) << c.deal;
    EXPECT_EQ(box("编辑框8"), c.status) << c.deal;
    closeAndWait();
  }
}

TEST_F(ProgramWindowTest, TheLatestConversionWinsOverOneStillWaiting) {
  // Deal A goes to a slow JD converter; while it waits the user types deal B
  // and presses "转换→" again. A's late answer, good or bad, is never shown.
  using test::ScriptedServer;
  const std::string lateAnswer =
      test::httpResponse("HTTP/1.1 200 OK", "Content-Type: application/json\r\n",
                         "{\"content\":\"JD https://u.jd.com/stale\",\"errCode\":\"0\",\"message\":\"ok\"}");
  struct Case {
    const char* what;
    std::vector<std::string> answerToA;
  };
  const Case cases[] = {
      {"converted late", {ScriptedServer::sleep(500), ScriptedServer::send(lateAnswer)}},
      {"failed late", {ScriptedServer::sleep(500), ScriptedServer::reset()}},
  };
  for (const auto& c : cases) {
    ScriptedServer slowJd;
    ASSERT_TRUE(slowJd.route("/cps/zl", c.answerToA));
    writeServiceSection();
    platform::writeIniValue(settingsPath(), kServiceSection, "京粉转链", Text(slowJd.baseUrl()));
    open();
    services.writeControlText(Form::Main, "编辑框3", "demo-appkey");
    services.writeControlText(Form::Main, "编辑框4", "123456");
    services.writeControlText(Form::Main, "编辑框5", "mm_1_2_3");
    services.writeControlText(Form::Main, "编辑框13", "pt_key=AAJk; pt_pin=user");
    services.writeControlText(Form::Main, "编辑框2", "earlier output");
    typeDeal("京东 https://item.jd.com/1.html");
    Text statusWhileWaiting = "(not run)";
    Text outputWhileWaiting = "(not run)";
    Text outputOfB;
    Text statusOfB;
    // Runs inside A's wait, on the window's events.
    QTimer::singleShot(0, window, [&] {
      statusWhileWaiting = box("编辑框8");
      outputWhileWaiting = box("编辑框2");
      typeDeal("好价\n复制￥Ab3dEf5hIj7￥打开");
      click("按钮1");
      outputOfB = box("编辑框2");
      statusOfB = box("编辑框8");
    });
    click("按钮1");
    EXPECT_EQ(statusWhileWaiting, "转换中…") << c.what;
    EXPECT_EQ(outputWhileWaiting, "") << c.what << ": the previous result is not shown as this deal's";
    EXPECT_EQ(statusOfB, "转换完毕") << c.what;
    data::RegexMatcher converted;
    EXPECT_TRUE(converted.search("^好价\r\n复制￥\\w{11}￥打开$", outputOfB, {.multiline = false})) << outputOfB;
    EXPECT_NE(outputOfB, "好价\r\n复制￥Ab3dEf5hIj7￥打开");
    EXPECT_EQ(box("编辑框2"), outputOfB) << c.what << ": A's late result is dropped";
    EXPECT_EQ(box("编辑框8"), "转换完毕") << c.what;
    EXPECT_EQ(slowJd.requests().size(), 1u) << c.what << ": A reached the slow converter";
    closeAndWait();
  }
}

// Closed while "转换中…" shows: what is stored, and shown at the next start,
// is the status from before that conversion.
TEST_F(ProgramWindowTest, ClosedWhileConvertingTheStatusFromBeforeIsKept) {
  test::ScriptedServer stalled;
  ASSERT_TRUE(stalled.route("*", {test::ScriptedServer::hang()}));
  writeServiceSection(Text(stalled.baseUrl()));
  struct Case {
    const char* what;
    Text before;  // the status box when "转换→" is pressed
    bool twice;   // pressed again while the first waits
  };
  const Case cases[] = {
      {"an earlier outcome", "转换完毕", false},
      {"an empty box", "", false},
      {"pressed again while waiting", "转换失败：淘口令查询请求失败（无法连接服务器）", true},
  };
  for (const Case& c : cases) {
    open();
    services.writeControlText(Form::Main, "编辑框3", "demo-appkey");
    services.writeControlText(Form::Main, "编辑框4", "123456");
    services.writeControlText(Form::Main, "编辑框8", c.before);
    typeDeal("好价\n复制￥Ab3dEf5hIj7￥打开");
    Text statusWhileWaiting;
    QTimer::singleShot(0, window, [&] {
      if (c.twice) click("按钮1");
    });
    QTimer::singleShot(50, window, [&] {
      statusWhileWaiting = box("编辑框8");
      services.closeWindow(Form::Main);
    });
    click("按钮1");
    for (int i = 0; i < 100 && !window.isNull(); ++i) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window.isNull()) << c.what;
    EXPECT_EQ(statusWhileWaiting, "转换中…") << c.what;
    EXPECT_EQ(platform::IniFile::load(settingsPath()).value(kEditBoxSection, "编辑框8"), c.before) << c.what;

    open();
    EXPECT_EQ(box("编辑框8"), c.before) << c.what << ": shown at the next start";
    closeAndWait();
  }
}

TEST_F(ProgramWindowTest, EveryBoxComesBackAtTheNextStart) {
  writeServiceSection();
  open();
  struct Case {
    const char* box;
    Text typed;
    Text restored;
  };
  const Case cases[] = {
      {"编辑框1", "第一行\r\n第二行 \"引号\"", "第一行\r\n第二行 \"引号\""},
      {"编辑框2", "原文里有><br><标记", "原文里有\r\n标记"},
      {"编辑框13", "pt_key=abc; pt_pin=\"x\"", "pt_key=abc; pt_pin=\"x\""},
      {"编辑框10", "123456", "123456"},
      {"编辑框9", "/plug/【群消息】【123456】.txt", "/plug/【群消息】【123456】.txt"},
      {"编辑框6", "", "%e6%9c%ac%e7%be%a4%e4%b8%93%e9%a1%b9%e4%bc%98%e6%83%a0"},
      {"编辑框14", "", "2.1"},
      // Long values come back whole.
      {"编辑框3", Text(12000, 'k'), Text(12000, 'k')},
  };
  for (const auto& c : cases) services.writeControlText(Form::Main, c.box, c.typed);
  closeAndWait();
  ASSERT_TRUE(window.isNull());
  ASSERT_TRUE(platform::isRegularFile(settingsPath())) << "written into the data folder beside the executable";
  for (int n = 1; n <= 14; ++n) {
    EXPECT_TRUE(platform::IniFile::load(settingsPath()).value(kEditBoxSection, "编辑框" + platform::toText(n)))
        << "编辑框" << n;
  }

  open();
  for (const auto& c : cases) EXPECT_EQ(box(c.box), c.restored) << c.box;
}

}  // namespace
}  // namespace quellbo::app
