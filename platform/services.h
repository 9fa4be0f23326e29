#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "platform/timers.h"

namespace quellbo::platform {

// The program's two forms.
enum class Form { Main, Credentials };

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// Everything the handlers need: the forms' windows and controls, and the
// narrow services, each of which a class that needs no more is handed alone.
// The program installs the Qt/X11 backend; tests install an in-memory
// stand-in.
class Services : public Timers, public Clock, public Dialogs, public Clipboard {
 public:
  // Controls of the program's own forms, addressed by their names.
  virtual Text readControlText(Form form, const Text& control) = 0;
  virtual void writeControlText(Form form, const Text& control, const Text& text) = 0;
  // Names of the form's controls of a kind, nested ones included, in form order.
  virtual TextList findControls(Form form, const Text& kind) = 0;
  virtual void setControlSize(Form form, const Text& control, Size size) = 0;
  virtual Size clientSize(Form form) = 0;
  virtual void maximizeWindow(Form form) = 0;

  // Creates and shows a form and runs its created handler.
  virtual void openWindow(Form form, bool modal) = 0;
  // Closes the form once the current event is done.
  virtual void closeWindow(Form form) = 0;
  // Whether the form is open and not being destroyed.
  virtual bool isWindowOpen(Form form) = 0;
  // Handles the pending window events once.
  virtual void processEvents() = 0;

  // The embedded browser control of a form.
  virtual void navigateBrowser(Form form, const Text& url) = 0;
};

// The services the handlers use; installed once at start (or by a test).
Services& services();
void installServices(Services* services);

// The calls as the handlers write them.
inline Text readControlText(Form form, const Text& control) { return services().readControlText(form, control); }
inline void writeControlText(Form form, const Text& control, const Text& text) {
  services().writeControlText(form, control, text);
}
inline TextList findControls(Form form, const Text& kind) { return services().findControls(form, kind); }
MessageAnswer showMessage(const Text& content, MessageButtons buttons = MessageButtons::Ok,
                          const Text& title = "信息：");
// Without this a string literal would pick the bool overload and show "真".
MessageAnswer showMessage(const char* content, MessageButtons buttons = MessageButtons::Ok,
                          const Text& title = "信息：");
MessageAnswer showMessage(bool content, MessageButtons buttons = MessageButtons::Ok, const Text& title = "信息：");
MessageAnswer showMessage(long long content, MessageButtons buttons = MessageButtons::Ok, const Text& title = "信息：");
inline void closeWindow(Form form) { services().closeWindow(form); }
inline bool isWindowOpen(Form form) { return services().isWindowOpen(form); }
inline void processEvents() { services().processEvents(); }
inline Text getClipboardText() { return services().getClipboardText(); }
inline void setClipboardText(const Text& text) { services().setClipboardText(text); }
inline bool setClipboardImage(const std::string& bytes) { return services().setClipboardImage(bytes); }
inline void clearClipboard() { services().clearClipboard(); }
inline Text browseForFolder(const Text& prompt) { return services().browseForFolder(prompt); }
inline void openUrl(const Text& url) { services().openUrl(url); }
inline std::uint64_t uptimeMs() { return services().uptimeMs(); }
inline void sleepMs(int ms) { services().sleepMs(ms < 0 ? 0 : ms); }

}  // namespace quellbo::platform
