#pragma once

#include <optional>

#include "platform/services.h"

namespace quellbo::relay {

inline constexpr int kChatClickX = 128;
inline constexpr int kChatClickY = 585;
// How long a paste may take to fetch the clipboard before it is cleared.
inline constexpr int kPasteFetchLimitMs = 500;

// Pastes text into the chat window titled windowTitle and sends it; returns
// that window. Without such a window nothing is done and 0 is returned.
platform::ForeignWindow deliverToChat(const Text& text, const Text& windowTitle);
// Clicks at a client point of the window (the cursor's own coordinates where
// omitted) and puts the cursor back.
void clickInWindow(platform::ForeignWindow window, std::optional<int> x = std::nullopt,
                   std::optional<int> y = std::nullopt,
                   platform::MouseAction action = platform::MouseAction::LeftClick);
void moveCursorInWindow(platform::ForeignWindow window, int x, int y);
platform::Point cursorPosition();

}  // namespace quellbo::relay
