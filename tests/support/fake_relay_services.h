#pragma once

#include <memory>
#include <vector>

#include "relay/chat/desktop.h"
#include "relay/onebot/bot_connection.h"
#include "tests/support/fake_bot_connection.h"
#include "tests/support/fake_services.h"

namespace quellbo::test {

// The in-memory services with what the relay drives besides: a desktop of
// pretend windows that logs what is done to it into desktopLog, and bot
// connections to script.
class FakeRelayServices : public FakeServices {
 public:
  struct PretendWindow {
    Text title;
    relay::Point origin;
    bool minimized = false;
    // Whether a Ctrl+V while it is the raised window fetches the clipboard.
    bool fetchesPaste = true;
    // Whether such a paste fetches a picture too, or only text.
    bool fetchesImages = true;
  };

  using FakeServices::FakeServices;

  std::vector<PretendWindow> desktopWindows;  // ForeignWindow n is element n-1
  bool hasDesktop = true;                     // false: no desktop to drive at all
  bool inputSynthesis = true;                 // false: no click or key can be sent
  relay::Point cursor{400, 300};
  FakeBotConnection* bot = nullptr;
  int botConnectionsCreated = 0;

  // The pretend desktop, for whoever drives chat windows.
  relay::Desktop* desktop() { return hasDesktop ? &m_desktop : nullptr; }
  // Each one is a FakeBotConnection; bot is the latest while it lives.
  std::unique_ptr<relay::BotConnection> createBotConnection();
  relay::BotConnectionFactory botConnections() {
    return [this] { return createBotConnection(); };
  }

 private:
  // The pretend desktop: desktopWindows, cursor and desktopLog above.
  class PretendDesktop : public relay::Desktop {
   public:
    explicit PretendDesktop(FakeRelayServices& owner) : m_owner(owner) {}
    relay::ForeignWindow findWindowByTitle(const Text& title) override;
    bool raiseWindow(relay::ForeignWindow window) override;
    relay::Point clientOrigin(relay::ForeignWindow window) override;
    relay::Point cursorPosition() override { return m_owner.cursor; }
    void setCursorPosition(relay::Point screen) override { m_owner.cursor = screen; }
    bool mouseClick(relay::MouseAction action) override;
    bool simulateKeyPress(relay::Key key1, relay::Key key2, relay::Key key3) override;
    bool postKeyDown(relay::ForeignWindow window, relay::Key key) override;
    bool isMinimized(relay::ForeignWindow window) override;
    void restoreWindow(relay::ForeignWindow window) override;
    void minimizeWindow(relay::ForeignWindow window) override;

   private:
    FakeRelayServices& m_owner;
    relay::ForeignWindow m_raised = 0;
  };

  PretendDesktop m_desktop{*this};
};

}  // namespace quellbo::test
