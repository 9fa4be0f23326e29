#include "relay/relay_run.h"

#include <string>

namespace quellbo::relay {

using namespace platform;

namespace {

// The numbers of a list; anything else is left out.
std::vector<std::int64_t> numbers(const TextList& list) {
  std::vector<std::int64_t> out;
  for (const Text& item : list) {
    const long long n = toInt(trimText(item));
    if (n > 0) out.push_back(n);
  }
  return out;
}

// "nickname(number)", or the number when the bot sent no nickname.
Text senderOf(const GroupMessage& message) {
  const Text number = toText(static_cast<long long>(message.userId));
  return message.nickname.empty() ? number : message.nickname + "(" + number + ")";
}

}  // namespace

RelayRun::RelayRun(RelayRunParts parts) : m_parts(std::move(parts)) {
  const RelayConfig& config = m_parts.config;
  if (!config.oneBotAddress.empty()) {
    m_client = std::make_unique<OneBotClient>(
        OneBotOptions{
            .address = {.url = config.oneBotAddress, .token = config.oneBotToken},
            .groups = numbers(config.sourceGroups),
            .senders = numbers(config.senders),
        },
        m_parts.connectBot, *m_parts.timers);
    m_client->onMessage([this](const GroupMessage& message) { takeGroupMessage(message); });
    m_client->onDropped([this](const OneBotClient::Dropped& dropped) {
      if (!dropped.message) {
        m_engine->logDropped({}, {}, dropped.why);
        return;
      }
      m_engine->logDropped(toText(static_cast<long long>(dropped.message->groupId)), senderOf(*dropped.message),
                           dropped.why);
    });
    m_client->onStatus([this](const BotStatus& status) { botStatusChanged(status); });
  }
  for (const Text& title : config.chatWindows) {
    if (trimText(title).empty()) continue;
    if (!m_parts.desktop) {
      m_skippedWindows.push_back(trimText(title));
      continue;
    }
    m_targets.push_back(std::make_unique<ChatWindowTarget>(m_parts.desktop, *m_parts.clipboard, trimText(title)));
  }
  if (m_client) {
    for (std::int64_t group : numbers(config.qqGroups))
      m_targets.push_back(std::make_unique<QqGroupTarget>(*m_client, group));
  }
  RelayEngineParts engineParts{.store = &m_store,
                               .targets = {},
                               .convert = m_parts.convert,
                               .settings = config.engine,
                               .wallClock = {},
                               .onLog = m_parts.onLog,
                               .timers = m_parts.timers,
                               .clock = m_parts.clock};
  for (const auto& target : m_targets) engineParts.targets.push_back(target.get());
  m_engine = std::make_unique<RelayEngine>(std::move(engineParts));
  m_engine->onConversion(
      [this](const Text& deal, const convert::ConversionResult* result) { showConversion(deal, result); });
  m_recordFile = std::make_unique<RecordFileSource>(*m_engine, *m_parts.timers, config.recordFile, config.recordSender);
}

RelayRun::~RelayRun() {
  *m_alive = false;
  if (m_clearTimer != 0) m_parts.timers->cancelTimer(m_clearTimer);
  if (m_pruneTimer != 0) m_parts.timers->cancelTimer(m_pruneTimer);
  // Sources first, then what they feed.
  m_recordFile.reset();
  m_engine.reset();
  m_targets.clear();
  m_client.reset();
}

bool RelayRun::start() {
  m_inUse = false;
  if (!m_lock) {
    // Two relays on one database would post everything twice.
    auto lock = std::make_unique<FileLock>(m_parts.storePath + ".lock");
    if (!lock->held()) {
      m_inUse = lock->inUse();
      m_error =
          m_inUse ? "另一个转发正在使用 " + m_parts.storePath + "，本次未启动" : "无法打开转发数据库：" + lock->error();
      return false;
    }
    m_lock = std::move(lock);
  }
  if (!m_store.isOpen()) {
    if (const auto opened = m_store.open(m_parts.storePath); !opened) {
      m_error = "无法打开转发数据库：" + opened.error;
      m_lock.reset();
      return false;
    }
  }
  m_error.clear();
  const bool recordFile = m_recordFile->start();
  if (m_client) m_client->start();
  if (!recordFile && !m_client) {
    m_lock.reset();
    return false;
  }
  for (const Text& note : m_parts.config.notes) m_engine->logSettingIgnored(note);
  if (!m_skippedWindows.empty()) {
    // What they were owed before stays owed, for a relay with a desktop.
    std::vector<Text> ids;
    Text titles;
    for (const Text& title : m_skippedWindows) {
      ids.push_back(ChatWindowTarget::idOf(title));
      titles += (titles.empty() ? "" : "、") + title;
    }
    const std::int64_t owed = m_store.owedCount(ids);
    note("本次运行没有桌面，跳过微信群目标：" + titles +
         (owed > 0 ? "（之前欠它们的" + toText(static_cast<long long>(owed)) + "条发单留给有桌面的转发）" : Text{}));
  }
  m_engine->start();
  pruneIn(kPruneAfterStartMs);
  return true;
}

void RelayRun::stopTaking() {
  m_recordFile->stop();
  m_engine->stop();
}

void RelayRun::stop() {
  if (m_pruneTimer != 0) m_parts.timers->cancelTimer(m_pruneTimer);
  m_pruneTimer = 0;
  m_recordFile->stop();
  m_engine->stop();
  if (m_client) m_client->stop();
  m_lock.reset();
}

void RelayRun::showConversion(const Text& deal, const convert::ConversionResult* result) {
  // The deal being handled is reported for the window to show, as it always
  // showed it: first the deal, then its outcome, cleared a little later.
  if (result == nullptr) {
    if (m_clearTimer != 0) m_parts.timers->cancelTimer(m_clearTimer);
    m_clearTimer = 0;
    show({.deal = deal, .converted = {}, .status = "转换完毕"});
    return;
  }
  const bool failed = convert::isFailure(result->outcome);
  show({.deal = deal, .converted = result->text, .status = convert::statusText(*result) + (failed ? "，未发送" : "")});
  if (m_parts.onDealShown) {
    m_clearTimer = m_parts.timers->startTimer(kShowDealMs, [this] {
      m_clearTimer = 0;
      show({});
    });
  }
}

void RelayRun::pruneIn(int ms) {
  if (m_pruneTimer != 0) m_parts.timers->cancelTimer(m_pruneTimer);
  m_pruneTimer = m_parts.timers->startTimer(ms, [this] {
    m_pruneTimer = 0;
    pruneStep();
  });
}

void RelayRun::pruneStep() {
  // Each step commits on its own: a stop between two loses none of it.
  const PruneStep step = m_store.pruneStep(systemWallClockMs() - RelayStore::kKeepFinishedMs);
  pruneIn(step.more && step.result ? kPruneStepGapMs : kPruneEveryMs);
}

void RelayRun::note(const Text& words) {
  const LogEntry entry{.atMs = systemWallClockMs(),
                       .sourceGroup = {},
                       .sender = {},
                       .firstLine = {},
                       .what = logWords(LogKind::Note, because(words)),
                       .target = {},
                       .kind = LogKind::Note};
  m_store.addLog(entry);
  if (m_parts.onLog) m_parts.onLog(entry);
}

void RelayRun::show(const DealShown& shown) const {
  if (m_parts.onDealShown) m_parts.onDealShown(shown);
}

void RelayRun::takeGroupMessage(const GroupMessage& message) {
  const Text group = toText(static_cast<long long>(message.groupId));
  if (trimText(message.text).empty()) {
    m_engine->logDropped(group, senderOf(message), "消息里没有文字");
    return;
  }
  m_engine->accept({.source = "OneBot",
                    .sourceGroup = group,
                    .sender = senderOf(message),
                    .messageKey = group + ":" + message.messageId,
                    .text = message.text,
                    .pictureUrls = message.pictureUrls});
}

void RelayRun::botStatusChanged(const BotStatus& status) {
  // The QQ groups owe what waited for the connection.
  if (status.state == BotState::Connected) {
    for (const auto& target : m_targets) {
      if (target->id().rfind("QQ:", 0) == 0) m_engine->targetAvailable(target->id());
    }
  }
  if (m_parts.onBotStatus) m_parts.onBotStatus(status);
}

}  // namespace quellbo::relay
