#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "convert/request_signing.h"
#include "net/http_read.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/child_process.h"
#include "tests/support/onebot_standin.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace quellbo {
namespace {

// A literal in these sources is GB18030; the program writes UTF-8.
std::string utf8(const Text& text) { return platform::toUtf8(text); }

// `quellbo relay` as a service manager starts it: no display, its standard
// error into a file.
pid_t startRelay(const test::TempDir& dir, const std::string& log, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {dir.file("quellbo"), "relay"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool waitFor(const std::function<bool()>& done, int limitMs = 15000) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

std::string groupMessage(int group, int user, int id, const std::string& text) {
  return R"({"post_type":"message","message_type":"group","sub_type":"normal","message_id":)" + std::to_string(id) +
         R"(,"group_id":)" + std::to_string(group) + R"(,"user_id":)" + std::to_string(user) +
         R"(,"message":[{"type":"text","data":{"text":")" + text + R"("}}]})";
}

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The program in a folder of its own with its bot module; its data folder
// holds the settings: the stand-in conversion service, a QQ group source
// and a QQ group target.
class RelayCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(bot.running());
    std::filesystem::copy_file(QUELLBO_EXECUTABLE, dir.file("quellbo"));
    std::filesystem::copy_file(QUELLBO_BOT_MODULE, dir.file("quellbo-bot.so"));
    ASSERT_TRUE(platform::createDirectories(dir.fileText("data")));
    platform::IniFile ini;
    ini.setValue(app::kServiceSection, "转链接口", Text(server.baseUrl()));
    ini.setValue(app::kServiceSection, "京粉转链", Text(server.baseUrl()));
    ini.setValue(app::kServiceSection, "更新服务器", "");
    ini.setValue(app::kEditBoxSection, "编辑框3", "demo-appkey");
    ini.setValue(app::kEditBoxSection, "编辑框4", "123456");
    ini.setValue(app::kEditBoxSection, "编辑框5", "mm_1_2_3");
    ini.setValue("转发", "OneBot地址", Text(bot.url()));
    ini.setValue("转发", "OneBot令牌", "secret");
    ini.setValue("转发", "采集群", "8888");
    ini.setValue("转发", "QQ群", "7777");
    ini.setValue("转发", "微信群", "发单群");
    ini.setValue("转发", "发送间隔", "0");
    // The stand-in bot serves its pictures on this machine.
    ini.setValue("转发", "图片允许内网", "是");
    ASSERT_TRUE(ini.save(dir.fileText("data/setsoft.ini")));
  }

  // The texts the bot was asked to post, in order, as the JSON it keeps.
  std::string posts() const { return bot.actionsJson(); }

  test::StandinServer server;
  test::OneBotStandin bot{{.token = "secret", .eventsFile = "", .dealEverySeconds = 0}};
  test::TempDir dir;
};

TEST_F(RelayCommandTest, RelaysConvertedStopsOnSignalsAndTheNextStartDeliversWhatWasLeft) {
  const std::string log = dir.file("relay.log");
  const pid_t relay = startRelay(dir, log);
  ASSERT_GT(relay, 0);
  ASSERT_TRUE(waitFor([&] { return bot.clients() == 1; })) << dir.read("relay.log");

  bot.push(groupMessage(8888, 111, 1, utf8("第一件￥Ab3dEf5hIj7￥")));
  ASSERT_TRUE(waitFor([&] { return posts().find(utf8("第一件")) != std::string::npos; })) << dir.read("relay.log");
  EXPECT_EQ(posts().find("Ab3dEf5hIj7"), std::string::npos) << "converted before it was posted\n" << posts();
  ASSERT_TRUE(waitFor([&] { return dir.read("relay.log").find(utf8("已发送")) != std::string::npos; }));
  {
    // One line per event: time, group, sender, first line, what happened.
    const std::string text = dir.read("relay.log");
    const auto sent = text.rfind('\n', text.find(utf8("已发送")));
    const std::string line = text.substr(sent + 1, text.find('\n', sent + 1) - sent - 1);
    EXPECT_NE(line.find(" | 8888 | 111 | " + utf8("第一件")), std::string::npos) << line;
    EXPECT_NE(line.find("QQ:7777"), std::string::npos) << line;
    // No desktop: the chat window is no target of this run.
    EXPECT_NE(text.find(utf8("本次运行没有桌面，跳过微信群目标：发单群")), std::string::npos) << text;
    EXPECT_EQ(text.find(utf8("没有可操作的桌面")), std::string::npos) << text;
  }

  // A second relay on the same database is refused.
  const std::string second = dir.file("second.log");
  const pid_t refused = startRelay(dir, second);
  ASSERT_GT(refused, 0);
  EXPECT_EQ(test::waitOrKill(refused, 15000), 2);
  EXPECT_NE(dir.read("second.log").find(utf8("另一个转发正在使用")), std::string::npos) << dir.read("second.log");

  // A post the bot never answers is under way when SIGTERM comes: the stop
  // waits 3 s for the answer, then ends all the same.
  bot.setAnswer(test::BotAnswer::Silent);
  bot.push(groupMessage(8888, 111, 2, utf8("第二件￥Ab3dEf5hIj7￥")));
  ASSERT_TRUE(waitFor([&] { return posts().find(utf8("第二件")) != std::string::npos; })) << dir.read("relay.log");
  kill(relay, SIGTERM);
  // The stop's limit is the behaviour here.
  EXPECT_EQ(test::waitOrKill(relay, 5000), 0) << dir.read("relay.log");

  // The next start delivers it.
  bot.setAnswer(test::BotAnswer::Ok);
  const pid_t again = startRelay(dir, log);
  ASSERT_GT(again, 0);
  ASSERT_TRUE(waitFor([&] { return count(posts(), utf8("第二件")) == 2; })) << posts() << dir.read("relay.log");
  ASSERT_TRUE(waitFor([&] { return dir.read("relay.log").find(utf8("已发送")) != std::string::npos; }));
  kill(again, SIGINT);
  EXPECT_EQ(test::waitOrKill(again, 5000), 0) << dir.read("relay.log");
  EXPECT_EQ(count(posts(), utf8("第一件")), 1) << "delivered once";

  // A relay killed outright leaves no lock behind.
  const auto started = [&] { return dir.read("relay.log").find(utf8("已开始转发")) != std::string::npos; };
  const pid_t killed = startRelay(dir, log);
  ASSERT_TRUE(waitFor(started)) << dir.read("relay.log");
  kill(killed, SIGKILL);
  test::waitOrKill(killed, 5000);
  const pid_t last = startRelay(dir, log);
  ASSERT_TRUE(waitFor(started)) << dir.read("relay.log");
  kill(last, SIGTERM);
  EXPECT_EQ(test::waitOrKill(last, 5000), 0) << dir.read("relay.log");
}

// The answer comes 1.5 s after the post, the stop a moment after the post:
// the relay waits for the answer, records the delivery and exits 0, and the
// next start has nothing to post again.
TEST_F(RelayCommandTest, AStopWhileAPostAwaitsItsAnswerWaitsForIt) {
  // The scheme in capitals, as some type it.
  const std::string address = "WS" + bot.url().substr(2);
  ASSERT_TRUE(platform::writeIniValue(dir.fileText("data/setsoft.ini"), "转发", "OneBot地址", Text(address)));
  const std::string log = dir.file("relay.log");
  const pid_t relay = startRelay(dir, log);
  ASSERT_GT(relay, 0);
  ASSERT_TRUE(waitFor([&] { return bot.clients() == 1; })) << dir.read("relay.log");

  bot.setAnswer(test::BotAnswer::Ok, 1500);
  bot.push(groupMessage(8888, 111, 4, utf8("第四件￥Ab3dEf5hIj7￥")));
  ASSERT_TRUE(waitFor([&] { return posts().find(utf8("第四件")) != std::string::npos; })) << dir.read("relay.log");
  kill(relay, SIGTERM);
  EXPECT_EQ(test::waitOrKill(relay, 10000), 0) << dir.read("relay.log");
  const std::string said = dir.read("relay.log");
  EXPECT_NE(said.find(utf8("等待机器人答复")), std::string::npos) << said;
  const auto sent = said.find(utf8("已发送（QQ:7777）"));
  EXPECT_NE(sent, std::string::npos) << said;
  EXPECT_LT(sent, said.find(utf8("已停止"))) << said;

  bot.setAnswer(test::BotAnswer::Ok);
  const pid_t again = startRelay(dir, log);
  ASSERT_TRUE(waitFor([&] { return bot.clients() == 1; })) << dir.read("relay.log");
  // A deal after it goes, and the one before it did not go again.
  bot.push(groupMessage(8888, 111, 5, utf8("第五件￥Ab3dEf5hIj7￥")));
  ASSERT_TRUE(waitFor([&] { return posts().find(utf8("第五件")) != std::string::npos; })) << dir.read("relay.log");
  kill(again, SIGTERM);
  EXPECT_EQ(test::waitOrKill(again, 10000), 0) << dir.read("relay.log");
  EXPECT_EQ(count(posts(), utf8("第四件")), 1) << posts();
}

// A stop signal that comes while the relay is still starting (here while it
// loads its bot module, held up by a pipe in the module's place) is kept
// until it runs, and then stops it cleanly, instead of ending it half started.
TEST_F(RelayCommandTest, AStopSignalWhileItStartsEndsItCleanly) {
  std::filesystem::remove(dir.file("quellbo-bot.so"));
  ASSERT_EQ(mkfifo(dir.file("quellbo-bot.so").c_str(), 0600), 0);
  const std::string log = dir.file("relay.log");
  const pid_t relay = startRelay(dir, log);
  ASSERT_GT(relay, 0);
  // The writer's end opens only once the relay has the pipe open to load it.
  int pipe = -1;
  ASSERT_TRUE(waitFor([&] {
    pipe = open(dir.file("quellbo-bot.so").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return pipe >= 0;
  })) << dir.read("relay.log");
  kill(relay, SIGTERM);
  // The load goes on once the pipe gives it something that is no library.
  ASSERT_EQ(write(pipe, "not a library", 13), 13);
  close(pipe);
  EXPECT_EQ(test::waitOrKill(relay, 10000), 0) << dir.read("relay.log");
  const std::string said = dir.read("relay.log");
  EXPECT_NE(said.find(utf8("已停止")), std::string::npos) << said;
}

TEST_F(RelayCommandTest, AStopDuringAStalledConversionEndsInTimeAndTheDealWaits) {
  // A service that takes the connection and never answers.
  const int stalled = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(stalled, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(stalled, 8), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(stalled, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const Text settings = dir.fileText("data/setsoft.ini");
  const Text working = Text(server.baseUrl());
  ASSERT_TRUE(platform::writeIniValue(settings, app::kServiceSection, "转链接口",
                                      "http://127.0.0.1:" + platform::toText(ntohs(address.sin_port))));

  const std::string log = dir.file("relay.log");
  const pid_t relay = startRelay(dir, log);
  ASSERT_TRUE(waitFor([&] { return bot.clients() == 1; })) << dir.read("relay.log");
  bot.push(groupMessage(8888, 111, 3, utf8("第三件￥Ab3dEf5hIj7￥")));
  ASSERT_TRUE(waitFor([&] { return dir.read("relay.log").find(utf8("第三件")) != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the request
  kill(relay, SIGTERM);
  EXPECT_EQ(test::waitOrKill(relay, 5000), 0) << dir.read("relay.log");
  close(stalled);
  EXPECT_EQ(posts().find(utf8("第三件")), std::string::npos);

  ASSERT_TRUE(platform::writeIniValue(settings, app::kServiceSection, "转链接口", working));
  const pid_t again = startRelay(dir, log);
  ASSERT_TRUE(waitFor([&] { return posts().find(utf8("第三件")) != std::string::npos; })) << dir.read("relay.log");
  EXPECT_EQ(posts().find("Ab3dEf5hIj7"), std::string::npos) << "converted, never posted unconverted\n" << posts();
  kill(again, SIGTERM);
  EXPECT_EQ(test::waitOrKill(again, 5000), 0) << dir.read("relay.log");
}

TEST_F(RelayCommandTest, SettingsThatCannotWorkGiveOneLineAndStatusTwo) {
  struct Case {
    const char* name;
    bool folder;      // a folder where the file should be
    Text botAddress;  // of section 转发; "" for none
    Text says;
  };
  const Case cases[] = {
      {"no source", false, "", "没有配置来源"},
      {"malformed bot address", false, "127.0.0.1:3001", "OneBot 地址不对"},
      {"unreadable file", true, "", "读不到设置文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("case.ini");
    std::filesystem::remove_all(file);
    if (c.folder) {
      std::filesystem::create_directory(file);
    } else {
      platform::IniFile ini;
      ini.setValue(app::kServiceSection, "更新服务器", "");
      ini.setValue("转发", "QQ群", "7777");
      if (!c.botAddress.empty()) ini.setValue("转发", "OneBot地址", c.botAddress);
      ASSERT_TRUE(ini.save(dir.fileText("case.ini")));
    }
    const std::string log = dir.file("case.log");
    const pid_t relay = startRelay(dir, log, {"--settings", file});
    ASSERT_GT(relay, 0);
    EXPECT_EQ(test::waitOrKill(relay, 15000), 2);
    const std::string said = dir.read("case.log");
    EXPECT_NE(said.find(utf8(c.says)), std::string::npos) << said;
    EXPECT_EQ(bot.clients(), 0);
  }
}

TEST_F(RelayCommandTest, ADealsPicturesReachTheQqGroupAlsoWhenItWasUnavailableUntilTheirAddressExpired) {
  bot.setAnswer(test::BotAnswer::Failed);
  const std::string log = dir.file("relay.log");
  pid_t relay = startRelay(dir, log);
  ASSERT_GT(relay, 0);
  // Ended whatever fails below; 0 once it has stopped.
  const std::unique_ptr<pid_t, void (*)(pid_t*)> running(&relay, [](pid_t* pid) {
    if (*pid > 0 && kill(*pid, SIGKILL) == 0) test::waitOrKill(*pid, 5000);
  });
  ASSERT_TRUE(waitFor([&] { return bot.clients() == 1; })) << dir.read("relay.log");

  // In the string form, as some bots send it: the addresses' & escaped.
  ASSERT_EQ(bot.pushDeal({.text = utf8("好物￥Ab3dEf5hIj7￥"),
                          .pictures = {"product.jpg", "once.png", "missing.jpg"},
                          .form = test::MessageForm::CqString,
                          .group = 8888,
                          .user = 111}),
            1);
  // Refused by the group, after the pictures were fetched.
  ASSERT_TRUE(waitFor([&] { return posts().find(utf8("好物")) != std::string::npos; })) << dir.read("relay.log");
  EXPECT_EQ(bot.pictureFetches("once.png"), 1);
  EXPECT_EQ(net::httpGet(Text(bot.pictureUrl("once.png"))).status, 403) << "the address has expired";

  bot.setAnswer(test::BotAnswer::Ok);
  const auto delivered = [&] { return dir.read("relay.log").find(utf8("已发送")) != std::string::npos; };
  ASSERT_TRUE(waitFor(delivered, 30000)) << dir.read("relay.log");
  kill(relay, SIGTERM);
  EXPECT_EQ(test::waitOrKill(relay, 5000), 0) << dir.read("relay.log");
  relay = 0;

  const auto actions = nlohmann::json::parse(posts());
  ASSERT_FALSE(actions.empty());
  const nlohmann::json& message = actions.back()["params"]["message"];
  ASSERT_EQ(message.size(), 3u) << message.dump();
  for (std::size_t i = 0; i < 2; ++i) {
    const auto encoded = convert::base64Encoded(bot.pictureBytes(i == 0 ? "product.jpg" : "once.png"));
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(message[i], (nlohmann::json{{"type", "image"}, {"data", {{"file", "base64://" + *encoded}}}}))
        << "picture " << i + 1;
  }
  const std::string text = message[2]["data"]["text"];
  EXPECT_EQ(text.rfind(utf8("好物"), 0), 0u) << text;
  EXPECT_EQ(text.find("Ab3dEf5hIj7"), std::string::npos) << "converted: " << text;
  EXPECT_NE(dir.read("relay.log").find(utf8("图片未取到：第3张，HTTP 404；不带此图发出")), std::string::npos)
      << dir.read("relay.log");
  EXPECT_EQ(bot.pictureFetches("once.png"), 2) << "fetched once by the relay";
}

}  // namespace
}  // namespace quellbo
