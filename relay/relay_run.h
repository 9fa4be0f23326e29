#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "relay/chat/chat_window_target.h"
#include "relay/onebot/onebot_client.h"
#include "relay/onebot/qq_group_target.h"
#include "relay/record/record_file_source.h"
#include "relay/relay_engine.h"
#include "relay/relay_store.h"

namespace quellbo::relay {

// The relay as the user set it up, read once per start; lists are already
// resolved (the main window's boxes stand in for what was left empty).
struct RelayConfig {
  Text oneBotAddress;  // empty: no OneBot source
  Text oneBotToken;
  TextList sourceGroups;
  TextList senders;  // empty: every member
  TextList chatWindows;
  TextList qqGroups;
  Text recordFile;    // the QQ plug-in's record file; empty: none
  Text recordSender;  // whose messages of it are deals
  RelaySettings engine;
  // Values of the settings file that were malformed, and what is used instead.
  TextList notes{};
};

// The deal being handled, for a window to show; all empty once it is done.
struct DealShown {
  Text deal;
  Text converted;
  Text status;
};
using DealShownListener = std::function<void(const DealShown&)>;

struct RelayRunParts {
  RelayConfig config;
  Text storePath;
  Converter convert;
  LogListener onLog;
  OneBotClient::StatusHandler onBotStatus;
  DealShownListener onDealShown;
  // The desktop the chat windows are on, and how the bot's connection is
  // made. Without a desktop source (a run without a display) the chat
  // windows are no targets of this run: nothing is owed to them.
  DesktopSource desktop{};
  BotConnectionFactory connectBot{};
  // The event loop's timers and worker, and the clock; outlive the run.
  platform::Timers* timers = nullptr;
  platform::Clock* clock = nullptr;
  platform::Clipboard* clipboard = nullptr;  // for the chat windows
};

// One start of the relay: the durable queue, the engine, its sources (the
// record file, the OneBot connection) and its targets (chat windows, QQ
// groups), built from the settings of that start. It cleans the queue from
// the event loop in short steps, the first a little after the start.
class RelayRun {
 public:
  // How long the deal handled last stays shown.
  static constexpr int kShowDealMs = 2100;
  // The cleaning: its first step after the start, the pause between two
  // steps, and between two rounds once one found nothing more to do.
  static constexpr int kPruneAfterStartMs = 1'000;
  static constexpr int kPruneStepGapMs = 20;
  static constexpr int kPruneEveryMs = 60'000;

  explicit RelayRun(RelayRunParts parts);
  ~RelayRun();
  RelayRun(const RelayRun&) = delete;
  RelayRun& operator=(const RelayRun&) = delete;

  // Starts every configured source; false when none started. error() then
  // says why when the database could not be opened or another relay holds it
  // (inUse()).
  bool start();
  // Stops every source and the engine; what is queued stays queued.
  void stop();
  // The first half of a stop: nothing more is taken from the record file,
  // converted or posted, while a post under way still gets its answer.
  void stopTaking();
  // Whether a post waits for its target's answer.
  bool posting() const { return m_engine->posting(); }
  bool running() const { return m_engine != nullptr && m_engine->running(); }
  const Text& error() const { return m_error; }
  bool inUse() const { return m_inUse; }
  BotStatus botStatus() const { return m_client ? m_client->status() : BotStatus{}; }

 private:
  void showConversion(const Text& deal, const convert::ConversionResult* result);
  void takeGroupMessage(const GroupMessage& message);
  void botStatusChanged(const BotStatus& status);
  void show(const DealShown& shown) const;
  void pruneIn(int ms);
  void pruneStep();
  // A row of the relay's log in its own words.
  void note(const Text& words);

  RelayRunParts m_parts;
  Text m_error;
  bool m_inUse = false;
  // Held while running: one relay per database.
  std::unique_ptr<platform::FileLock> m_lock;
  RelayStore m_store;
  std::unique_ptr<OneBotClient> m_client;
  std::vector<std::unique_ptr<Target>> m_targets;
  std::unique_ptr<RelayEngine> m_engine;
  std::unique_ptr<RecordFileSource> m_recordFile;
  platform::TimerId m_clearTimer = 0;
  platform::TimerId m_pruneTimer = 0;
  // Chat windows named in the settings that this run cannot post to.
  TextList m_skippedWindows;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace quellbo::relay
