#include "tests/support/fake_helper_process.h"

namespace quellbo::test {

FakeHelperProcess::FakeHelperProcess(app::Helper which) : m_which(which) { app::installHelperProcess(this, which); }

FakeHelperProcess::~FakeHelperProcess() { app::installHelperProcess(nullptr, m_which); }

platform::HelperStart FakeHelperProcess::start(const platform::HelperLaunch& launch, platform::HelperEvents events) {
  launches.push_back(launch);
  if (running) return platform::HelperStart::Failed;
  if (outcome != platform::HelperStart::Started) return outcome;
  running = true;
  m_events = std::move(events);
  return outcome;
}

void FakeHelperProcess::print(const std::string& line) {
  if (running && m_events.line) m_events.line(line);
}

void FakeHelperProcess::end() {
  if (!running) return;
  running = false;
  if (m_events.finished) m_events.finished();
}

}  // namespace quellbo::test
