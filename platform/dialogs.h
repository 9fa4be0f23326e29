#pragma once

#include "platform/text.h"

namespace quellbo::platform {

// Message-box button sets and the answers they give.
enum class MessageButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Abort, Retry, Ignore, Yes, No };

// What asks the user or hands something to the desktop's own programs.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Task-modal message box; returns the button the user pressed.
  virtual MessageAnswer showMessage(const Text& content, MessageButtons buttons, const Text& title) = 0;
  virtual Text browseForFolder(const Text& prompt) = 0;
  virtual void openUrl(const Text& url) = 0;
};

}  // namespace quellbo::platform
