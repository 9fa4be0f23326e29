#pragma once

#include <string>

#include "platform/text.h"

namespace quellbo::platform {

// The session's clipboard.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Text getClipboardText() = 0;
  virtual void setClipboardText(const Text& text) = 0;
  // Puts a picture, the bytes of a PNG, JPEG, GIF or WebP file, on the
  // clipboard as an image that a paste takes like a copied picture. False,
  // with the clipboard as it was, when the bytes do not decode as a picture.
  virtual bool setClipboardImage(const std::string& bytes) = 0;
  virtual void clearClipboard() = 0;
  // Keeps handling events until whoever pasted has fetched the clipboard (text
  // or image), or until limitMs has passed. Returns whether it was fetched.
  virtual bool waitForClipboardFetch(int limitMs) = 0;
};

}  // namespace quellbo::platform
