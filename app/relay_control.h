#pragma once

#include <functional>
#include <vector>

#include "relay/relay_run.h"

namespace quellbo::app {

// "开始发单": the relay of this run, rebuilt from the settings (section 转发
// and the main window's boxes); every configured source starts. The message
// box says "真" when one did.
void startRelay();
// "停止发单": every source stops; what is queued stays for the next start.
void stopRelay();
bool relayRunning();
// The main window is going: the relay goes with it.
void endRelay();

// What the relay window shows, and how it hears of changes.
relay::BotStatus relayBotStatus();
// The last rows of the stored log, oldest first.
std::vector<relay::LogEntry> relayLog();
struct RelayWatch {
  std::function<void(const relay::LogEntry&)> log;
  std::function<void(const relay::BotStatus&)> status;
};
int watchRelay(RelayWatch watch);
void unwatchRelay(int id);

// "转发设置": opens the relay window; the toolkit side registers how.
void openRelayWindow();
void setRelayWindowOpener(std::function<void()> opener);

}  // namespace quellbo::app
