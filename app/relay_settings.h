#pragma once

#include "app/conversion_settings.h"
#include "relay/relay_run.h"

namespace quellbo::app {

// Section "转发" of the settings file.
inline constexpr const char* kRelaySection = "转发";

// The section as stored: a missing key reads as its default (empty lists,
// 3 s, 30 minutes, post the original text, with pictures).
relay::RelayConfig loadRelayConfig(const Text& settingsFile);
// Writes the section through the atomic save; other sections are kept.
bool saveRelayConfig(const Text& settingsFile, const relay::RelayConfig& config);
// What the relay runs with: empty lists take the main window's boxes
// (采集群 编辑框10, 发单人 编辑框11, 微信群 编辑框12), and the record file
// and its sender are 编辑框9 and 编辑框11.
relay::RelayConfig withWindowDefaults(relay::RelayConfig config, const BoxReader& box);

// Why the relay would take its own posts as new deals, in the user's words:
// a source group that is also a target QQ group while no sender is chosen
// (config as the relay runs it, the window's boxes filled in). Empty when
// there is no such loop.
Text relayLoopProblem(const relay::RelayConfig& config);

// A list as one value, "><br><" between the items, and back (items trimmed,
// empty ones dropped).
Text joinList(const TextList& items);
TextList splitList(const Text& value);

}  // namespace quellbo::app
