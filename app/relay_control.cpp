#include "app/relay_control.h"

#include <map>
#include <memory>

#include "app/box_names.h"
#include "app/conversion_action.h"
#include "app/conversion_settings.h"
#include "app/relay_devices.h"
#include "app/relay_settings.h"
#include "app/settings_file.h"
#include "platform/files.h"

namespace quellbo::app {

namespace {

struct RelayState {
  std::unique_ptr<relay::RelayRun> run;
  std::map<int, RelayWatch> watches;
  int lastWatch = 0;
  std::function<void()> opener;
};

RelayState& state() {
  static RelayState relayState;
  return relayState;
}

Text storePath() { return platform::joinPath(dataFolder(), "relay.db"); }

// The deal being handled shows in the main window, as it always has. A box
// already showing its text is left alone, its cursor and scroll kept.
void showDeal(const relay::DealShown& shown) {
  using platform::Form;
  if (!platform::isWindowOpen(Form::Main)) return;
  const auto show = [](const char* box, const Text& text) {
    if (platform::readControlText(Form::Main, box) != text) platform::writeControlText(Form::Main, box, text);
  };
  show(kDealBox, shown.deal);
  show(kConvertedBox, shown.converted);
  show(kStatusBox, shown.status);
}

}  // namespace

void startRelay() {
  RelayState& s = state();
  if (s.run) s.run->stop();
  s.run.reset();
  // One set of kept-alive connections for as long as this relay runs: its
  // conversions open one connection per host, not one per call. The account
  // is the window's at this start.
  auto connections = std::make_shared<net::Connections>();
  // What the boxes hold now is what this run works with; typing into them
  // later changes the next start, not this one.
  const BoxReader box = [](const char* name) { return platform::readControlText(platform::Form::Main, name); };
  s.run = std::make_unique<relay::RelayRun>(relay::RelayRunParts{
      .config = withWindowDefaults(loadRelayConfig(settingsPath()), box),
      .storePath = storePath(),
      .convert = relayConverter(std::move(connections)),
      .onLog =
          [](const relay::LogEntry& entry) {
            for (const auto& [id, watch] : state().watches)
              if (watch.log) watch.log(entry);
          },
      .onBotStatus =
          [](const relay::BotStatus& status) {
            for (const auto& [id, watch] : state().watches)
              if (watch.status) watch.status(status);
          },
      .onDealShown = showDeal,
      .desktop = desktops(),
      .connectBot = botConnections(),
      .timers = &platform::services(),
      .clock = &platform::services(),
      .clipboard = &platform::services(),
  });
  const bool started = s.run->start();
  if (s.run->inUse()) {
    platform::showMessage(s.run->error(), platform::MessageButtons::Ok, "转发：");
    return;
  }
  if (!s.run->error().empty()) platform::writeControlText(platform::Form::Main, kStatusBox, s.run->error());
  platform::showMessage(started);
}

void stopRelay() {
  if (state().run) state().run->stop();
}

void endRelay() { state().run.reset(); }

bool relayRunning() { return state().run && state().run->running(); }

relay::BotStatus relayBotStatus() { return state().run ? state().run->botStatus() : relay::BotStatus{}; }

std::vector<relay::LogEntry> relayLog() {
  relay::RelayStore store;
  if (!store.open(storePath())) return {};
  return store.log();
}

int watchRelay(RelayWatch watch) {
  const int id = ++state().lastWatch;
  state().watches[id] = std::move(watch);
  return id;
}

void unwatchRelay(int id) { state().watches.erase(id); }

void openRelayWindow() {
  if (state().opener) state().opener();
}

void setRelayWindowOpener(std::function<void()> opener) { state().opener = std::move(opener); }

}  // namespace quellbo::app
