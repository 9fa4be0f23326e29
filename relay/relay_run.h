#pragma once

#include <memory>
#include <vector>

#include "relay/chat_window_target.h"
#include "relay/onebot_client.h"
#include "relay/qq_group_target.h"
#include "relay/record_file_source.h"
#include "relay/relay_engine.h"
#include "relay/relay_store.h"

namespace quellbo::relay {

// The relay as the user set it up; lists are already resolved (the main
// window's boxes stand in for what was left empty).
struct RelayConfig {
  Text oneBotAddress;  // empty: no OneBot source
  Text oneBotToken;
  TextList sourceGroups;
  TextList senders;  // empty: every member
  TextList chatWindows;
  TextList qqGroups;
  RelaySettings engine;
};

struct RelayRunParts {
  RelayConfig config;
  Text storePath;
  Converter convert;
  LogListener onLog;
  OneBotClient::StatusHandler onBotStatus;
};

// One start of the relay: the durable queue, the engine, its sources (the
// record file, the OneBot connection) and its targets (chat windows, QQ
// groups), built from the settings of that start.
class RelayRun {
 public:
  // How long the deal being handled stays in the main window's boxes.
  static constexpr int kShowDealMs = 2100;

  explicit RelayRun(RelayRunParts parts);
  ~RelayRun();
  RelayRun(const RelayRun&) = delete;
  RelayRun& operator=(const RelayRun&) = delete;

  // Starts every configured source; false when none started. error() then
  // says why when the database could not be opened.
  bool start();
  // Stops every source and the engine; what is queued stays queued.
  void stop();
  bool running() const { return m_engine != nullptr && m_engine->running(); }
  const Text& error() const { return m_error; }
  BotStatus botStatus() const { return m_client ? m_client->status() : BotStatus{}; }

 private:
  void showConversion(const Text& deal, const convert::ConversionResult* result);
  void takeGroupMessage(const GroupMessage& message);
  void botStatusChanged(const BotStatus& status);

  RelayRunParts m_parts;
  Text m_error;
  RelayStore m_store;
  std::unique_ptr<OneBotClient> m_client;
  std::vector<std::unique_ptr<Target>> m_targets;
  std::unique_ptr<RelayEngine> m_engine;
  std::unique_ptr<RecordFileSource> m_recordFile;
  platform::TimerId m_clearTimer = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace quellbo::relay
