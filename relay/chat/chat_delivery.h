#pragma once

#include <optional>
#include <vector>

#include "platform/clipboard.h"
#include "relay/chat/desktop.h"
#include "relay/target.h"

namespace quellbo::relay {

inline constexpr int kChatClickX = 128;
inline constexpr int kChatClickY = 585;
// How long a paste may take to fetch the clipboard before it is cleared.
inline constexpr int kPasteFetchLimitMs = 500;

// What became of a post to a chat window. Only the two Delivered results mean
// the post went out: the window was found and raised, it fetched each paste,
// and the Return was sent.
enum class ChatDeliveryResult {
  Delivered,
  DeliveredSkippingPictures,  // sent, less a picture that could not be decoded
  NoDesktop,                  // no desktop to drive (no display)
  NoWindow,                   // no window has the title, or it went away
  NoInputSynthesis,           // the desktop sends no click or key (no XTest)
  PasteNotFetched,            // the window never fetched the clipboard: nothing pasted
  ReturnNotSent,              // pasted, but the Return did not go to the window
};

// What a post that went out without a picture says of it.
inline constexpr const char* kPicturesLeftOut = "有图片无法解码，未随之发出";

// The result in the relay log's words, naming the window.
Text chatDeliveryWords(ChatDeliveryResult result, const Text& windowTitle);

// Pastes each picture, then the text, into the chat window titled
// windowTitle and sends them with one Return. Nothing is touched without such
// a window, and after a paste the window did not fetch nothing more is pasted
// and no Return follows. A picture that does not decode is left out; the rest
// of the post goes on. desktop is nullptr when the session has none to drive.
ChatDeliveryResult deliverToChat(Desktop* desktop, platform::Clipboard& clipboard, const Text& text,
                                 const Text& windowTitle, const std::vector<Picture>& pictures = {});
// Clicks at a client point of the window (the cursor's own coordinates where
// omitted) and puts the cursor back; false when no click could be sent.
bool clickInWindow(Desktop& desktop, ForeignWindow window, std::optional<int> x = std::nullopt,
                   std::optional<int> y = std::nullopt, MouseAction action = MouseAction::LeftClick);
void moveCursorInWindow(Desktop& desktop, ForeignWindow window, int x, int y);

}  // namespace quellbo::relay
