#pragma once

#include <string>
#include <vector>

#include "app/helpers.h"

namespace quellbo::test {

// A helper process the test plays: start answers as scripted, and the test
// makes the helper print lines and end. It installs itself while it lives.
class FakeHelperProcess : public platform::HelperProcess {
 public:
  explicit FakeHelperProcess(app::Helper which = app::Helper::Assistant);
  ~FakeHelperProcess() override;
  FakeHelperProcess(const FakeHelperProcess&) = delete;
  FakeHelperProcess& operator=(const FakeHelperProcess&) = delete;

  // Scripting.
  platform::HelperStart outcome = platform::HelperStart::Started;
  void print(const std::string& line);
  void end();

  // What happened.
  std::vector<platform::HelperLaunch> launches;
  bool running = false;

  platform::HelperStart start(const platform::HelperLaunch& launch, platform::HelperEvents events) override;
  bool isRunning() override { return running; }

 private:
  app::Helper m_which;
  platform::HelperEvents m_events;
};

}  // namespace quellbo::test
