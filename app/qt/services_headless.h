#pragma once

#include "app/qt/services_qt.h"
#include "app/relay_devices.h"
#include "platform/services.h"

namespace quellbo::platform {

// The services of the program without a window, on a QCoreApplication that
// outlives them: timers on its event loop, the clock and the bot module. No
// form is ever open and there is no desktop, so chat windows are unavailable.
class HeadlessServices : public Services {
 public:
  HeadlessServices() = default;

  // Runs the event loop until SIGTERM or SIGINT; false when those could not
  // be caught, and then nothing ran.
  bool runUntilStopSignal();

  Text readControlText(Form, const Text&) override { return {}; }
  void writeControlText(Form, const Text&, const Text&) override {}
  TextList findControls(Form, const Text&) override { return {}; }
  void setControlSize(Form, const Text&, Size) override {}
  Size clientSize(Form) override { return {}; }
  void maximizeWindow(Form) override {}

  // Nobody is there to answer: Ok where that is the only button, else Cancel.
  MessageAnswer showMessage(const Text& content, MessageButtons buttons, const Text& title) override;
  void openWindow(Form, bool) override {}
  void closeWindow(Form) override {}
  bool isWindowOpen(Form) override { return false; }
  void processEvents() override;

  Text getClipboardText() override { return {}; }
  void setClipboardText(const Text&) override {}
  // There is no clipboard to hold it.
  bool setClipboardImage(const std::string&) override { return false; }
  void clearClipboard() override {}
  Text browseForFolder(const Text&) override { return {}; }
  void openUrl(const Text&) override {}
  void navigateBrowser(Form, const Text&) override {}

  // No desktop; the bot connections of the module beside the program.
  app::RelayDevices relayDevices();
  bool waitForClipboardFetch(int) override { return false; }

  std::uint64_t uptimeMs() override;
  void sleepMs(int ms) override;
  TimerId startTimer(int ms, std::function<void()> task) override { return m_timers.start(ms, std::move(task)); }
  void cancelTimer(TimerId id) override { m_timers.cancel(id); }
  void runOnWorker(std::function<void()> work, std::function<void()> done) override {
    runOnPoolThread(std::move(work), std::move(done));
  }

 private:
  QtTimers m_timers;
};

}  // namespace quellbo::platform
