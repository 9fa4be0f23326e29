#pragma once

#include "platform/text.h"

namespace quellbo::platform {

// The session's clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Text getClipboardText() = 0;
  virtual void setClipboardText(const Text& text) = 0;
  virtual void clearClipboard() = 0;
  // Keeps handling events until whoever pasted has fetched the clipboard, or
  // until limitMs has passed. Returns whether it was fetched.
  virtual bool waitForClipboardFetch(int limitMs) = 0;
};

}  // namespace quellbo::platform
