#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace quellbo::app {

inline constexpr const char* kUpdateMessage = "有最新版，请在弹出浏览器中更新软件";

// The hidden command of the main program that asks the update server, so
// that the window's process never loads the HTTP client for it:
//   quellbo latest-edition <server>
inline constexpr const char* kLatestEditionCommand = "latest-edition";
inline constexpr const char* kMainProgram = "quellbo";
// How long after the window opens the check starts: by then the window is
// drawn, and the child no longer takes the processor from its first drawing.
inline constexpr int kUpdateCheckDelayMs = 500;

// What the update server's document says; empty where it says nothing.
struct LatestEdition {
  Text edition;
  Text address;
  bool operator==(const LatestEdition&) const = default;
};

// Asks the server for its document; run by the hidden command.
LatestEdition readLatestEdition(const Text& server);

// The command's one line of output, and its reading by the window's
// process: anything else gives nullopt.
std::string formatLatestLine(const LatestEdition& latest);
std::optional<LatestEdition> parseLatestLine(std::string_view line);

// Takes the form's own version now and, once the window has shown, asks the
// update server for the latest one in a child process; when that is newer,
// tells the user, opens the download address and closes the main window
// (queued).
void checkForUpdate();

}  // namespace quellbo::app
