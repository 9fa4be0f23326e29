#include "tests/support/fake_relay_services.h"

#include <string>

namespace quellbo::test {

relay::ForeignWindow FakeRelayServices::PretendDesktop::findWindowByTitle(const Text& title) {
  for (std::size_t i = 0; i < m_owner.desktopWindows.size(); ++i) {
    if (m_owner.desktopWindows[i].title == title) return i + 1;
  }
  return 0;
}

bool FakeRelayServices::PretendDesktop::raiseWindow(relay::ForeignWindow window) {
  m_owner.desktopLog.push_back("raise " + std::to_string(window));
  if (window == 0 || window > m_owner.desktopWindows.size()) return false;
  m_raised = window;
  return true;
}

relay::Point FakeRelayServices::PretendDesktop::clientOrigin(relay::ForeignWindow window) {
  if (window == 0 || window > m_owner.desktopWindows.size()) return {};
  return m_owner.desktopWindows[window - 1].origin;
}

bool FakeRelayServices::PretendDesktop::mouseClick(relay::MouseAction action) {
  if (!m_owner.inputSynthesis) return false;
  const char* name = action == relay::MouseAction::LeftClick    ? "left"
                     : action == relay::MouseAction::RightClick ? "right"
                                                                : "press";
  std::string line = "click ";
  line.append(name)
      .append(" at ")
      .append(std::to_string(m_owner.cursor.x))
      .append(",")
      .append(std::to_string(m_owner.cursor.y));
  m_owner.desktopLog.push_back(line);
  return true;
}

namespace {

// Keys as the log shows them: the letter or digit, or the key's name.
std::string keyName(relay::Key key) {
  using relay::Key;
  const int k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) return std::string(1, static_cast<char>('A' + k - static_cast<int>(Key::A)));
  if (key >= Key::Digit0 && key <= Key::Digit9) {
    return std::string(1, static_cast<char>('0' + k - static_cast<int>(Key::Digit0)));
  }
  switch (key) {
    case Key::Return:
      return "Return";
    case Key::Shift:
      return "Shift";
    case Key::Control:
      return "Control";
    default:
      return "key" + std::to_string(k);
  }
}

}  // namespace

bool FakeRelayServices::PretendDesktop::simulateKeyPress(relay::Key key1, relay::Key key2, relay::Key key3) {
  if (!m_owner.inputSynthesis) return false;
  std::string line = "keys " + keyName(key1);
  for (relay::Key key : {key2, key3}) {
    if (key != relay::Key::NoKey) line.append("+").append(keyName(key));
  }
  m_owner.desktopLog.push_back(line);
  // The raised window pastes: it fetches the clipboard, if it is one that does.
  using relay::Key;
  const bool paste = key1 == Key::Control && key2 == Key::V && key3 == Key::NoKey;
  if (paste && m_raised != 0 && m_raised <= m_owner.desktopWindows.size()) {
    const PretendWindow& raised = m_owner.desktopWindows[m_raised - 1];
    if (raised.fetchesPaste && (raised.fetchesImages || !m_owner.clipboardHoldsImage)) m_owner.clipboardFetched = true;
  }
  return true;
}

bool FakeRelayServices::PretendDesktop::postKeyDown(relay::ForeignWindow window, relay::Key key) {
  m_owner.desktopLog.push_back("keydown " + keyName(key) + " to " + std::to_string(window));
  return window != 0 && window <= m_owner.desktopWindows.size() && key != relay::Key::NoKey;
}

bool FakeRelayServices::PretendDesktop::isMinimized(relay::ForeignWindow window) {
  return window != 0 && window <= m_owner.desktopWindows.size() && m_owner.desktopWindows[window - 1].minimized;
}

void FakeRelayServices::PretendDesktop::restoreWindow(relay::ForeignWindow window) {
  m_owner.desktopLog.push_back("restore " + std::to_string(window));
  if (window != 0 && window <= m_owner.desktopWindows.size()) m_owner.desktopWindows[window - 1].minimized = false;
}

void FakeRelayServices::PretendDesktop::minimizeWindow(relay::ForeignWindow window) {
  m_owner.desktopLog.push_back("minimize " + std::to_string(window));
  if (window != 0 && window <= m_owner.desktopWindows.size()) m_owner.desktopWindows[window - 1].minimized = true;
}

std::unique_ptr<relay::BotConnection> FakeRelayServices::createBotConnection() {
  ++botConnectionsCreated;
  auto connection = std::make_unique<FakeBotConnection>([this](FakeBotConnection* gone) {
    if (bot == gone) bot = nullptr;
  });
  bot = connection.get();
  return connection;
}

}  // namespace quellbo::test
