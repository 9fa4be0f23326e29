#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/conversion_action.h"
#include "app/handlers.h"
#include "app/qt/main_window.h"
#include "app/qt/services_qt.h"
#include "app/relay_control.h"
#include "app/relay_settings.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "platform/encodings.h"
#include "platform/ini_file.h"
#include "platform/wait.h"
#include "relay/chat/chat_delivery.h"
#include "relay/chat/chat_window_target.h"
#include "relay/relay_engine.h"
#include "relay/relay_run.h"
#include "tests/support/child_process.h"
#include "tests/support/onebot_standin.h"
#include "tests/support/qt_application.h"
#include "tests/support/standin_server.h"
#include "tests/support/temp_dir.h"

namespace quellbo::relay {
namespace {

using platform::Form;

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The texts the chat window sent, as Text, in order.
std::vector<Text> sentTexts(const std::string& logPath) {
  std::ifstream log(logPath);
  std::vector<Text> texts;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("sent ", 0) == 0) texts.push_back(platform::fromUtf8(fromHex(line.substr(5))));
  }
  return texts;
}

bool logHas(const std::string& logPath, const std::string& prefix) {
  std::ifstream log(logPath);
  for (std::string line; std::getline(log, line);) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The chat window's log lines that start with one of prefixes, in order.
std::vector<std::string> logLines(const std::string& logPath, const std::vector<std::string>& prefixes) {
  std::ifstream log(logPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    for (const std::string& prefix : prefixes) {
      if (line.rfind(prefix, 0) == 0) {
        lines.push_back(line);
        break;
      }
    }
  }
  return lines;
}

// Starts the stand-in chat window titled title, logging to logPath, and waits
// until it shows; args follow "chat".
std::unique_ptr<test::ChildProcess> startChatWindow(const Text& title, const std::string& logPath,
                                                    const std::vector<std::string>& args = {}) {
  std::vector<std::string> command = {"/usr/bin/python3", QUELLBO_SOURCE_DIR "/tests/relay/chat/tk_chat_window.py",
                                      platform::toUtf8(title), logPath, "chat"};
  command.insert(command.end(), args.begin(), args.end());
  auto chat = std::make_unique<test::ChildProcess>(command);
  for (int i = 0; i < 200 && !logHas(logPath, "ready"); ++i) platform::waitMs(50);
  return chat;
}

QImage pixelsOf(const QByteArray& file) { return QImage::fromData(file).convertToFormat(QImage::Format_ARGB32); }

QByteArray readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// A product photo's worth of pixels, as a PNG of some 300 KB: Tk reads no
// more than 400,000 bytes of a selection.
QByteArray photo(const char* format) {
  QImage image(400, 300, QImage::Format_RGB32);
  std::uint32_t seed = 12345;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      image.setPixel(x, y, qRgb(x % 256, y % 256, static_cast<int>(seed >> 24)));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A deal with two pictures posted to a chat window of another toolkit: the
// window takes each as image/png with the picture's pixels, then the text,
// then one Return sends them.
TEST(RelayDesktopTest, ADealsPicturesArePastedBeforeItsText) {
  ASSERT_TRUE(test::startQtApplication(test::QtDisplay::X11)) << "needs an X display: run under tools/with-xvfb.sh";
  platform::QtServices services;
  platform::installServices(&services);
  test::TempDir dir;
  const Text group = "发单测试群";
  const std::string chatLog = dir.file("chat.log");
  const auto chat = startChatWindow(group, chatLog);
  ASSERT_TRUE(logHas(chatLog, "ready"));

  const QByteArray png = photo("PNG");
  const QByteArray jpeg = photo("JPEG");
  ASSERT_LT(png.size(), 400000);
  const Text text = "好物￥Ab3dEf5hIj7￥";
  ChatWindowTarget target([&services] { return services.desktop(); }, services, group);
  std::vector<Delivery> deliveries;
  target.post({.text = text, .pictures = {{png.toStdString()}, {jpeg.toStdString()}}},
              [&deliveries](Delivery d) { deliveries.push_back(d); });
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].status, DeliveryStatus::Delivered) << platform::toUtf8(deliveries[0].detail);
  for (int i = 0; i < 200 && sentTexts(chatLog).empty(); ++i) platform::waitMs(50);

  const std::vector<std::string> lines =
      logLines(chatLog, {"image ", "paste text", "refused", "press Return", "sent "});
  const std::vector<std::string> expected = {
      "image " + chatLog + ".1.png", "image " + chatLog + ".2.png", "paste text", "press Return",
      "sent " + QByteArray::fromStdString(platform::toUtf8(text)).toHex().toStdString()};
  EXPECT_EQ(lines, expected);
  const QImage first = pixelsOf(readAll(chatLog + ".1.png"));
  const QImage second = pixelsOf(readAll(chatLog + ".2.png"));
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_TRUE(first == pixelsOf(png)) << "the PNG's pixels";
  EXPECT_TRUE(second == pixelsOf(jpeg)) << "the JPEG's pixels, as its decoder gives them";
  EXPECT_EQ(services.getClipboardText(), "");
  platform::installServices(nullptr);
}

// A chat window that takes text but never fetches a picture: the post stops
// at the picture, with no text pasted and no Return.
TEST(RelayDesktopTest, APictureTheWindowNeverFetchedStopsThePost) {
  ASSERT_TRUE(test::startQtApplication(test::QtDisplay::X11)) << "needs an X display: run under tools/with-xvfb.sh";
  platform::QtServices services;
  platform::installServices(&services);
  test::TempDir dir;
  const Text group = "发单测试群";
  const std::string chatLog = dir.file("chat.log");
  const auto chat = startChatWindow(group, chatLog, {"0", "noimages"});
  ASSERT_TRUE(logHas(chatLog, "ready"));

  EXPECT_EQ(deliverToChat(services.desktop(), services, "好物￥Ab3dEf5hIj7￥", group, {{photo("PNG").toStdString()}}),
            ChatDeliveryResult::PasteNotFetched);
  platform::waitMs(500);  // anything sent after all would have arrived
  EXPECT_EQ(logLines(chatLog, {"image ", "paste text", "refused", "press Return", "sent "}),
            std::vector<std::string>{"refused image"});
  EXPECT_EQ(services.getClipboardText(), "");
  platform::installServices(nullptr);
}

// The relay in the real program against a real chat window of another
// toolkit, while another process records new deals into the record file.
TEST(RelayDesktopTest, EveryRecordedDealReachesTheChatWindowInOrder) {
  ASSERT_TRUE(test::startQtApplication(test::QtDisplay::X11)) << "needs an X display: run under tools/with-xvfb.sh";
  test::StandinServer server;
  ASSERT_TRUE(server.running());
  test::TempDir dir;
  platform::writeIniValue(dir.fileText("setsoft.ini"), app::kServiceSection, "转链接口", Text(server.baseUrl()));
  app::loadRemoteAddresses(dir.fileText("setsoft.ini"));

  platform::QtServices services;
  platform::installServices(&services);
  auto* window = new app::MainWindow(app::MainWindow::Events{});
  services.showWindow(window, false);

  const Text group = "发单测试群";
  const std::string chatLog = dir.file("chat.log");
  test::ChildProcess chat({"/usr/bin/python3", QUELLBO_SOURCE_DIR "/tests/relay/chat/tk_chat_window.py",
                           platform::toUtf8(group), chatLog, "chat"});
  for (int i = 0; i < 200 && !logHas(chatLog, "ready"); ++i) platform::waitMs(50);
  ASSERT_TRUE(logHas(chatLog, "ready"));

  const Text record = "【群消息】【8888】.txt";
  services.writeControlText(Form::Main, "编辑框3", "demo-appkey");
  services.writeControlText(Form::Main, "编辑框4", "123456");
  services.writeControlText(Form::Main, "编辑框5", "mm_1_2_3");
  services.writeControlText(Form::Main, "编辑框9", dir.fileText(record));
  services.writeControlText(Form::Main, "编辑框11", "111");
  services.writeControlText(Form::Main, "编辑框12", group);
  dir.write(record, "【10:00】【甲】【111】第一件￥Ab3dEf5hIj7￥");
  // The plug-in keeps appending while the relay runs.
  const std::string appender =
      "import sys, time\n"
      "for i, text in enumerate(['第二件', '第三件', '第四件']):\n"
      "    time.sleep(1.5)\n"
      "    with open(sys.argv[1], 'ab') as f:\n"
      "        f.write(('【10:0%d】【甲】【111】%s￥Ab3dEf5hIj7￥' % (i + 1, text)).encode('gb18030'))\n";
  test::ChildProcess recorder(
      {"/usr/bin/python3", "-c", platform::toUtf8(appender), dir.file(platform::toUtf8(record))});

  // The program's own conversion, on the relay's worker.
  Text token;
  std::string relayLog;  // told when the test fails
  RelayConfig config;
  config.chatWindows = {group};
  config.recordFile = dir.fileText(record);
  config.recordSender = "111";
  RelayRun run({.config = config,
                .storePath = dir.fileText("relay.db"),
                .convert =
                    [&token, converter = app::relayConverter()](const Text& deal, const convert::KeepGoing& keepGoing) {
                      const auto result = converter(deal, keepGoing);
                      if (!result.newShareToken.empty()) token = result.newShareToken;
                      return result;
                    },
                .onLog =
                    [&relayLog](const LogEntry& e) {
                      relayLog += platform::toUtf8(e.firstLine + " | " + e.target + " " + e.what) + "\n";
                    },
                .onBotStatus = {},
                .onDealShown = {},
                .desktop = [&services] { return services.desktop(); },
                .connectBot = {},
                .timers = &services,
                .clock = &services,
                .clipboard = &services});
  const relay::Point cursorAtStart = services.desktop()->cursorPosition();
  ASSERT_TRUE(run.start());
  // The relay runs from the event loop; this only waits for four deals.
  for (int i = 0; i < 600 && sentTexts(chatLog).size() < 4; ++i) platform::waitMs(100);
  run.stop();

  ASSERT_FALSE(token.empty());
  // A message runs up to the sender's next marker, so one that shared its
  // file with the next carries that line's head along.
  const std::vector<Text> sent = sentTexts(chatLog);
  const std::vector<Text> expected = {"第一件" + token, "第二件" + token, "第三件" + token, "第四件" + token};
  ASSERT_EQ(sent.size(), expected.size()) << relayLog;
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].rfind(expected[i], 0), 0u) << sent[i];
  EXPECT_EQ(services.desktop()->cursorPosition(), cursorAtStart) << "the pointer ends where it started";
  EXPECT_EQ(services.getClipboardText(), "");
  delete window;
  platform::installServices(nullptr);
}

// A deal from a QQ bot through the program's own 开始发单: converted, pasted
// into a minimized chat window of another toolkit and posted to a QQ group,
// each once however often the bot repeats it.
TEST(RelayDesktopTest, ABotsDealReachesAChatWindowAndAQqGroupOnce) {
  ASSERT_TRUE(test::startQtApplication(test::QtDisplay::X11)) << "needs an X display: run under tools/with-xvfb.sh";
  test::StandinServer server;
  ASSERT_TRUE(server.running());
  test::OneBotStandin bot({.token = "secret", .eventsFile = {}, .dealEverySeconds = 0});
  ASSERT_TRUE(bot.running());
  std::filesystem::remove_all(platform::toUtf8(app::dataFolder()));
  platform::writeIniValue(app::settingsPath(), app::kServiceSection, "转链接口", Text(server.baseUrl()));
  app::loadRemoteAddresses(app::settingsPath());
  const Text group = "发单测试群";
  RelayConfig config;
  config.oneBotAddress = bot.url();
  config.oneBotToken = "secret";
  config.sourceGroups = {"8888"};
  config.senders = {"111"};
  config.chatWindows = {group};
  config.qqGroups = {"7777"};
  config.engine.sendIntervalSeconds = 1;
  ASSERT_TRUE(app::saveRelayConfig(app::settingsPath(), config));

  platform::QtServices services;
  platform::installServices(&services);
  app::installRelayDevices(services.relayDevices());
  auto* window = new app::MainWindow(app::MainWindow::Events{});
  services.showWindow(window, false);
  services.writeControlText(Form::Main, "编辑框3", "demo-appkey");
  services.writeControlText(Form::Main, "编辑框4", "123456");
  services.writeControlText(Form::Main, "编辑框5", "mm_1_2_3");

  test::TempDir dir;
  const std::string chatLog = dir.file("chat.log");
  test::ChildProcess chat({"/usr/bin/python3", QUELLBO_SOURCE_DIR "/tests/relay/chat/tk_chat_window.py",
                           platform::toUtf8(group), chatLog, "chat"});
  for (int i = 0; i < 200 && !logHas(chatLog, "ready"); ++i) platform::waitMs(50);
  ASSERT_TRUE(logHas(chatLog, "ready"));
  relay::Desktop* desktop = services.desktop();
  ASSERT_NE(desktop, nullptr);
  relay::ForeignWindow chatWindow = 0;
  for (int i = 0; i < 100 && (chatWindow = desktop->findWindowByTitle(group)) == 0; ++i) platform::waitMs(50);
  ASSERT_NE(chatWindow, 0u);
  desktop->minimizeWindow(chatWindow);
  for (int i = 0; i < 100 && !desktop->isMinimized(chatWindow); ++i) platform::waitMs(50);
  ASSERT_TRUE(desktop->isMinimized(chatWindow));

  // 开始发单, its "真" answered.
  QTimer::singleShot(300, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) box->accept();
    }
  });
  app::clickHandler(Form::Main, "按钮5")();
  ASSERT_TRUE(app::relayRunning());
  for (int i = 0; i < 100 && app::relayBotStatus().state != BotState::Connected; ++i) platform::waitMs(50);
  ASSERT_EQ(app::relayBotStatus().state, BotState::Connected);

  const auto event = [](int id, const std::string& text) {
    return "{\"post_type\":\"message\",\"message_type\":\"group\",\"sub_type\":\"normal\",\"message_id\":" +
           std::to_string(id) +
           ",\"group_id\":8888,\"user_id\":111,\"message\":[{\"type\":\"text\",\"data\":{\"text\":\"" + text +
           "\"}},{\"type\":\"image\",\"data\":{\"file\":\"a.jpg\"}}]}";
  };
  const std::string first = platform::toUtf8("好物￥Ab3dEf5hIj7￥");
  ASSERT_EQ(bot.push(event(1, first)), 1);
  ASSERT_EQ(bot.push(event(1, first)), 1);  // the same message again
  ASSERT_EQ(bot.push(event(2, first)), 1);  // the same text again
  ASSERT_EQ(bot.push(event(3, platform::toUtf8("下一件￥Ab3dEf5hIj7￥"))), 1);
  // The last deal arrives after any repeat would have.
  const auto qqPosts = [&bot] {
    int n = 0;
    for (std::size_t at = 0; (at = bot.actionsJson().find("send_group_msg", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  for (int i = 0; i < 600 && (sentTexts(chatLog).size() < 2 || qqPosts() < 2); ++i) platform::waitMs(100);
  app::clickHandler(Form::Main, "按钮6")();

  const std::vector<Text> sent = sentTexts(chatLog);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].rfind("好物￥", 0), 0u) << sent[0];
  EXPECT_NE(sent[0], "好物￥Ab3dEf5hIj7￥") << "converted";
  EXPECT_EQ(sent[1].rfind("下一件￥", 0), 0u) << sent[1];
  EXPECT_EQ(qqPosts(), 2);
  const std::string actions = bot.actionsJson();
  EXPECT_NE(actions.find("7777"), std::string::npos) << actions;
  EXPECT_NE(actions.find(platform::toUtf8(sent[0])), std::string::npos) << "the QQ group gets the converted text";
  // The window manager takes the minimize request in its own time.
  for (int i = 0; i < 100 && !desktop->isMinimized(chatWindow); ++i) platform::waitMs(20);
  EXPECT_TRUE(desktop->isMinimized(chatWindow)) << "minimized again after the paste";

  app::endRelay();
  delete window;
  app::installRelayDevices({});
  platform::installServices(nullptr);
  std::filesystem::remove_all(platform::toUtf8(app::dataFolder()));
}

// A chat window of another toolkit that ignores the first paste, never asking
// for the clipboard: that post is no delivery, no Return goes after it, and
// the engine's retry delivers the deal once.
TEST(RelayDesktopTest, APasteTheWindowNeverFetchedIsRetriedAndSentOnce) {
  ASSERT_TRUE(test::startQtApplication(test::QtDisplay::X11)) << "needs an X display: run under tools/with-xvfb.sh";
  platform::QtServices services;
  platform::installServices(&services);
  test::TempDir dir;
  const Text group = "发单测试群";
  const std::string chatLog = dir.file("chat.log");
  test::ChildProcess chat({"/usr/bin/python3", QUELLBO_SOURCE_DIR "/tests/relay/chat/tk_chat_window.py",
                           platform::toUtf8(group), chatLog, "chat", "1"});
  for (int i = 0; i < 200 && !logHas(chatLog, "ready"); ++i) platform::waitMs(50);
  ASSERT_TRUE(logHas(chatLog, "ready"));

  RelayStore store;
  ASSERT_TRUE(store.open(dir.fileText("relay.db")));
  ChatWindowTarget target([&services] { return services.desktop(); }, services, group);
  std::vector<LogEntry> logged;
  RelayEngine engine({.store = &store,
                      .targets = {&target},
                      .convert = [](const Text& text) { return convert::outcomeOf(convert::Outcome::Converted, text); },
                      .settings = {.sendIntervalSeconds = 0, .duplicateMinutes = 30},
                      .wallClock = {},
                      .onLog = [&logged](const LogEntry& e) { logged.push_back(e); },
                      .timers = &services,
                      .clock = &services});
  engine.start();
  const Text deal = "好物￥Ab3dEf5hIj7￥";
  ASSERT_EQ(engine.accept({.source = "OneBot", .sourceGroup = "8888", .sender = "111", .messageKey = "1", .text = deal})
                .outcome,
            AcceptOutcome::Accepted);
  // The retry comes after RelayEngine::kUnavailableRetryMs.
  for (int i = 0; i < 300 && sentTexts(chatLog).empty(); ++i) platform::waitMs(100);
  engine.stop();

  std::string relayLog;
  for (const LogEntry& e : logged) relayLog += platform::toUtf8(e.target + " " + e.what) + "\n";
  EXPECT_TRUE(logHas(chatLog, "refused paste"));
  EXPECT_EQ(sentTexts(chatLog), std::vector<Text>{deal}) << "no Return after the refused paste\n" << relayLog;
  const auto rows = [&logged](const Text& what) {
    return std::count_if(logged.begin(), logged.end(), [&](const LogEntry& e) { return e.what == what; });
  };
  EXPECT_EQ(rows("目标不可用：窗口“" + group + "”没有取走粘贴的内容，未发送；稍后重试"), 1) << relayLog;
  EXPECT_EQ(rows("已发送"), 1) << relayLog;
  EXPECT_FALSE(store.nextOwed(target.id()).has_value());
  EXPECT_EQ(services.getClipboardText(), "");
  platform::installServices(nullptr);
}

}  // namespace
}  // namespace quellbo::relay
