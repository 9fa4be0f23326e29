#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_file.h"
#include "tests/support/child_process.h"
#include "tests/support/onebot_standin.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace quellbo {
namespace {

// Starts program with the environment given on top of ours; its output goes
// to log.
pid_t start(const std::string& program, const std::vector<std::string>& extraEnv, const std::string& log) {
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
    env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The program's folder: both executables and the bot module, as `make build`
// leaves them.
void copyProgram(const test::TempDir& dir) {
  std::filesystem::copy_file(QUELLBO_EXECUTABLE, dir.file("quellbo"));
  std::filesystem::copy_file(QUELLBO_BROWSER_EXECUTABLE, dir.file("quellbo-browser"));
  std::filesystem::copy_file(QUELLBO_BOT_MODULE, dir.file("quellbo-bot.so"));
}

std::string mappedFiles(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

// Running, not just a zombie nobody has reaped yet.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

class ProgramTest : public ::testing::TestWithParam<const char*> {};

// The executable alone in an empty folder, under a locale that is not UTF-8
// as under one that is: the window opens with its title and, closed through
// the window manager, the program ends with status 0.
TEST_P(ProgramTest, RunsAloneAndEndsCleanlyWhenItsWindowIsClosed) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under tools/with-xvfb.sh";
  test::TempDir dir;
  copyProgram(dir);
  const std::string program = dir.file("quellbo");
  const std::string log = dir.file("output.txt");

  const pid_t pid = start(program, {std::string("LC_ALL=") + GetParam(), "XDG_RUNTIME_DIR=" + dir.path()}, log);
  ASSERT_GT(pid, 0);
  const std::string id = test::waitForWindow("--pid " + std::to_string(pid) + " --name Quellbo");
  ASSERT_FALSE(id.empty()) << "no window appeared\n" << dir.read("output.txt");
  // UTF-8 of "Quellbo转链工具", as the window manager reads the title.
  EXPECT_EQ(test::capture("xprop -id " + id + " _NET_WM_NAME"),
            "_NET_WM_NAME(UTF8_STRING) = \"Quellbo\xE8\xBD\xAC\xE9\x93\xBE\xE5\xB7\xA5\xE5\x85\xB7\"");

  test::capture("xdotool windowactivate --sync " + id + " key --clearmodifiers alt+F4");
  EXPECT_EQ(test::waitOrKill(pid, 15000), 0) << dir.read("output.txt");
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgramTest, ::testing::Values("C", "C.UTF-8"));

// "注册api/获取appkey/获取sid" starts the assistant of the program's own
// folder, and the assistant does not outlive the program, however it ends.
TEST(ProgramFolderTest, StartsTheAssistantBesideItAndTakesItAlongWhenItEnds) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under tools/with-xvfb.sh";
  test::TempDir dir;
  copyProgram(dir);
  // Nothing leaves this machine: no update check, the web site refuses.
  std::filesystem::create_directory(dir.file("data"));
  const Text settings = dir.fileText("data/setsoft.ini");
  ASSERT_TRUE(platform::writeIniValue(settings, "服务", "更新服务器", ""));
  ASSERT_TRUE(platform::writeIniValue(settings, "服务", "网站", "http://127.0.0.1:1"));
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir.path(), "XDG_DATA_HOME=" + dir.file("xdg-data"),
                                        "XDG_CACHE_HOME=" + dir.file("xdg-cache")};
  const pid_t pid = start(dir.file("quellbo"), env, dir.file("output.txt"));
  ASSERT_GT(pid, 0);
  const std::string main = test::waitForWindow("--pid " + std::to_string(pid) + " --name Quellbo");
  ASSERT_FALSE(main.empty()) << dir.read("output.txt");

  // The button's middle: 分组框2 at 568,16, 按钮3 at 280,40 in it, 176x32.
  test::capture("xdotool mousemove --window " + main + " 936 72 click 1");
  const std::string assistant = test::waitForWindow("--classname quellbo-browser");
  ASSERT_FALSE(assistant.empty()) << dir.read("output.txt");
  const pid_t helper = std::stoi(test::capture("xdotool getwindowpid " + assistant));
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(helper) + "/exe"), dir.file("quellbo-browser"));

  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  for (int i = 0; i < 500 && alive(helper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(alive(helper)) << "the assistant went with the program";
}

// The relay's bot connection comes from the module in the program's own
// folder, loaded when "开始发单" first connects: until then the window's
// process maps neither Qt Network nor Qt WebSockets.
TEST(ProgramFolderTest, LoadsTheBotModuleBesideItWhenTheRelayStarts) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under tools/with-xvfb.sh";
  const test::OneBotStandin bot{{.token = "secret", .eventsFile = "", .dealEverySeconds = 0}};
  ASSERT_TRUE(bot.running());
  test::TempDir dir;
  copyProgram(dir);
  std::filesystem::create_directory(dir.file("data"));
  const Text settings = dir.fileText("data/setsoft.ini");
  ASSERT_TRUE(platform::writeIniValue(settings, "服务", "更新服务器", ""));
  ASSERT_TRUE(platform::writeIniValue(settings, "转发", "OneBot地址", Text(bot.url())));
  ASSERT_TRUE(platform::writeIniValue(settings, "转发", "OneBot令牌", "secret"));
  const pid_t pid = start(dir.file("quellbo"), {"XDG_RUNTIME_DIR=" + dir.path()}, dir.file("output.txt"));
  ASSERT_GT(pid, 0);
  const std::string main = test::waitForWindow("--pid " + std::to_string(pid) + " --name Quellbo");
  ASSERT_FALSE(main.empty()) << dir.read("output.txt");
  for (const char* library : {"libQt6WebSockets", "libQt6Network", "quellbo-bot.so"}) {
    EXPECT_EQ(mappedFiles(pid).find(library), std::string::npos) << library;
  }

  // 开始发单's middle: 分组框3 at 8,368, 按钮5 at 600,16 in it, 80x32.
  test::capture("xdotool mousemove --window " + main + " 648 400 click 1");
  for (int i = 0; i < 500 && bot.clients() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(bot.clients(), 1) << dir.read("output.txt");
  EXPECT_NE(mappedFiles(pid).find(dir.file("quellbo-bot.so")), std::string::npos);

  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The update check asks the server from a child of the program, so the
// window's process never maps the HTTP client; a newer edition still brings
// the message over the window and, once it is answered, the close.
TEST(ProgramUpdateTest, ANewerEditionIsFoundByAChildAndTheWindowLoadsNoHttpClient) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under tools/with-xvfb.sh";
  test::StandinServer server;
  ASSERT_TRUE(server.running());
  // An address that is no web page is not opened: no browser starts here.
  server.setUpdateDocument(R"({"edition":"9","address":"file:///nothing"})");
  test::TempDir dir;
  copyProgram(dir);
  std::filesystem::create_directory(dir.file("data"));
  const Text settings = dir.fileText("data/setsoft.ini");
  ASSERT_TRUE(platform::writeIniValue(settings, "服务", "更新服务器", Text(server.baseUrl())));
  const pid_t pid = start(dir.file("quellbo"), {"XDG_RUNTIME_DIR=" + dir.path()}, dir.file("output.txt"));
  ASSERT_GT(pid, 0);
  const std::string main = test::waitForWindow("--pid " + std::to_string(pid) + " --name Quellbo");
  ASSERT_FALSE(main.empty()) << dir.read("output.txt");

  // The message box: the program's other window, titled "信息：" (UTF-8 for
  // the window manager). xdotool's name search also matches the main window
  // here, so the title is read back.
  const std::string title = "_NET_WM_NAME(UTF8_STRING) = \"\xE4\xBF\xA1\xE6\x81\xAF\xEF\xBC\x9A\"";
  std::string message;
  for (int i = 0; i < 150 && (message.empty() || message == main); ++i) {
    message = test::waitForWindow("--pid " + std::to_string(pid));
    if (message == main) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(message, main) << "no message\n" << dir.read("output.txt");
  EXPECT_EQ(test::capture("xprop -id " + message + " _NET_WM_NAME"), title);
  EXPECT_EQ(mappedFiles(pid).find("libcurl"), std::string::npos);

  test::capture("xdotool windowactivate --sync " + message + " key --clearmodifiers Return");
  EXPECT_EQ(test::waitOrKill(pid, 15000), 0) << "closed for the update\n" << dir.read("output.txt");
}

}  // namespace
}  // namespace quellbo
