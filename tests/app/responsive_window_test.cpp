#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/settings_file.h"
#include "platform/ini_file.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

// Last: Xlib defines macros such as None that other headers use as names.
#include "tests/support/window_ping.h"

namespace quellbo {
namespace {

using Clock = std::chrono::steady_clock;

// Asks the window whether its program still handles events, as a window
// manager does, and tells whether the answer came within limitMs.
bool answersPing(Window window, int limitMs) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const test::WindowPing ping(display);
  ping.send(window);
  bool answered = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  while (!answered && Clock::now() < deadline) {
    while (!answered && XPending(display) > 0) {
      XEvent reply{};
      XNextEvent(display, &reply);
      answered = ping.isAnswer(reply, window);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(display);
  return answered;
}

// The program against a conversion service that takes the request and never
// answers: its window keeps answering the window manager, and closing it
// ends the program at once instead of when the request gives up.
TEST(ResponsiveWindowTest, AStalledServiceNeitherFreezesTheWindowNorHoldsItsClose) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under tools/with-xvfb.sh";
  test::ScriptedServer server;
  ASSERT_TRUE(server.route("*", {test::ScriptedServer::hang()}));
  test::TempDir dir;
  const std::string program = dir.file("quellbo");
  std::filesystem::copy_file(QUELLBO_EXECUTABLE, program);
  std::filesystem::create_directory(dir.file("data"));
  const Text settings = dir.fileText("data/setsoft.ini");
  platform::writeIniValue(settings, "服务", "转链接口", Text(server.baseUrl()));
  platform::writeIniValue(settings, "服务", "更新服务器", "");
  platform::writeIniValue(settings, app::kEditBoxSection, "编辑框1", "好物￥Ab3dEf5hIj7￥快抢");
  // The service road runs only with an appkey.
  platform::writeIniValue(settings, app::kEditBoxSection, "编辑框3", "demo-appkey");

  test::ChildProcess quellbo({program});
  ASSERT_TRUE(quellbo.started());
  const std::string id = test::waitForWindow("--pid " + std::to_string(quellbo.pid()) + " --name Quellbo");
  ASSERT_FALSE(id.empty()) << "no window appeared";
  const auto window = static_cast<Window>(std::stoul(id));
  ASSERT_TRUE(answersPing(window, 5000)) << "the window answers before any request";

  // "转换→" stands at 240,48 and is 80 by 40.
  test::capture("xdotool windowactivate --sync " + id + " mousemove --window " + id + " 280 68 click 1");
  for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.requests().size(), 1u) << "the first request is out and waits for its answer";

  for (int i = 0; i < 3; ++i) {
    // A frozen window answers no ping until the request gives up after 30 s;
    // a second leaves room for a loaded machine.
    EXPECT_TRUE(answersPing(window, 1000)) << "ping " << i << " during the stalled request";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  test::capture("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4");
  const auto closedAt = Clock::now();
  EXPECT_EQ(quellbo.waitForExit(10000), 0);
  EXPECT_LT(Clock::now() - closedAt, std::chrono::seconds(1)) << "the close waits for nothing";
  EXPECT_EQ(server.requests().size(), 1u) << "the abandoned conversion made no further call";
}

}  // namespace
}  // namespace quellbo
