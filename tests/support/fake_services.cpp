#include "tests/support/fake_services.h"

#include <algorithm>
#include <string_view>

namespace quellbo::test {

using platform::Form;

FakeServices::Forms FakeServices::mainBoxes(const TextList& names) {
  FormLayout main;
  for (const Text& name : names) main.controls.push_back({"编辑框", name, {}, {}});  // the forms' edit-box kind
  return {{Form::Main, main}};
}

FakeServices::FakeServices(Forms layouts) {
  for (auto& [form, layout] : layouts) {
    forms[form] = std::move(layout.controls);
    clientSizes[form] = layout.clientSize;
  }
  open[Form::Main] = true;
  open[Form::Credentials] = false;
  platform::installServices(this);
}

FakeServices::~FakeServices() {
  // A done left over has no loop to run from.
  if (m_workerThread.joinable()) {
    {
      const std::lock_guard lock(m_workMutex);
      m_quit = true;
    }
    m_workChanged.notify_all();
    m_workerThread.join();
  }
  platform::installServices(nullptr);
}

void FakeServices::queueEvent(std::function<void()> event, std::uint64_t atMs) {
  m_events.push_back({atMs, std::move(event)});
}

FakeServices::Control* FakeServices::control(Form form, const Text& name) {
  for (auto& c : forms[form]) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Text FakeServices::readControlText(Form form, const Text& name) {
  const Control* c = control(form, name);
  return c != nullptr ? c->text : Text{};
}

void FakeServices::writeControlText(Form form, const Text& name, const Text& text) {
  if (Control* c = control(form, name)) c->text = text;
  if (form == Form::Main && onBoxWritten) onBoxWritten(name, text);
}

TextList FakeServices::findControls(Form form, const Text& kind) {
  TextList names;
  for (const auto& c : forms[form]) {
    if (c.kind == kind) names.push_back(c.name);
  }
  return names;
}

void FakeServices::setControlSize(Form form, const Text& name, platform::Size size) {
  if (Control* c = control(form, name)) c->size = size;
}

platform::Size FakeServices::clientSize(Form form) { return clientSizes[form]; }

void FakeServices::maximizeWindow(Form form) {
  maximized[form] = true;
  clientSizes[form] = {1280, 1000};
}

platform::MessageAnswer FakeServices::showMessage(const Text& content, platform::MessageButtons buttons, const Text&) {
  messages.push_back(content);
  messageButtons.emplace_back(content, buttons);
  if (onMessage) onMessage(content);
  if (messageAnswers.empty()) return platform::MessageAnswer::Ok;
  const platform::MessageAnswer answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

void FakeServices::openWindow(Form form, bool) {
  open[form] = true;
  openedWindows.push_back(form);
}

void FakeServices::closeWindow(Form form) {
  queueEvent([this, form] {
    if (!open[form]) return;
    if (onWindowDestroying) onWindowDestroying(form);
    open[form] = false;
  });
}

bool FakeServices::isWindowOpen(Form form) { return open[form]; }

void FakeServices::processEvents() {
  ++processEventsCalls;
  if (awaitWorkers) {
    finishWorkers();
  } else {
    runFinishedWorkers();
  }
  // Events queued while these run wait for the next call, as in a real loop.
  std::vector<Event> due;
  std::vector<Event> later;
  for (auto& e : m_events) (e.atMs <= now ? due : later).push_back(std::move(e));
  m_events = std::move(later);
  for (auto& e : due) e.run();
}

Text FakeServices::getClipboardText() { return clipboard; }

void FakeServices::setClipboardText(const Text& text) {
  clipboard = text;
  clipboardHoldsImage = false;
  clipboardFetched = false;
  desktopLog.push_back("clipboard " + text);
}

bool FakeServices::setClipboardImage(const std::string& bytes) {
  const auto startsWith = [&bytes](std::string_view head, std::size_t at = 0) {
    return bytes.size() >= at + head.size() && std::string_view(bytes).substr(at, head.size()) == head;
  };
  const bool picture = startsWith("\x89PNG\r\n\x1a\n") || startsWith("\xFF\xD8\xFF") || startsWith("GIF8") ||
                       (startsWith("RIFF") && startsWith("WEBP", 8));
  if (!picture) {
    desktopLog.push_back("clipboard image undecodable");
    return false;
  }
  clipboard.clear();
  clipboardImages.push_back(bytes);
  clipboardHoldsImage = true;
  clipboardFetched = false;
  desktopLog.push_back("clipboard image " + std::to_string(clipboardImages.size()));
  return true;
}

void FakeServices::clearClipboard() {
  clipboard.clear();
  clipboardHoldsImage = false;
  clipboardFetched = false;
  desktopLog.push_back("clipboard cleared");
}

Text FakeServices::browseForFolder(const Text& prompt) {
  lastFolderPrompt = prompt;
  return folderChoice;
}

void FakeServices::openUrl(const Text& url) { openedUrls.push_back(url); }

void FakeServices::navigateBrowser(Form, const Text& url) { navigations.push_back(url); }

bool FakeServices::waitForClipboardFetch(int limitMs) {
  processEvents();
  if (!clipboardFetched) sleepMs(limitMs);
  return clipboardFetched;
}

std::uint64_t FakeServices::uptimeMs() { return now; }

void FakeServices::sleepMs(int ms) { now += static_cast<std::uint64_t>(ms < 0 ? 0 : ms); }

platform::TimerId FakeServices::startTimer(int ms, std::function<void()> task) {
  const platform::TimerId id = ++m_lastTimer;
  m_events.push_back({now + static_cast<std::uint64_t>(ms < 0 ? 0 : ms), std::move(task), id});
  return id;
}

void FakeServices::cancelTimer(platform::TimerId id) {
  std::erase_if(m_events, [id](const Event& e) { return e.id == id; });
}

void FakeServices::runOnWorker(std::function<void()> work, std::function<void()> done) {
  ++workersStarted;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  if (!m_workerThread.joinable()) {
    m_workerThread = std::thread([this] {
      std::unique_lock lock(m_workMutex);
      for (;;) {
        m_workChanged.wait(lock, [this] { return m_quit || !m_works.empty(); });
        if (m_works.empty()) return;
        auto [next, ended] = std::move(m_works.front());
        m_works.pop_front();
        lock.unlock();
        next();
        lock.lock();
        ended->store(true);
        m_workChanged.notify_all();
      }
    });
  }
  {
    const std::lock_guard lock(m_workMutex);
    m_works.emplace_back(std::move(work), finished);
  }
  m_workChanged.notify_all();
  m_workers.push_back({std::move(finished), std::move(done)});
}

void FakeServices::runFinishedWorkers() {
  // A done may start another work: take the finished ones out first.
  std::vector<Worker> finished;
  std::vector<Worker> out;
  for (auto& worker : m_workers) (worker.finished->load() ? finished : out).push_back(std::move(worker));
  m_workers = std::move(out);
  for (auto& worker : finished) worker.done();
}

void FakeServices::finishWorkers() {
  {
    std::unique_lock lock(m_workMutex);
    m_workChanged.wait(lock, [this] {
      return std::all_of(m_workers.begin(), m_workers.end(), [](const Worker& w) { return w.finished->load(); });
    });
  }
  runFinishedWorkers();
}

void FakeServices::advance(int ms) {
  const std::uint64_t until = now + static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
  // Step from one due time to the next, so that a timer started by a task
  // runs in the same advance when it falls due before its end.
  for (;;) {
    // A task may advance the clock itself (a wait inside it): never go back.
    std::uint64_t next = std::max(until, now);
    for (const auto& e : m_events) next = std::min(next, std::max(e.atMs, now));
    // A work under way ends at the time it started: its result comes first.
    if (awaitWorkers && !m_workers.empty()) next = now;
    now = next;
    processEvents();
    if (now >= until) {
      bool due = awaitWorkers && !m_workers.empty();
      for (const auto& e : m_events) due = due || e.atMs <= now;
      if (!due) return;
    }
  }
}

}  // namespace quellbo::test
