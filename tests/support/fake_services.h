#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"

namespace quellbo::test {

// In-memory platform services: the forms a test hands it, scriptable message
// boxes, folder dialog and clipboard, and a virtual clock that sleepMs
// advances. It installs itself while it lives.
class FakeServices : public platform::Services {
 public:
  struct Control {
    Text kind;
    Text name;
    Text text;
    platform::Size size;
  };

  // The controls of one form and its client size. A test gives the fake the
  // boxes its code reads and writes; tests/support/program_forms.h has the
  // program's whole forms.
  struct FormLayout {
    std::vector<Control> controls;
    platform::Size clientSize;
  };
  using Forms = std::map<platform::Form, FormLayout>;
  // The main form with just these edit boxes, empty.
  static Forms mainBoxes(const TextList& names);

  explicit FakeServices(Forms layouts = {});
  ~FakeServices() override;
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  // Scripting.
  std::deque<platform::MessageAnswer> messageAnswers;  // answers in turn; OK when empty
  std::function<void(const Text& content)> onMessage;  // runs while a box is open
  Text folderChoice;                                   // "" acts as a cancelled dialog
  std::function<void(platform::Form)> onWindowDestroying;
  // Sees every text written into a control of the main form.
  std::function<void(const Text& control, const Text& text)> onBoxWritten;
  // Runs inside processEvents once the virtual clock reaches atMs.
  void queueEvent(std::function<void()> event, std::uint64_t atMs = 0);

  // What happened.
  std::vector<Text> messages;
  std::vector<std::pair<Text, platform::MessageButtons>> messageButtons;  // content and buttons
  std::vector<Text> openedUrls;
  std::vector<Text> navigations;
  std::vector<std::string> desktopLog;  // clipboard, and what a desktop on top does, in order
  std::vector<platform::Form> openedWindows;
  Text clipboard;
  // The bytes of each picture put on the clipboard, in turn; while the last
  // one is there, clipboardHoldsImage is set and clipboard is empty.
  std::vector<std::string> clipboardImages;
  bool clipboardHoldsImage = false;
  bool clipboardFetched = false;  // since the clipboard was last set
  std::uint64_t now = 1000;       // the virtual clock in ms
  int processEventsCalls = 0;

  Control* control(platform::Form form, const Text& name);
  Text text(const Text& name) { return readControlText(platform::Form::Main, name); }
  void setText(const Text& name, const Text& value) { writeControlText(platform::Form::Main, name, value); }

  // platform::Services
  Text readControlText(platform::Form form, const Text& control) override;
  void writeControlText(platform::Form form, const Text& control, const Text& text) override;
  TextList findControls(platform::Form form, const Text& kind) override;
  void setControlSize(platform::Form form, const Text& control, platform::Size size) override;
  platform::Size clientSize(platform::Form form) override;
  void maximizeWindow(platform::Form form) override;
  platform::MessageAnswer showMessage(const Text& content, platform::MessageButtons buttons,
                                      const Text& title) override;
  void openWindow(platform::Form form, bool modal) override;
  void closeWindow(platform::Form form) override;
  bool isWindowOpen(platform::Form form) override;
  void processEvents() override;
  Text getClipboardText() override;
  void setClipboardText(const Text& text) override;
  // Takes bytes that start as a PNG, JPEG, GIF or WebP file does, logged as
  // "clipboard image N" (N counts from 1 in clipboardImages); others are
  // logged as "clipboard image undecodable" and refused.
  bool setClipboardImage(const std::string& bytes) override;
  void clearClipboard() override;
  Text browseForFolder(const Text& prompt) override;
  void openUrl(const Text& url) override;
  void navigateBrowser(platform::Form form, const Text& url) override;
  bool waitForClipboardFetch(int limitMs) override;
  std::uint64_t uptimeMs() override;
  void sleepMs(int ms) override;
  platform::TimerId startTimer(int ms, std::function<void()> task) override;
  void cancelTimer(platform::TimerId id) override;
  // Each work runs on a real thread; its done runs from processEvents once
  // the work has finished.
  void runOnWorker(std::function<void()> work, std::function<void()> done) override;
  // Moves the virtual clock on by ms, running what falls due on the way.
  void advance(int ms);
  // Waits for every work under way, then runs the dones.
  void finishWorkers();
  // Whether processEvents first waits for the works under way; a test that
  // scripts when a work ends turns this off.
  bool awaitWorkers = true;
  int workersStarted = 0;
  bool workersOut() const { return !m_workers.empty(); }

  std::map<platform::Form, std::vector<Control>> forms;
  std::map<platform::Form, platform::Size> clientSizes;
  std::map<platform::Form, bool> open;
  std::map<platform::Form, bool> maximized;
  Text lastFolderPrompt;

 private:
  struct Event {
    std::uint64_t atMs;
    std::function<void()> run;
    platform::TimerId id = 0;
  };
  std::vector<Event> m_events;
  platform::TimerId m_lastTimer = 0;
  // One worker thread, started at the first work, runs the works in turn,
  // as a pool thread would, woken rather than created for each.
  struct Worker {
    std::shared_ptr<std::atomic<bool>> finished;
    std::function<void()> done;
  };
  std::vector<Worker> m_workers;  // started, their done not run yet
  std::mutex m_workMutex;
  std::condition_variable m_workChanged;
  std::deque<std::pair<std::function<void()>, std::shared_ptr<std::atomic<bool>>>> m_works;
  bool m_quit = false;
  std::thread m_workerThread;
  // Runs the dones of the finished works, in the order they were started.
  void runFinishedWorkers();
};

}  // namespace quellbo::test
