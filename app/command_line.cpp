#include "app/command_line.h"

#include <unicode/utf8.h>

#include <istream>
#include <iterator>
#include <ostream>

#include "app/box_names.h"
#include "app/conversion_settings.h"
#include "app/form_spec.h"
#include "app/relay_devices.h"
#include "app/relay_settings.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "app/update_check.h"
#include "convert/conversion.h"
#include "platform/clock.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/services.h"

namespace quellbo::app {

namespace {

constexpr const char* kUsage =
    "用法：quellbo [--help | --version | convert [--settings 文件] | relay [--settings 文件]]";

constexpr const char* kHelp =
    "用法：\r\n"
    "  quellbo                            打开窗口\r\n"
    "  quellbo convert [--settings 文件]  从标准输入读入文案（UTF-8），转换后写到标准输出\r\n"
    "  quellbo relay [--settings 文件]    不开窗口运行转发，直到收到 SIGTERM 或 SIGINT\r\n"
    "  quellbo --help                     显示本说明\r\n"
    "  quellbo --version                  显示版本\r\n"
    "\r\n"
    "convert 用窗口保存的设置（appkey、sid、pid、淘口令文字和图标、京粉cookie、服务地址、\r\n"
    "联盟设置里的淘宝联盟、京东联盟、多多进宝账号），--settings 指定另一个设置文件。\r\n"
    "\r\n"
    "退出状态：0 转换完毕；1 转换失败或只转换了一部分，原因写到标准错误；\r\n"
    "2 用法错误或输入不是 UTF-8；"
    "3 不支持转换或没有可转换的内容，原文写到标准输出。\r\n"
    "\r\n"
    "relay 用设置文件里的转发设置（采集群、发单人、微信群、QQ群、OneBot 地址）和转换设置，\r\n"
    "每条转发记录写一行到标准错误。没有桌面时微信群不可用，发单留到能发时再发。\r\n"
    "退出状态：0 收到 SIGTERM 或 SIGINT 后停下；1 转发数据库打不开；\r\n"
    "2 用法错误、设置文件读不到、没有配置来源、OneBot 地址不对，或者另一个转发正在使用同一个数据库。";

int status(ExitStatus s) { return static_cast<int>(s); }

// One line of text for a terminal: the line breaks of the program's texts
// become LF, or blanks where the line must stay one.
enum class Lines { Keep, Join };

void writeLine(std::ostream& stream, const Text& text, Lines lines = Lines::Keep) {
  Text out = platform::replaceText(text, "\r\n", "\n");
  if (lines == Lines::Join) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    for (auto& c : out) {
      if (c == '\n' || c == '\r') c = ' ';
    }
  }
  stream << platform::toUtf8(out) << '\n';
}

int usageError(Streams streams, const Text& why) {
  writeLine(streams.err, "quellbo: " + why, Lines::Join);
  writeLine(streams.err, kUsage);
  return status(ExitStatus::Usage);
}

Text formDefault(const Text& name) {
  for (const auto& c : mainForm().controls) {
    if (name == c.name) return c.text;
  }
  return {};
}

// What the window would show in an edit box after a restore.
Text storedBox(const platform::IniFile& ini, const Text& name) {
  const Text stored = ini.value(kEditBoxSection, name).value_or("");
  return stored.empty() ? formDefault(name) : unescapeStoredText(stored);
}

convert::ConversionRequest requestFrom(const Text& settingsFile, const Text& dealText) {
  const platform::IniFile ini = platform::IniFile::load(settingsFile);
  loadRemoteAddresses(settingsFile);
  return conversionRequest(
      dealText, [&](const char* name) { return storedBox(ini, name); }, remoteAddresses(),
      loadAffiliateAccounts(settingsFile));
}

// The settings file a command works with: --settings FILE, or the default.
// Returns the exit status when the arguments end the command (help, usage).
std::optional<int> settingsOption(const std::vector<std::string>& args, Streams streams, Text& settingsFile) {
  std::optional<Text> named;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      writeLine(streams.out, kHelp);
      return status(ExitStatus::Ok);
    }
    if (arg == "--settings" && i + 1 < args.size()) {
      named = platform::fromUtf8(args[++i]);
      continue;
    }
    if (arg.rfind("--settings=", 0) == 0) {
      named = platform::fromUtf8(arg.substr(11));
      continue;
    }
    if (arg == "--settings") return usageError(streams, "--settings 后面要有文件名");
    return usageError(streams, "未知参数：" + platform::fromUtf8(arg));
  }
  // A settings file the user named must be there; the default one may not
  // exist yet, and then every box has its default, as in a new window.
  if (named && !platform::isRegularFile(*named)) return usageError(streams, "读不到设置文件：" + *named);
  settingsFile = named ? *named : settingsPath();
  return std::nullopt;
}

bool isValidUtf8(const std::string& bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  if (static_cast<std::size_t>(length) != bytes.size()) return false;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Input that cannot be a deal text: said in one line, status 2.
int refuseInput(Streams streams, const Text& why) {
  writeLine(streams.err, "quellbo: " + why, Lines::Join);
  return status(ExitStatus::Usage);
}

int convertText(const Text& settingsFile, Streams streams) {
  const std::string input{std::istreambuf_iterator<char>(streams.in), std::istreambuf_iterator<char>()};
  if (!isValidUtf8(input)) return refuseInput(streams, "输入不是 UTF-8 文本，未转换");
  if (input.find('\0') != std::string::npos) return refuseInput(streams, "输入含有空字符，不是文本，未转换");
  if (input.empty()) {
    writeLine(streams.err, "quellbo: 输入为空，没有可转换的内容");
    return status(ExitStatus::NotSupported);
  }

  // The window's boxes hold CR LF line breaks, and the answers are read as
  // the window reads them; a text piped in with bare LFs gets LFs back.
  const bool bareLineFeeds = input.find('\r') == std::string::npos;
  Text deal = platform::fromUtf8(input);
  if (bareLineFeeds) deal = platform::replaceText(deal, "\n", "\r\n");
  const convert::ConversionResult result = convert::convertDeal(requestFrom(settingsFile, deal));
  switch (result.outcome) {
    case convert::Outcome::Converted: {
      const Text converted = bareLineFeeds ? platform::replaceText(result.text, "\r\n", "\n") : result.text;
      streams.out << platform::toUtf8(converted);
      return status(ExitStatus::Ok);
    }
    case convert::Outcome::Failed:
    case convert::Outcome::PartlyConverted:
      writeLine(streams.err, "quellbo: " + convert::statusText(result), Lines::Join);
      return status(ExitStatus::Failed);
    case convert::Outcome::NotSupported:
    case convert::Outcome::NothingReplaced:
    case convert::Outcome::NothingToConvert:
      // The input as it came, byte for byte.
      streams.out << input;
      writeLine(streams.err, "quellbo: " + convert::statusText(result), Lines::Join);
      return status(ExitStatus::NotSupported);
  }
  return status(ExitStatus::Failed);
}

int convertCommand(const std::vector<std::string>& args, Streams streams) {
  Text settingsFile;
  if (const auto ended = settingsOption(args, streams, settingsFile)) return *ended;
  return convertText(settingsFile, streams);
}

// A WebSocket address with a host: ws://host[:port][/path] or wss://…
bool isBotAddress(const Text& address) {
  for (const char* scheme : {"ws://", "wss://"}) {
    const Text head = scheme;
    if (address.rfind(head, 0) != 0) continue;
    const Text rest = address.substr(head.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
    return rest.find_first_of(" \t\r\n") == Text::npos;
  }
  return false;
}

// One relay event: time, source group, sender, the deal's first line, what
// happened (and to which target).
Text relayLine(const relay::LogEntry& entry) {
  const auto field = [](const Text& text) { return text.empty() ? Text("-") : text; };
  Text line = platform::fromUtf8(platform::formatLocalTime(entry.atMs)) + " | " + field(entry.sourceGroup) + " | " +
              field(entry.sender) + " | " + field(entry.firstLine) + " | " + entry.what;
  if (!entry.target.empty()) line += "（" + entry.target + "）";
  return line;
}

}  // namespace

int runRelayCommand(const std::vector<std::string>& args, Streams streams, const RelayLoop& loop) {
  Text settingsFile;
  if (const auto ended = settingsOption(args, streams, settingsFile)) return *ended;
  const auto refuse = [&](const Text& why) {
    writeLine(streams.err, "quellbo relay: " + why, Lines::Join);
    return status(ExitStatus::Usage);
  };
  if (platform::isRegularFile(settingsFile)) {
    std::string bytes;
    if (!platform::readFileBytes(settingsFile, bytes)) return refuse("读不到设置文件：" + settingsFile);
  }

  // Read once: the relay runs with the settings of its start.
  const platform::IniFile ini = platform::IniFile::load(settingsFile);
  const BoxReader box = [&ini](const char* name) { return storedBox(ini, name); };
  const relay::RelayConfig config = withWindowDefaults(loadRelayConfig(settingsFile), box);
  if (config.oneBotAddress.empty() && config.recordFile.empty())
    return refuse("没有配置来源（转发设置里的 OneBot 地址，或记录文件），未启动");
  if (!config.oneBotAddress.empty() && !isBotAddress(config.oneBotAddress))
    return refuse("OneBot 地址不对：" + config.oneBotAddress + "（应为 ws://主机:端口），未启动");
  convert::ConversionRequest conversion = requestFrom(settingsFile, {});
  net::Connections connections;
  conversion.connections = &connections;

  relay::RelayRun run({
      .config = config,
      .storePath = platform::joinPath(dataFolder(), "relay.db"),
      // On the engine's worker: a stop abandons the request, and the deal
      // waits for the next start.
      .convert =
          [&conversion](const Text& deal, const convert::KeepGoing& keepGoing) {
            convert::ConversionRequest request = conversion;
            request.dealText = deal;
            return convert::convertDeal(request, keepGoing);
          },
      .onLog = [&streams](const relay::LogEntry& entry) { writeLine(streams.err, relayLine(entry), Lines::Join); },
      .onBotStatus =
          [&streams](const relay::BotStatus& bot) {
            const Text now = platform::fromUtf8(platform::formatLocalTime(platform::systemWallClockMs()));
            if (bot.state == relay::BotState::Connected) writeLine(streams.err, now + " | 机器人：已连接");
            // A stop reports a disconnection with no retry: said once it stopped.
            if (bot.state == relay::BotState::Disconnected && !bot.lastError.empty() && bot.retryMs > 0)
              writeLine(streams.err,
                        now + " | 机器人：未连接（" + bot.lastError + "），" + platform::toText(bot.retryMs / 1000) +
                            "秒后重连",
                        Lines::Join);
          },
      .onDealShown = {},
      // No window to paste into without a display.
      .desktop = {},
      .connectBot = botConnections(),
      .timers = &platform::services(),
      .clock = &platform::services(),
      .clipboard = &platform::services(),
  });
  if (!platform::createDirectories(dataFolder()) || !run.start()) {
    if (run.inUse() || run.error().empty()) {
      return refuse(run.error().empty() ? "没有可用的来源（记录文件不存在，也没有 OneBot 地址），未启动" : run.error());
    }
    writeLine(streams.err, "quellbo relay: " + run.error(), Lines::Join);
    return status(ExitStatus::Failed);
  }
  writeLine(streams.err, "quellbo relay: 已开始转发（" + settingsFile + "）", Lines::Join);
  const bool ran = loop.runUntilStopped();
  run.stop();
  if (!ran) {
    writeLine(streams.err, "quellbo relay: 无法接收停止信号，未运行", Lines::Join);
    return status(ExitStatus::Failed);
  }
  writeLine(streams.err, "quellbo relay: 已停止，未发完的发单留到下次", Lines::Join);
  return status(ExitStatus::Ok);
}

std::optional<int> runCommandLine(const std::vector<std::string>& args, Streams streams) {
  if (args.empty()) return std::nullopt;
  const std::string& command = args.front();
  if (command == "convert") return convertCommand(args, streams);
  // Not for users: the window's own question to the update server.
  if (args.size() == 2 && command == kLatestEditionCommand) {
    streams.out << formatLatestLine(readLatestEdition(platform::fromUtf8(args[1]))) << '\n';
    return status(ExitStatus::Ok);
  }
  if (args.size() == 1 && (command == "--help" || command == "-h")) {
    writeLine(streams.out, Text(mainForm().title) + " " + formDefault(kVersionBox));
    writeLine(streams.out, kHelp);
    return status(ExitStatus::Ok);
  }
  if (args.size() == 1 && command == "--version") {
    writeLine(streams.out, "quellbo " + formDefault(kVersionBox));
    return status(ExitStatus::Ok);
  }
  return usageError(streams, "未知参数：" + platform::fromUtf8(command));
}

}  // namespace quellbo::app
