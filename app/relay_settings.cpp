#include "app/relay_settings.h"

#include "app/box_names.h"
#include "platform/ini_file.h"

namespace quellbo::app {

using namespace platform;

namespace {

constexpr const char* kListBreak = "><br><";
constexpr const char* kPostOriginal = "原文";
constexpr const char* kSkip = "跳过";
constexpr const char* kWithPictures = "带图";
constexpr const char* kTextOnly = "不带图";
constexpr const char* kYes = "是";

}  // namespace

Text relayLoopProblem(const relay::RelayConfig& config) {
  if (!config.senders.empty()) return {};
  Text both;
  for (const Text& group : config.sourceGroups) {
    if (std::find(config.qqGroups.begin(), config.qqGroups.end(), group) == config.qqGroups.end()) continue;
    both += (both.empty() ? "" : "、") + group;
  }
  if (both.empty()) return {};
  return "群" + both +
         "既是采集群又是QQ群，而发单人没填：机器人自己发出的消息会被当作新的线报再转发，没完没了。"
         "请填发单人，或把这个群从采集群或QQ群中去掉";
}

Text joinList(const TextList& items) {
  Text joined;
  for (const Text& item : items) {
    const Text trimmed = trimText(item);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += kListBreak;
    joined += trimmed;
  }
  return joined;
}

TextList splitList(const Text& value) {
  TextList items;
  for (const Text& item : splitText(value, kListBreak)) {
    const Text trimmed = trimText(item);
    if (!trimmed.empty()) items.push_back(trimmed);
  }
  return items;
}

relay::RelayConfig loadRelayConfig(const Text& settingsFile) {
  const IniFile ini = IniFile::load(settingsFile);
  const auto text = [&](const char* key) { return trimText(ini.value(kRelaySection, key).value_or("")); };
  const relay::RelaySettings defaults;
  relay::RelayConfig config;
  config.oneBotAddress = text("OneBot地址");
  config.oneBotToken = text("OneBot令牌");
  config.sourceGroups = splitList(text("采集群"));
  config.senders = splitList(text("发单人"));
  config.chatWindows = splitList(text("微信群"));
  config.qqGroups = splitList(text("QQ群"));
  config.engine.whenUnsupported =
      text("不支持时") == kSkip ? relay::WhenUnsupported::Skip : relay::WhenUnsupported::PostOriginal;
  config.engine.pictureMode =
      text("图片") == kTextOnly ? relay::PictureMode::TextOnly : relay::PictureMode::WithPictures;
  // Only in the file: for a bot that serves its pictures on its own machine.
  config.engine.pictureFetch.allowPrivateHosts = text("图片允许内网") == kYes;
  relay::RelayRules& rules = config.engine.rules;
  rules.include = splitList(text("包含"));
  rules.exclude = splitList(text("排除"));
  const auto note = [&](const Text& why) {
    if (!why.empty()) config.notes.push_back(why);
  };
  const auto interval = relay::parseSendInterval(text("发送间隔"));
  config.engine.sendIntervalSeconds = interval.value.minSeconds;
  rules.sendIntervalMaxSeconds = interval.value.maxSeconds;
  note(interval.note);
  const auto quiet = relay::parseQuietHours(text("免打扰"));
  rules.quiet = quiet.value;
  note(quiet.note);
  const auto expiry = relay::parseMinutes(text("过期分钟"), 0);
  rules.expireMinutes = expiry.value;
  note(expiry.note.empty() ? Text{} : "过期分钟" + expiry.note);
  const auto duplicates = relay::parseMinutes(text("去重分钟"), defaults.duplicateMinutes);
  config.engine.duplicateMinutes = duplicates.value;
  note(duplicates.note.empty() ? Text{} : "去重分钟" + duplicates.note);
  return config;
}

bool saveRelayConfig(const Text& settingsFile, const relay::RelayConfig& config) {
  IniFile ini = IniFile::load(settingsFile);
  const auto set = [&](const char* key, const Text& value) { ini.setValue(kRelaySection, key, value); };
  set("OneBot地址", trimText(config.oneBotAddress));
  set("OneBot令牌", trimText(config.oneBotToken));
  set("采集群", joinList(config.sourceGroups));
  set("发单人", joinList(config.senders));
  set("微信群", joinList(config.chatWindows));
  set("QQ群", joinList(config.qqGroups));
  const relay::RelayRules& rules = config.engine.rules;
  set("发送间隔", relay::sendIntervalText(
                      {.minSeconds = config.engine.sendIntervalSeconds, .maxSeconds = rules.sendIntervalMaxSeconds}));
  set("去重分钟", toText(config.engine.duplicateMinutes));
  set("不支持时", config.engine.whenUnsupported == relay::WhenUnsupported::Skip ? kSkip : kPostOriginal);
  set("图片", config.engine.pictureMode == relay::PictureMode::TextOnly ? kTextOnly : kWithPictures);
  set("包含", joinList(rules.include));
  set("排除", joinList(rules.exclude));
  set("免打扰", relay::quietHoursText(rules.quiet));
  set("过期分钟", toText(rules.expireMinutes));
  return ini.save(settingsFile);
}

relay::RelayConfig withWindowDefaults(relay::RelayConfig config, const BoxReader& box) {
  const auto fromBox = [&box](TextList& list, const char* name) {
    if (!list.empty()) return;
    const Text value = trimText(box(name));
    if (!value.empty()) list.push_back(value);
  };
  fromBox(config.sourceGroups, kSourceGroupBox);
  fromBox(config.senders, kSenderBox);
  fromBox(config.chatWindows, kChatWindowBox);
  config.recordFile = box(kRecordFileBox);
  config.recordSender = box(kSenderBox);
  return config;
}

}  // namespace quellbo::app
