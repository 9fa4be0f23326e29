#pragma once

#include <optional>

#include "platform/services.h"
#include "relay/chat/desktop.h"

namespace quellbo::relay {

inline constexpr int kChatClickX = 128;
inline constexpr int kChatClickY = 585;
// How long a paste may take to fetch the clipboard before it is cleared.
inline constexpr int kPasteFetchLimitMs = 500;

// What became of a post to a chat window. Only Delivered means the text went
// out: the window was found and raised, it fetched the paste, and the Return
// was sent.
enum class ChatDeliveryResult {
  Delivered,
  NoDesktop,         // no desktop to drive (no display)
  NoWindow,          // no window has the title, or it went away
  NoInputSynthesis,  // the desktop sends no click or key (no XTest)
  PasteNotFetched,   // the window never fetched the clipboard: nothing pasted
  ReturnNotSent,     // pasted, but the Return did not go to the window
};

// The result in the relay log's words, naming the window.
Text chatDeliveryWords(ChatDeliveryResult result, const Text& windowTitle);

// Pastes text into the chat window titled windowTitle and sends it with
// Return. Nothing is touched without such a window, and no Return follows a
// paste the window did not fetch.
// desktop is nullptr when the session has none to drive.
ChatDeliveryResult deliverToChat(Desktop* desktop, const Text& text, const Text& windowTitle);
// Clicks at a client point of the window (the cursor's own coordinates where
// omitted) and puts the cursor back; false when no click could be sent.
bool clickInWindow(Desktop& desktop, ForeignWindow window, std::optional<int> x = std::nullopt,
                   std::optional<int> y = std::nullopt, MouseAction action = MouseAction::LeftClick);
void moveCursorInWindow(Desktop& desktop, ForeignWindow window, int x, int y);

}  // namespace quellbo::relay
