// The main window and the assistant program together: the real quellbo-browser
// started beside this test, driven through the X display as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "app/helpers.h"
#include "app/qt/helper_process_qt.h"
#include "app/qt/main_window.h"
#include "app/remote_addresses.h"
#include "platform/encodings.h"
#include "platform/ini_file.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_application.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::assist {
namespace {

using platform::Form;

// The engine's first start on a busy machine takes a few seconds.
constexpr int kLimitMs = 30000;

bool spinUntil(const std::function<bool()>& done, int limitMs = kLimitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Visible windows of the assistant program, one id a line; with a title, only
// those whose title contains it.
std::string assistantWindows(const Text& title = "") {
  const std::string all = test::capture("xdotool search --onlyvisible --classname quellbo-browser 2>/dev/null");
  if (title.empty()) return all;
  std::string matching;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = std::min(all.find('\n', start), all.size());
    const std::string id = all.substr(start, end - start);
    start = end + 1;
    if (test::capture("xprop -id " + id + " _NET_WM_NAME").find(platform::toUtf8(title)) == std::string::npos) continue;
    matching += (matching.empty() ? "" : "\n") + id;
  }
  return matching;
}

std::string lastLine(const std::string& lines) { return lines.substr(lines.rfind('\n') + 1); }

class AssistantProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::startQtApplication(test::QtDisplay::X11)) << "needs an X display: run under tools/with-xvfb.sh";
    ASSERT_TRUE(m_server.running());
    // The engine keeps its profile below these; the assistant inherits them.
    setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", m_dir.file("cache").c_str(), 1);
    const Text settings = m_dir.fileText("setsoft.ini");
    ASSERT_TRUE(platform::writeIniValue(settings, app::kServiceSection, "网站", m_server.baseUrl()));
    app::loadRemoteAddresses(settings);

    platform::installServices(&m_services);
    app::installHelperProcess(&m_helper, app::Helper::Assistant);
    m_services.setWindowFactory(Form::Main, [] { return new app::MainWindow(app::MainWindow::Events{}); });
    m_services.openWindow(Form::Main, false);
    m_main = m_services.window(Form::Main);
    ASSERT_NE(m_main, nullptr);
  }

  void TearDown() override {
    delete m_services.window(Form::Main);
    app::installHelperProcess(nullptr, app::Helper::Assistant);
    platform::installServices(nullptr);
  }

  // Waits for a window of the assistant that was not there before.
  std::string waitForNewWindow(const Text& title, const std::string& before = "") {
    std::string found;
    spinUntil([&] {
      found = lastLine(assistantWindows(title));
      return !found.empty() && found != before;
    });
    return found;
  }

  bool serverSaw(const char* path) const {
    return m_server.requestsJson().find(std::string("\"path\":\"") + path + "\"") != std::string::npos;
  }

  test::TempDir m_dir;
  test::StandinServer m_server;
  platform::QtServices m_services;
  platform::QtHelperProcess m_helper{m_services};
  platform::FormWindow* m_main = nullptr;
};

TEST_F(AssistantProgramTest, AValueConfirmedInTheAssistantReachesTheMainWindow) {
  m_services.writeControlText(Form::Main, "编辑框3", "old key");
  m_main->findChild<QPushButton*>(platform::toQString("按钮3"))->click();
  EXPECT_FALSE(m_main->isEnabled()) << "the main window takes no input while the assistant runs";

  // Its window stays above the main window (the browser may make Qt replace
  // the first native window, so the one that lasts is looked at).
  const std::string owner =
      "WM_TRANSIENT_FOR(WINDOW): window id # " + test::capture("printf 0x%x " + std::to_string(m_main->winId()));
  std::string assistant;
  EXPECT_TRUE(spinUntil([&] {
    assistant = lastLine(assistantWindows());
    return !assistant.empty() && test::capture("xprop -id " + assistant + " WM_TRANSIENT_FOR 2>/dev/null") == owner;
  })) << "the assistant's window did not show above the main window";
  ASSERT_FALSE(assistant.empty());
  ASSERT_TRUE(spinUntil([this] { return serverSaw("/user/user_register.html"); }));

  // "获取appkey", then OK in the prompt; the value is copied during the wait.
  test::capture("xdotool mousemove --window " + assistant + " 140 16 click 1");
  const std::string prompt = waitForNewWindow("信息");
  ASSERT_FALSE(prompt.empty()) << "no prompt";
  test::capture("xdotool windowfocus --sync " + prompt + " key --clearmodifiers Return");
  QGuiApplication::clipboard()->setText(QStringLiteral("demo-appkey-0001"));

  // Cancel in the confirmation takes the value at once.
  const std::string confirmation = waitForNewWindow("信息", prompt);
  ASSERT_FALSE(confirmation.empty()) << "no confirmation";
  test::capture("xdotool windowfocus --sync " + confirmation + " key --clearmodifiers Escape");
  EXPECT_TRUE(spinUntil([this] { return m_services.readControlText(Form::Main, "编辑框3") == "demo-appkey-0001"; }))
      << m_services.readControlText(Form::Main, "编辑框3");
  EXPECT_TRUE(serverSaw("/user/open/open_appkey.aspx"));
  EXPECT_FALSE(m_main->isEnabled());

  // Closing the assistant gives the main window back.
  test::capture("xdotool windowactivate --sync " + assistant + " key --clearmodifiers alt+F4");
  EXPECT_TRUE(spinUntil([this] { return m_main->isEnabled() && !m_helper.isRunning(); }));
  EXPECT_TRUE(assistantWindows().empty());
}

}  // namespace
}  // namespace quellbo::assist
