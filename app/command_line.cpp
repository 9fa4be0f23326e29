#include "app/command_line.h"

#include <unicode/utf8.h>

#include <istream>
#include <iterator>
#include <ostream>

#include "app/conversion_settings.h"
#include "app/form_spec.h"
#include "app/remote_addresses.h"
#include "app/settings_file.h"
#include "app/update_check.h"
#include "convert/conversion.h"
#include "platform/encodings.h"
#include "platform/files.h"
#include "platform/ini_file.h"

namespace quellbo::app {

namespace {

constexpr const char* kUsage = "用法：quellbo [--help | --version | convert [--settings 文件]]";

constexpr const char* kHelp =
    "用法：\r\n"
    "  quellbo                            打开窗口\r\n"
    "  quellbo convert [--settings 文件]  从标准输入读入文案（UTF-8），转换后写到标准输出\r\n"
    "  quellbo --help                     显示本说明\r\n"
    "  quellbo --version                  显示版本\r\n"
    "\r\n"
    "convert 用窗口保存的设置（appkey、sid、pid、淘口令文字和图标、京粉cookie、服务地址、\r\n"
    "联盟设置里的淘宝联盟、京东联盟、多多进宝账号），--settings 指定另一个设置文件。\r\n"
    "\r\n"
    "退出状态：0 转换完毕；1 转换失败或只转换了一部分，原因写到标准错误；\r\n"
    "2 用法错误或输入不是 UTF-8；"
    "3 不支持转换，原文写到标准输出。";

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
      // The input as it came, byte for byte.
      streams.out << input;
      writeLine(streams.err, "quellbo: " + convert::statusText(result), Lines::Join);
      return status(ExitStatus::NotSupported);
  }
  return status(ExitStatus::Failed);
}

int convertCommand(const std::vector<std::string>& args, Streams streams) {
  std::optional<Text> settingsFile;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      writeLine(streams.out, kHelp);
      return status(ExitStatus::Ok);
    }
    if (arg == "--settings" && i + 1 < args.size()) {
      settingsFile = platform::fromUtf8(args[++i]);
      continue;
    }
    if (arg.rfind("--settings=", 0) == 0) {
      settingsFile = platform::fromUtf8(arg.substr(11));
      continue;
    }
    if (arg == "--settings") return usageError(streams, "--settings 后面要有文件名");
    return usageError(streams, "未知参数：" + platform::fromUtf8(arg));
  }
  // A settings file the user named must be there; the default one may not
  // exist yet, and then every box has its default, as in a new window.
  if (settingsFile && !platform::isRegularFile(*settingsFile))
    return usageError(streams, "读不到设置文件：" + *settingsFile);
  return convertText(settingsFile ? *settingsFile : settingsPath(), streams);
}

}  // namespace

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
    writeLine(streams.out, Text(mainForm().title) + " " + formDefault("编辑框14"));
    writeLine(streams.out, kHelp);
    return status(ExitStatus::Ok);
  }
  if (args.size() == 1 && command == "--version") {
    writeLine(streams.out, "quellbo " + formDefault("编辑框14"));
    return status(ExitStatus::Ok);
  }
  return usageError(streams, "未知参数：" + platform::fromUtf8(command));
}

}  // namespace quellbo::app
