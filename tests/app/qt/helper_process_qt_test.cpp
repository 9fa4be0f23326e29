#include "app/qt/helper_process_qt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/main_window.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_dir.h"

namespace quellbo::platform {
namespace {

bool spinUntil(const std::function<bool()>& done, int limitMs = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Real helper programs, played by shell scripts.
class HelperProcessQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::startQtApplication(test::QtDisplay::Offscreen));
    installServices(&m_services);
    m_services.setWindowFactory(Form::Main, [] { return new app::MainWindow(app::MainWindow::Events{}); });
    m_services.openWindow(Form::Main, false);
    m_main = m_services.window(Form::Main);
    ASSERT_NE(m_main, nullptr);
  }
  void TearDown() override {
    delete m_services.window(Form::Main);
    installServices(nullptr);
  }

  Text script(const std::string& body) {
    const std::string path = m_dir.file("helper.sh");
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  HelperEvents recording() {
    return {.line = [this](const std::string& line) { m_lines.push_back(line); },
            .finished =
                [this] {
                  m_finished = true;
                  m_ownerEnabledAtEnd = m_main->isEnabled();
                }};
  }

  test::TempDir m_dir;
  QtServices m_services;
  FormWindow* m_main = nullptr;
  std::vector<std::string> m_lines;
  bool m_finished = false;
  bool m_ownerEnabledAtEnd = false;
};

TEST_F(HelperProcessQtTest, LinesArriveWholeAndTheOwnerIsDisabledUntilTheHelperEnds) {
  QtHelperProcess helper(m_services);
  // Its arguments, the owner's window id among them; a CR LF line; a line
  // written in two pieces; a line over the limit, dropped whole; a last line
  // without its line break, which may be cut short and is dropped.
  const Text program = script(
      "printf '%s|' \"$@\"; echo\n"
      "printf 'crlf\\r\\n'\n"
      "printf 'two '; sleep 0.2; echo 'pieces'\n"
      "head -c " +
      std::to_string(kMaxHelperLine + 10) +
      " /dev/zero | tr '\\0' x; echo\n"
      "echo after\n"
      "sleep 0.3\n"
      "printf 'unfinished'");

  ASSERT_EQ(helper.start({.program = program, .arguments = {"--website", "http://127.0.0.1:1"}}, recording()),
            HelperStart::Started);
  EXPECT_TRUE(helper.isRunning());
  EXPECT_FALSE(m_main->isEnabled());

  ASSERT_TRUE(spinUntil([this] { return m_finished; }));
  const std::string id = std::to_string(m_main->winId());
  EXPECT_EQ(m_lines, (std::vector<std::string>{"--website|http://127.0.0.1:1|--transient-for|" + id + "|", "crlf",
                                               "two pieces", "after"}));
  EXPECT_TRUE(m_ownerEnabledAtEnd);
  EXPECT_FALSE(helper.isRunning());
}

TEST_F(HelperProcessQtTest, AHelperThatCrashesFreesTheOwnerAndCanBeStartedAgain) {
  QtHelperProcess helper(m_services);
  const Text program = script("echo first; kill -SEGV $$");
  ASSERT_EQ(helper.start({.program = program}, recording()), HelperStart::Started);
  ASSERT_TRUE(spinUntil([this] { return m_finished; }));
  EXPECT_EQ(m_lines, std::vector<std::string>{"first"});
  EXPECT_TRUE(m_main->isEnabled());

  m_finished = false;
  ASSERT_EQ(helper.start({.program = program}, recording()), HelperStart::Started);
  EXPECT_TRUE(spinUntil([this] { return m_finished; }));
}

TEST_F(HelperProcessQtTest, AMissingOrUnstartableHelperLeavesTheOwnerEnabled) {
  const std::string notExecutable = m_dir.file("plain.txt");
  std::ofstream(notExecutable) << "not a program\n";
  const struct {
    Text program;
    HelperStart outcome;
  } cases[] = {
      {m_dir.file("missing"), HelperStart::Missing},
      {m_dir.path(), HelperStart::Missing},
      {notExecutable, HelperStart::Failed},
  };
  for (const auto& c : cases) {
    QtHelperProcess helper(m_services);
    EXPECT_EQ(helper.start({.program = c.program}, recording()), c.outcome) << c.program;
    EXPECT_FALSE(helper.isRunning());
    EXPECT_TRUE(m_main->isEnabled());
  }
}

TEST_F(HelperProcessQtTest, OneHelperAtATimeAndItEndsWithUs) {
  const std::string pidFile = m_dir.file("pid");
  pid_t pid = 0;
  {
    QtHelperProcess helper(m_services);
    const Text program = script("echo $$ > " + pidFile + "; exec sleep 60");
    ASSERT_EQ(helper.start({.program = program}, recording()), HelperStart::Started);
    EXPECT_EQ(helper.start({.program = program}, recording()), HelperStart::Failed);
    ASSERT_TRUE(spinUntil([&] { return std::ifstream(pidFile) >> pid && pid > 0; }));
    EXPECT_EQ(kill(pid, 0), 0);
  }
  EXPECT_NE(kill(pid, 0), 0) << "the helper is gone with the object that started it";
  EXPECT_FALSE(m_finished) << "and nothing of it reaches a program that is ending";
}

}  // namespace
}  // namespace quellbo::platform
